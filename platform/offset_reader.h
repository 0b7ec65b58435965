// A forward reader over a stream that can be read at offsets (ReadAt), with
// a position of its own: several readers, on one thread or several, go
// through the same open file without moving each other's place or the
// file's own.  Reads and the size are the source's; writing raises
// WriteError.  The source must outlive the reader.
//
// `Base` is the interface the reader is handed out as (Stream, or FileStream
// for a reader that stands in for an open file and adds its other calls).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/errors.h"
#include "platform/stream.h"

namespace rivelo {

template <class Base = Stream>
class OffsetReaderOf : public Base {
 public:
  explicit OffsetReaderOf(Stream& source, std::int64_t start = 0) : source_(source), position_(start) {}

  std::size_t ReadUpTo(void* buffer, std::size_t count) override {
    const std::size_t n = source_.ReadAt(buffer, count, position_);
    position_ += static_cast<std::int64_t>(n);
    return n;
  }
  bool CanReadAt() const override { return true; }
  std::size_t ReadAt(void* buffer, std::size_t count, std::int64_t offset) override {
    return source_.ReadAt(buffer, count, offset);
  }
  void Write(const void*, std::size_t) override { throw WriteError(); }
  void Seek(std::int64_t position) override {
    if (position < 0) throw ReadError();
    position_ = position;
  }
  std::int64_t Position() const override { return position_; }
  std::int64_t Size() const override { return source_.Size(); }

 private:
  Stream& source_;
  std::int64_t position_;
};

using OffsetReader = OffsetReaderOf<Stream>;

}  // namespace rivelo
