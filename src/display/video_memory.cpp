// Video memory on anonymous pages, cleared by giving the pages back.
#include "display/video_memory.h"

#include <sys/mman.h>

#include <cstring>
#include <new>

VideoMemory::VideoMemory(size_t size) : size_(size) {
  void* pages = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) throw std::bad_alloc();
  bytes_ = static_cast<uint8_t*>(pages);
}

VideoMemory::~VideoMemory() { ::munmap(bytes_, size_); }

void VideoMemory::clear() {
  // Private anonymous pages given back read as zeros until written again.
  if (::madvise(bytes_, size_, MADV_DONTNEED) != 0) std::memset(bytes_, 0, size_);
}
