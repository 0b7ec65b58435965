#include "platform/stream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "platform/errors.h"
#include "platform/io_buffer.h"

namespace rivelo {

void Stream::ReadExactly(void* buffer, std::size_t count) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  while (count > 0) {
    const std::size_t got = ReadUpTo(out, count);
    if (got == 0) throw ReadError();
    out += got;
    count -= got;
  }
}

std::size_t Stream::ReadAt(void*, std::size_t, std::int64_t) { throw ReadError(); }

std::uint8_t Stream::ReadU8() {
  std::uint8_t b;
  ReadExactly(&b, 1);
  return b;
}

std::uint32_t Stream::ReadU32() {
  std::uint8_t b[4];
  ReadExactly(b, 4);
  return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

void Stream::WriteU32(std::uint32_t value) {
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                             static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  Write(b, 4);
}

void Stream::CopyFrom(Stream& source, std::int64_t count) {
  // A source that can show its bytes (memory, a decoder's output, a mapped
  // file) is written from where they lie; others go through one buffer.
  IoBuffer buffer;
  std::size_t buffer_size = 0;
  while (count > 0) {
    const auto shown = source.PeekContiguous();
    if (!shown.empty()) {
      const auto n = static_cast<std::size_t>(std::min<std::int64_t>(count, static_cast<std::int64_t>(shown.size())));
      Write(shown.data(), n);
      source.Seek(source.Position() + static_cast<std::int64_t>(n));
      count -= static_cast<std::int64_t>(n);
      continue;
    }
    if (!buffer) {
      buffer_size = static_cast<std::size_t>(std::min<std::int64_t>(count, 1 << 20));
      buffer = AllocateIoBuffer(buffer_size);
    }
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(count, static_cast<std::int64_t>(buffer_size)));
    const std::size_t got = source.ReadUpTo(buffer.get(), want);
    if (got == 0) throw ReadError();
    Write(buffer.get(), got);
    count -= static_cast<std::int64_t>(got);
  }
}

std::size_t MemoryStream::ReadUpTo(void* buffer, std::size_t count) {
  if (position_ >= data_.size()) return 0;
  const std::size_t n = std::min(count, data_.size() - position_);
  if (n > 0) std::memcpy(buffer, data_.data() + position_, n);
  position_ += n;
  return n;
}

namespace {

// A large buffer is first touched page by page (the zero fill of resize, then
// the writer), and on a virtual machine every 4 KiB page fault is costly.
// Asking for transparent huge pages turns 512 of those faults into one.  Only
// advice: the bytes are the same either way, and where the system does not
// support it nothing changes.
void AdviseLargeBuffer([[maybe_unused]] std::vector<std::uint8_t>& data) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::size_t kLarge = std::size_t{4} << 20;
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  if (data.capacity() < kLarge) return;
  // Only whole huge pages inside the allocation: madvise must not reach
  // memory the allocator handed to anyone else.
  const auto first = reinterpret_cast<std::uintptr_t>(data.data());
  const std::uintptr_t begin = (first + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = (first + data.capacity()) & ~(kHugePage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

}  // namespace

void MemoryStream::Reserve(std::size_t capacity) {
  if (capacity <= data_.capacity()) return;
  data_.reserve(capacity);
  AdviseLargeBuffer(data_);
}

std::uint8_t* MemoryStream::Extend(std::size_t count) {
  // An end no vector can hold (a huge count, or a position sought far past
  // the end) is memory that cannot be had: it must not wrap around to an end
  // inside the stream, nor leave as the vector's length_error.
  if (count > data_.max_size() || position_ > data_.max_size() - count) throw std::bad_alloc();
  const std::size_t end = position_ + count;
  if (end > data_.size()) {
    if (end > data_.capacity()) Reserve(std::max(end, data_.capacity() * 2));
    data_.resize(end);
  }
  std::uint8_t* where = data_.data() + position_;
  position_ = end;
  return where;
}

void MemoryStream::Write(const void* buffer, std::size_t count) {
  if (count == 0) return;
  std::memcpy(Extend(count), buffer, count);
}

void MemoryStream::Seek(std::int64_t position) {
  if (position < 0) throw ReadError();
  position_ = static_cast<std::size_t>(position);
}

void MemoryStream::Clear() {
  data_.clear();
  position_ = 0;
}

}  // namespace rivelo
