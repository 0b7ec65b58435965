/*
 * Allocates buffers aligned to 2 MiB and suggests huge pages for them; the deleter returns them
 * with free, as aligned_alloc requires.
 */
#include "platform/large_buffer.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace rivelo {

LargeBuffer AllocateLargeBuffer(std::size_t size) {
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  // Whole 2 MiB steps: 1 byte becomes 2 MiB, while 0 stays 0 and is replaced below.
  const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
  void* p = std::aligned_alloc(kHugePage, rounded == 0 ? kHugePage : rounded);
  if (p == nullptr) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  ::madvise(p, rounded == 0 ? kHugePage : rounded, MADV_HUGEPAGE);  // advice only; failure changes nothing
#endif
  return LargeBuffer(static_cast<std::uint8_t*>(p));
}

void LargeBufferDeleter::operator()(std::uint8_t* p) const noexcept { std::free(p); }

}  // namespace rivelo
