// Program-wide settings that the command line makes and every block reads.
#pragma once

#include <string>

extern int verbose;                   // set by -v and by command mode
extern std::string default_tga_name;  // copied by every new Fractal; empty: no file
