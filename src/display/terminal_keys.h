// Keys from the controlling terminal, raw only while the program polls or waits.
#pragma once

#include <cstddef>
#include <memory>

#include "display/console.h"

// The controlling terminal as a key source, or nullptr when the process has none.
std::unique_ptr<KeySource> open_terminal_keys();

// True while the controlling terminal is a key source and this process is its
// foreground job (only then can it deliver keys).
bool terminal_keys_ready();

// Puts the terminal's settings back if the program changed them. Async-signal-safe:
// it touches only static storage that lasts until the process ends.
void terminal_restore_from_signal();
// After the program is continued: where it was polling or waiting for keys
// and is in the foreground again, raw mode is put back. Async-signal-safe.
void terminal_resume_from_signal();

// Decodes terminal bytes into key codes: an escape sequence for an arrow,
// function or editing key gives 256 + its PC scan code, a lone Escape 27,
// Enter 13 and Backspace 8. Returns how many bytes were used: unless `final`
// is set, an escape sequence cut off at the end is left for the next read.
size_t decode_terminal_bytes(const unsigned char* bytes, size_t count, std::deque<int>& keys, bool final = true);
