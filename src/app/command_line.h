// Program-wide settings that the command line makes, and the TGA name rule.
#pragma once

#include <string>

extern int verbose;                    // set by -v and by command mode
extern std::string default_tga_name;   // copied by every new Fractal; empty: no file

// "demo.scr" -> "demo.tga": cut at the first '.' that follows a character other
// than '.', then append ".tga". Leading dots are kept.
std::string derive_tga_name(const std::string& script_name);
