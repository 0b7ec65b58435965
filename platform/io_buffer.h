// Buffers that the system copies file data into.
//
// read() and pread() end in the kernel's copy to user memory.  On some
// processors that copy is much slower when the destination does not start on
// a 64-byte boundary: on an AMD EPYC guest, pread of 256 KiB pieces of a
// cached file into a malloc'd buffer (16 bytes past a page boundary) cost four
// times the system time of the same reads into an aligned one, which made a
// whole-file CRC four times slower than `cat`.  So every buffer that reads
// land in comes from here, and a caller that reads into the middle of one
// keeps the landing point a multiple of kIoAlignment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace rivelo {

inline constexpr std::size_t kIoAlignment = 64;

struct IoBufferDeleter {
  void operator()(std::uint8_t* p) const noexcept { ::operator delete[](p, std::align_val_t{kIoAlignment}); }
};
using IoBuffer = std::unique_ptr<std::uint8_t[], IoBufferDeleter>;

// `size` uninitialised bytes starting on a kIoAlignment boundary.  Raises
// std::bad_alloc when memory is short.
inline IoBuffer AllocateIoBuffer(std::size_t size) {
  return IoBuffer(static_cast<std::uint8_t*>(::operator new[](size, std::align_val_t{kIoAlignment})));
}

}  // namespace rivelo
