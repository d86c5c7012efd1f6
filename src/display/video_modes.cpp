// Video modes and banked video memory, with a memory framebuffer in place of the VESA window.
#include "display/video_modes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "display/console.h"
#include "display/pixel_formats.h"

// Open scans this table by exact name until the row whose name is null, so a name not listed makes
// open fail. The same mode number can appear twice, as PIXEL_16 and PIXEL_16_DITHERED, and the
// name picks which.
const VideoMode mode_table[] = {
    {"640x480 32k", 0x110, PIXEL_15},         {"640x480 64k", 0x111, PIXEL_16},
    {"640x480 64kr", 0x111, PIXEL_16_DITHERED}, {"640x480 16m", 0x112, PIXEL_24},
    {"800x600 64k", 0x114, PIXEL_16},         {"800x600 64kr", 0x114, PIXEL_16_DITHERED},
    {"800x600 16m", 0x115, PIXEL_24},         {"1024x768 64k", 0x117, PIXEL_16},
    {"1024x768 64kr", 0x117, PIXEL_16_DITHERED}, {nullptr, 0, PIXEL_NONE},
};

namespace {

// Only PIXEL_24 takes three bytes; every other kind, PIXEL_NONE included, counts as two.
int bytes_per_pixel_of(PixelKind kind) { return kind == PIXEL_24 ? 3 : 2; }

// "1024x768 64kr" -> 1024 and 768.
void resolution_of(const char* name, int& width, int& height) {
  // For "800x600 16m", strtol stops at 'x' and gives 800, then 600 after it; without an 'x',
  // height is 0.
  char* end = nullptr;
  width = static_cast<int>(std::strtol(name, &end, 10));
  height = (end != nullptr && *end == 'x') ? static_cast<int>(std::strtol(end + 1, nullptr, 10)) : 0;
}

}  // namespace

Display::Display(Console* console) : console_(console) {}

int Display::vesa_set_mode(uint16_t mode) {
  current_vesa_mode_ = mode;
  // Setting a mode clears video memory, as the adapter does.
  memory.clear();
  return 1;
}

void Display::vesa_select_bank(uint16_t bank) {
  selected_bank = bank;
  ++bank_selections;
}

int Display::open(const char* name) {
  if (open_mode != 0) return 0;
  int current = vesa_get_mode();
  if (current == -1) return 0;
  saved_mode = static_cast<int16_t>(current);
  const VideoMode* row = mode_table;
  while (row->name != nullptr && std::strcmp(row->name, name) != 0) ++row;
  if (row->name == nullptr) return 0;
  open_mode = static_cast<int16_t>(row->vesa_mode);
  pixel_kind = row->kind;
  if (!vesa_set_mode(row->vesa_mode)) return 0;
  // No bank that an offset below 2^21 yields equals no_bank, so the first select_bank_of always
  // selects one.
  selected_bank = no_bank;
  int width = 0;
  int height = 0;
  resolution_of(row->name, width, height);
  // For example, "1024x768 64kr" gives 1024 * 2 = 2048 bytes and "800x600 16m" gives 800 * 3 =
  // 2400.
  bytes_per_line = static_cast<uint16_t>(width * bytes_per_pixel_of(row->kind));
  if (bytes_per_line == 0) return 0;
  put_pixel_writer = choose_pixel_writer(pixel_kind, bytes_per_line);
  if (console_ != nullptr) console_->presenter_open(*this, width, height);
  return 1;
}

void Display::close() {
  // Going back to the saved mode clears video memory too.
  vesa_set_mode(static_cast<uint16_t>(saved_mode));
  open_mode = 0;
  if (console_ != nullptr) console_->presenter_close();
}
