// The TGA name that -t derives from the script's name.
#include "app/command_line.h"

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
