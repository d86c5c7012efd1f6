// What a person at a terminal sees besides the output: a block's progress line and key prompts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Starts a block's status on standard error when that is a terminal: a row
// with `description` and below it a progress bar, the percentage and the time left.
// `stop_hint` ("Esc stops") is shown while the terminal can deliver that key.
void status_start(const std::string& description, const char* stop_hint);
// `done` of `total` units are finished. Redraws at most about ten times a
// second; between redraws it costs one look at a coarse clock.
void status_progress(int64_t done, int64_t total);
// Erases both rows, leaving the cursor where they began; the next redraw of the same block draws it again.
void status_erase();
// Erases them for good: nothing is drawn until the next status_start.
void status_finish();
// How often the status has been drawn since the program started (benchmark).
int64_t status_draw_count();

// Waits for a key like read_key. While it waits, and only when the terminal
// can deliver the key, `prompt` stands on the terminal (standard error when
// that is one, otherwise the controlling terminal); it is erased after the key.
int read_key_with_prompt(const char* prompt);

// Writes all of `data` to a terminal descriptor, again after an interrupted
// write; any other failure ends it (a terminal gone takes nothing more).
// Async-signal-safe.
void terminal_write(int fd, const char* data, size_t size);

// Draws the status to `fd` as if it were a terminal `columns` wide
// (0: ask it); -1 returns to standard error (benchmark).
void status_use_descriptor(int fd, int columns);
