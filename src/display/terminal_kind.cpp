// What a terminal can do: the environment first, then the terminal database where the build has it.
#include "display/terminal_kind.h"

#include <cstdlib>
#include <cstring>

#if ZELVOR_HAVE_TERMINFO
#include <curses.h>
#include <term.h>
#endif

namespace {

bool set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

#if ZELVOR_HAVE_TERMINFO
bool has_string(const char* capability) {
  const char* value = tigetstr(const_cast<char*>(capability));
  return value != nullptr && value != reinterpret_cast<const char*>(-1);
}

// The progress rows clear to the end of a row and move up one; the preview
// takes the alternate screen, which a terminal without these lacks as well.
bool database_knows_a_capable_terminal(const char* name) {
  int status = 0;
  if (setupterm(name, -1, &status) != OK || status != 1) return false;
  const bool capable = has_string("el") && has_string("cuu1");
  del_curterm(cur_term);
  return capable;
}
#endif

}  // namespace

bool terminal_is_plain() {
  // https://no-color.org: any non-empty value asks for no colour; the
  // sequences beside the colour go with it.
  if (set("NO_COLOR")) return true;
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) return true;
#if ZELVOR_HAVE_TERMINFO
  return !database_knows_a_capable_terminal(term);
#else
  return false;
#endif
}
