// The settings one run takes from its command line.
#pragma once

#include <string>

struct RunOptions {
  bool verbose = false;          // set by -v and by command mode
  bool batch = false;            // -b: a run as without a terminal, whatever surrounds it
  std::string default_tga_name;  // copied by every new block; empty: no file
};
