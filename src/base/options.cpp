// Program-wide settings that the command line makes.
#include "base/options.h"

int verbose = 0;
std::string default_tga_name;
