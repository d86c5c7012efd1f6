// Program-wide settings that the command line makes, and the TGA name rule.
#include "app/command_line.h"

int verbose = 0;
std::string default_tga_name;

std::string derive_tga_name(const std::string& script_name) {
  std::string name = script_name;
  for (size_t i = 1; i < name.size(); ++i) {
    if (name[i] == '.' && name[i - 1] != '.') {
      name.resize(i);
      break;
    }
  }
  return name + ".tga";
}
