// Large working buffers (megabytes) that are used once per call and must be
// cheap to touch the first time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace rivelo {

// Gives a buffer of AllocateLargeBuffer back to the system.
struct LargeBufferDeleter {
  void operator()(std::uint8_t* p) const noexcept;
};
using LargeBuffer = std::unique_ptr<std::uint8_t[], LargeBufferDeleter>;

// `size` uninitialised bytes, aligned to 2 MiB and, where the system offers
// it, backed by huge pages: the first write then costs one page fault per
// 2 MiB instead of one per 4 KiB, which on virtual machines is most of the
// cost of a fresh buffer.  Raises std::bad_alloc when memory is short.
LargeBuffer AllocateLargeBuffer(std::size_t size);

}  // namespace rivelo
