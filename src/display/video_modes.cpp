// Video modes and banked video memory, with a memory framebuffer in place of the VESA window.
#include "display/video_modes.h"

#include <cstdlib>
#include <cstring>

#include "display/pixel_formats.h"
#include "display/presenter.h"

const VideoMode mode_table[] = {
    {"640x480 32k", 0x110, PIXEL_15},         {"640x480 64k", 0x111, PIXEL_16},
    {"640x480 64kr", 0x111, PIXEL_16_DITHERED}, {"640x480 16m", 0x112, PIXEL_24},
    {"800x600 64k", 0x114, PIXEL_16},         {"800x600 64kr", 0x114, PIXEL_16_DITHERED},
    {"800x600 16m", 0x115, PIXEL_24},         {"1024x768 64k", 0x117, PIXEL_16},
    {"1024x768 64kr", 0x117, PIXEL_16_DITHERED}, {nullptr, 0, PIXEL_NONE},
};

int16_t open_mode = 0;
int16_t saved_mode = 0;
uint16_t bytes_per_line = 0;
PixelKind pixel_kind = PIXEL_NONE;
PixelWriter display_put_pixel = nullptr;
uint16_t selected_bank = no_bank;
uint32_t bank_selections = 0;
uint8_t video_memory[video_memory_size];

namespace {

uint16_t current_vesa_mode = text_mode;  // what the adapter shows

int bytes_per_pixel_of(PixelKind kind) { return kind == PIXEL_24 ? 3 : 2; }

// "1024x768 64kr" -> 1024 and 768.
void resolution_of(const char* name, int& width, int& height) {
  char* end = nullptr;
  width = static_cast<int>(std::strtol(name, &end, 10));
  height = (end != nullptr && *end == 'x') ? static_cast<int>(std::strtol(end + 1, nullptr, 10)) : 0;
}

}  // namespace

int vesa_get_mode() { return current_vesa_mode; }

int vesa_set_mode(uint16_t mode) {
  current_vesa_mode = mode;
  // Setting a mode clears video memory, as the adapter does.
  std::memset(video_memory, 0, sizeof video_memory);
  return 1;
}

void vesa_select_bank(uint16_t bank) {
  selected_bank = bank;
  ++bank_selections;
}

int display_open(const char* name) {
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
  selected_bank = no_bank;
  int width = 0;
  int height = 0;
  resolution_of(row->name, width, height);
  bytes_per_line = static_cast<uint16_t>(width * bytes_per_pixel_of(row->kind));
  if (bytes_per_line == 0) return 0;
  display_put_pixel = choose_pixel_writer(pixel_kind, bytes_per_line);
  presenter_open(width, height);
  return 1;
}

void display_close() {
  vesa_set_mode(static_cast<uint16_t>(saved_mode));
  open_mode = 0;
  presenter_close();
}
