// The command line's TGA name rule.
#pragma once

#include <string>

// "demo.scr" -> "demo.tga": cut at the first '.' that follows a character other
// than '.', then append ".tga". Leading dots are kept.
std::string derive_tga_name(const std::string& script_name);
