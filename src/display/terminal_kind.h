// What a terminal can do: escape sequences or plain text only.
#pragma once

// True when the terminal must get plain text, without a single escape
// sequence: NO_COLOR is set, TERM is unset, empty or "dumb", or the terminal
// database (where the build has it) knows the terminal as one that cannot
// clear to the end of a row or move up a row, or does not know it at all.
bool terminal_is_plain();
