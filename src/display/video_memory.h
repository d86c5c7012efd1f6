// Video memory: 2 MiB of zeroed pages that cost only as much as is drawn on them.
#pragma once

#include <cstddef>
#include <cstdint>

// Pages are mapped as they are first written, and clearing gives them back
// instead of writing zeros over them: a run of many small pictures, or one
// that draws nothing, never pays for the whole 2 MiB. Throws std::bad_alloc
// when the pages cannot be reserved.
class VideoMemory {
 public:
  explicit VideoMemory(size_t size);
  ~VideoMemory();
  VideoMemory(const VideoMemory&) = delete;
  VideoMemory& operator=(const VideoMemory&) = delete;

  uint8_t& operator[](size_t offset) { return bytes_[offset]; }
  uint8_t operator[](size_t offset) const { return bytes_[offset]; }
  uint8_t* data() { return bytes_; }
  const uint8_t* data() const { return bytes_; }
  size_t size() const { return size_; }
  // Every byte 0 again.
  void clear();

 private:
  uint8_t* bytes_;
  size_t size_;
};
