// The settings one run takes from its command line.
#pragma once

#include <string>

struct RunOptions {
  bool verbose = false;          // set by -v and by command mode
  bool batch = false;            // -b: a run as without a terminal, whatever surrounds it
  std::string default_tga_name;  // copied by every new block; empty: no file
  // The exact shortcuts (rows that share points, orbit ends kept between
  // blocks, the scan's corners counted ahead). Off only where a measurement
  // compares against the work done in full.
  bool shortcuts = true;
};
