// TGA files: an 18-byte header and 24-bit pixels read back from the display.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The 18-byte header of an uncompressed, top-down, 24-bit true-colour image.
std::vector<uint8_t> tga_header(int16_t width, int16_t height);

// A file written beside its target and renamed over it only when complete, so
// that a failed write never leaves a truncated file nor destroys the old one.
class ReplacingFile {
 public:
  explicit ReplacingFile(std::string path);
  ~ReplacingFile();  // removes the temporary file unless committed
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  bool opened() const { return fd_ >= 0; }
  void write(const uint8_t* data, size_t size);
  // Flushes, closes and renames; false when any step (or an earlier write) failed.
  bool commit();

 private:
  bool flush();

  std::string path_;
  std::string temporary_;
  int fd_ = -1;
  bool failed_ = false;
  std::vector<uint8_t> buffer_;
};
