// Working storage that either is obtained or ends the run with "Out of memory".
#pragma once

#include <cstddef>
#include <memory>
#include <new>

class FatalError;

// The fatal error of storage that cannot be obtained: "Out of memory" at the
// script position. Every allocation failure of the program ends as this one:
// the parse turns a std::bad_alloc that reaches it into it.
FatalError out_of_memory_error();
// Throws it.
[[noreturn]] void out_of_memory();

// Storage of `count` elements, not initialised; throws the out-of-memory error
// when it cannot be had.
template <typename T>
std::unique_ptr<T[]> allocate_or_fail(std::size_t count) {
  std::unique_ptr<T[]> storage(new (std::nothrow) T[count]);
  if (!storage) out_of_memory();
  return storage;
}
