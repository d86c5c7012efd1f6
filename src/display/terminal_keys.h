// Keys from the controlling terminal, raw only while the program polls or waits.
#pragma once

#include <memory>

#include "display/console.h"

// The controlling terminal as a key source, or nullptr when the process has none.
std::unique_ptr<KeySource> open_terminal_keys();

// Decodes terminal bytes into key codes; an escape sequence for an arrow or
// similar key gives 256 + its PC scan code, a lone Escape gives 27.
void decode_terminal_bytes(const unsigned char* bytes, int count, std::deque<int>& keys);
