// TGA files: the rectangle read back from the display, written beside the target and renamed.
#include "scene/tga_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/diagnostics.h"
#include "display/pixel_formats.h"
#include "display/video_modes.h"
#include "scene/fractal.h"

namespace {
constexpr size_t buffer_size = 1 << 16;
}

std::vector<uint8_t> tga_header(int16_t width, int16_t height) {
  auto w = static_cast<uint16_t>(width);
  auto h = static_cast<uint16_t>(height);
  return {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0,
          static_cast<uint8_t>(w & 0xFF), static_cast<uint8_t>(w >> 8),
          static_cast<uint8_t>(h & 0xFF), static_cast<uint8_t>(h >> 8), 24, 32};
}

ReplacingFile::ReplacingFile(std::string path) : path_(std::move(path)), temporary_(path_ + ".XXXXXX") {
  // An existing target that could not be opened for writing (a folder, a
  // read-only file) is refused before anything is written.
  int existing = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
  if (existing >= 0)
    ::close(existing);
  else if (errno != ENOENT)
    return;
  fd_ = mkstemp(temporary_.data());
  if (fd_ < 0) return;
  // mkstemp makes the file private; give it the permissions a plain create would.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd_, 0666 & ~mask);
  buffer_.reserve(buffer_size);
}

ReplacingFile::~ReplacingFile() {
  if (fd_ >= 0) {
    ::close(fd_);
    std::remove(temporary_.c_str());
  }
}

void ReplacingFile::write(const uint8_t* data, size_t size) {
  buffer_.insert(buffer_.end(), data, data + size);
  if (buffer_.size() >= buffer_size) flush();
}

bool ReplacingFile::flush() {
  size_t done = 0;
  while (!failed_ && done < buffer_.size()) {
    ssize_t wrote = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0)
      failed_ = true;
    else
      done += static_cast<size_t>(wrote);
  }
  buffer_.clear();
  return !failed_;
}

bool ReplacingFile::commit() {
  if (fd_ < 0) return false;
  bool ok = flush();
  if (::close(fd_) != 0) ok = false;
  fd_ = -1;
  if (ok && std::rename(temporary_.c_str(), path_.c_str()) != 0) ok = false;
  if (!ok) std::remove(temporary_.c_str());
  return ok;
}

void Fractal::save_tga() const {
  if (tga_name.empty()) return;
  ReplacingFile file(tga_name);
  if (!file.opened()) fatal_error("Could not open %s for output", tga_name.c_str());
  std::vector<uint8_t> header = tga_header(screen_width, screen_height);
  file.write(header.data(), header.size());
  // Without an open display (NO_DISPLAY) there is no picture to read back: black.
  const bool from_display = open_mode != 0;
  std::vector<uint8_t> row(3 * static_cast<size_t>(screen_width > 0 ? screen_width : 0));
  for (int y = screen_y; y < screen_y + screen_height; ++y) {
    size_t k = 0;
    for (int x = screen_x; x < screen_x + screen_width; ++x) {
      uint8_t r = 0, g = 0, b = 0;
      if (from_display) display_get_pixel(static_cast<uint16_t>(x), static_cast<uint16_t>(y), r, g, b);
      row[k++] = b;
      row[k++] = g;
      row[k++] = r;
    }
    file.write(row.data(), row.size());
  }
  if (!file.commit()) fatal_error("Could not write %s", tga_name.c_str());
}
