#include "platform/large_buffer.h"

#include <new>

#include "platform/win32/windows_api.h"

namespace rivelo {

// Straight from the system's page allocator: page aligned, and released
// whole when the buffer goes.
LargeBuffer AllocateLargeBuffer(std::size_t size) {
  void* p = ::VirtualAlloc(nullptr, size == 0 ? 1 : size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (p == nullptr) throw std::bad_alloc();
  return LargeBuffer(static_cast<std::uint8_t*>(p));
}

void LargeBufferDeleter::operator()(std::uint8_t* p) const noexcept {
  if (p != nullptr) ::VirtualFree(p, 0, MEM_RELEASE);
}

}  // namespace rivelo
