// Byte streams: the one abstraction through which codecs and engine read and
// write data.  A stream has a size and a position; reads and writes move the
// position.  Failures raise the platform's own errors (errors.h):
//   - ReadExactly raises ReadError ("Stream-Read-Fehler") when fewer bytes
//     are available than asked for; the bytes that were available have been
//     consumed.
//   - Write raises WriteError ("Stream-Write-Fehler") when not every byte
//     could be written.
// ReadUpTo never raises for a short read: it returns what it delivered (0 at
// the end).  It raises ReadError only for a real device error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace rivelo {

class Stream {
 public:
  Stream() = default;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  virtual ~Stream() = default;

  // Reads at most `count` bytes; returns how many were read.
  virtual std::size_t ReadUpTo(void* buffer, std::size_t count) = 0;
  // Writes all `count` bytes or raises WriteError.
  virtual void Write(const void* buffer, std::size_t count) = 0;
  // Moves the position; a position past the end is allowed (reads then
  // deliver nothing).  Negative positions raise ReadError.
  virtual void Seek(std::int64_t position) = 0;
  virtual std::int64_t Position() const = 0;
  virtual std::int64_t Size() const = 0;

  // The next bytes from the position on as one read-only block, when the
  // stream can show them without copying (memory, a mapped file): at least one
  // byte, at most to the end.  Empty at the end or when the stream cannot.
  // The block stays valid until the stream is next written, moved or
  // destroyed; the position does not move.
  virtual std::span<const std::uint8_t> PeekContiguous() { return {}; }

  // Positional reads, for a reader that splits a large stream between
  // threads: reads at most `count` bytes at `offset` without using or moving
  // the position, and may be called from several threads at once (each with
  // its own buffer) while nothing else uses the stream.  Returns 0 at the
  // end; raises ReadError for a device error.  Only streams whose
  // CanReadAt() is true offer it; the others raise ReadError.
  virtual bool CanReadAt() const { return false; }
  virtual std::size_t ReadAt(void* buffer, std::size_t count, std::int64_t offset);

  // Reads exactly `count` bytes or raises ReadError.
  void ReadExactly(void* buffer, std::size_t count);

  // Little-endian helpers built on ReadExactly.
  std::uint8_t ReadU8();
  std::uint32_t ReadU32();
  std::int32_t ReadI32() { return static_cast<std::int32_t>(ReadU32()); }
  void WriteU8(std::uint8_t value) { Write(&value, 1); }
  void WriteU32(std::uint32_t value);
  void WriteI32(std::int32_t value) { WriteU32(static_cast<std::uint32_t>(value)); }

  // Copies exactly `count` bytes from `source` at its position to this
  // stream; raises ReadError when the source runs short.
  void CopyFrom(Stream& source, std::int64_t count);
};

// A stream held wholly in memory.  Growth is amortised, so appending piece by
// piece costs linear time.  Running out of memory raises std::bad_alloc.
class MemoryStream final : public Stream {
 public:
  MemoryStream() = default;
  explicit MemoryStream(std::vector<std::uint8_t> bytes) : data_(std::move(bytes)) {}

  std::size_t ReadUpTo(void* buffer, std::size_t count) override;
  void Write(const void* buffer, std::size_t count) override;
  void Seek(std::int64_t position) override;
  std::int64_t Position() const override { return static_cast<std::int64_t>(position_); }
  std::int64_t Size() const override { return static_cast<std::int64_t>(data_.size()); }

  // Empties the stream (size and position 0) but keeps its capacity, so a
  // stream reused from entry to entry does not reallocate.
  void Clear();
  // Makes room for `capacity` bytes in all without changing size or position.
  void Reserve(std::size_t capacity);

  // Makes room for `count` more bytes at the position and returns where to put
  // them.  The caller must fill them before the next call: they already count
  // towards Size() and the position stands after them.  Lets decoders write
  // straight into the stream without an intermediate copy.
  std::uint8_t* Extend(std::size_t count);

  std::span<const std::uint8_t> PeekContiguous() override {
    if (position_ >= data_.size()) return {};
    return {data_.data() + position_, data_.size() - position_};
  }

  const std::vector<std::uint8_t>& Bytes() const { return data_; }
  std::vector<std::uint8_t>& Bytes() { return data_; }
  // Bytes from the position to the end, without moving the position.
  const std::uint8_t* Cursor() const { return data_.data() + position_; }

 private:
  std::vector<std::uint8_t> data_;
  std::size_t position_ = 0;
};

}  // namespace rivelo
