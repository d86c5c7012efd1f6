// TGA files: an 18-byte header and 24-bit pixels read back from the display.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The 18-byte header of an uncompressed, top-down, 24-bit true-colour image.
std::vector<uint8_t> tga_header(int16_t width, int16_t height);

// A file written beside its target and renamed over it only when complete, so
// that a failed or interrupted write never leaves a truncated file nor destroys
// the old one.
//
// A symbolic link is followed: the file it finally points to is replaced and
// the link stays a link. A replaced file keeps its permission bits (and its
// owner where that may be given). Where no temporary can be made beside an
// existing writable file (a read-only folder), and for targets that are no
// regular file (a device), the target itself is overwritten in place.
//
// A committed file is durable: the new file is synced before the rename and
// its folder after it, so that a power cut leaves the old picture or the new
// one under the name. A sync that fails is a failed write.
//
// The constructor makes every allocation before it creates the temporary, and
// the later calls allocate nothing, so a std::bad_alloc never leaves one behind.
// While a temporary exists, a terminating signal removes it.
class ReplacingFile {
 public:
  explicit ReplacingFile(std::string path);
  ~ReplacingFile();  // removes the temporary file unless committed
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  bool opened() const { return fd_ >= 0; }
  // Why it could not be opened (an errno value), or 0.
  int open_error() const { return open_error_; }
  void write(const uint8_t* data, size_t size);
  // Flushes, closes and renames; false when any step (or an earlier write) failed.
  bool commit();

 private:
  bool flush();
  void write_out(const uint8_t* data, size_t size);
  void discard_temporary();

  std::string target_;     // the path with symbolic links followed
  std::string temporary_;  // empty when there is none (writing in place, or done)
  int fd_ = -1;
  bool regular_ = true;  // a regular file, which is synced before it counts as written
  int open_error_ = 0;
  bool failed_ = false;
  std::vector<uint8_t> buffer_;
};
