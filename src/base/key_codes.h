// Key codes: characters as their code, Escape 27, keys without a character 256 + PC scan code.
#pragma once

constexpr int KEY_ESCAPE = 27;
constexpr int KEY_UP = 256 + 0x48;
constexpr int KEY_DOWN = 256 + 0x50;
constexpr int KEY_LEFT = 256 + 0x4B;
constexpr int KEY_RIGHT = 256 + 0x4D;
constexpr int KEY_HOME = 256 + 0x47;
constexpr int KEY_END = 256 + 0x4F;
constexpr int KEY_PAGE_UP = 256 + 0x49;
constexpr int KEY_PAGE_DOWN = 256 + 0x51;
constexpr int KEY_INSERT = 256 + 0x52;
constexpr int KEY_DELETE = 256 + 0x53;
constexpr int KEY_F1 = 256 + 0x3B;  // F1..F10 are consecutive: KEY_F1 + 9 is F10
constexpr int KEY_F11 = 256 + 0x85;
constexpr int KEY_F12 = 256 + 0x86;
