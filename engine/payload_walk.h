// The walk over the entries of a decoded payload, and the one place where
// the payload's framing rule lives.
//
// The payload is a run of entries with no count and no terminator: each is a
// 285-byte TUpdateEntry followed by its operation's data.  How long the data
// is depends on the operation:
//   add (2)      NewFingerprint.SizeLow bytes, no size field
//   delete (3)   none
//   any other    an int32 size field N, then N bytes (for a rebuild: the
//                difference stream and its CRC-32)
// The walk ends silently where fewer than 285 bytes remain.  A length that
// would move the walk backwards (a negative N, a SizeLow of 2^31 or more
// taken as a signed count) ends the walk after that entry: entries are never
// visited twice, so a damaged payload cannot make the walk loop.  An entry
// of an unknown operation whose N is negative or reaches past the payload's
// end makes the whole file fail (UpdateFileError): nothing reads its data,
// so the damage would otherwise end the walk unseen.
//
// Next() hands out each entry with a stream over exactly its data, so an
// operation reads its own slice and nothing else, and the walk finds the
// next entry whatever the operation read: it skips what is left, which on a
// decoding payload decodes and drops it.  The payload is read forwards only.
#pragma once

#include <cstdint>

#include "codecs/update_file_format.h"
#include "platform/stream.h"

namespace rivelo {

// A read-only window of `length` bytes of `source` from `start` on.  Reads
// stop at the window's end; a source that ends first makes the reads short,
// as the source itself would.  Positions are counted from `start`.  Seeking
// is the source's: forwards only on a decoding payload.
class EntryData final : public Stream {
 public:
  EntryData(Stream& source, std::int64_t start, std::int64_t length)
      : source_(source), start_(start), length_(length) {}

  std::size_t ReadUpTo(void* buffer, std::size_t count) override;
  void Write(const void* buffer, std::size_t count) override;  // raises WriteError
  void Seek(std::int64_t position) override;
  std::int64_t Position() const override { return source_.Position() - start_; }
  std::int64_t Size() const override { return length_; }
  std::span<const std::uint8_t> PeekContiguous() override;

  // Moves the window; the walk reuses one for every entry.
  void Reset(std::int64_t start, std::int64_t length) {
    start_ = start;
    length_ = length;
  }

 private:
  std::int64_t Left() const { return length_ - Position(); }

  Stream& source_;
  std::int64_t start_;
  std::int64_t length_;
};

class PayloadWalk {
 public:
  explicit PayloadWalk(Stream& payload) : payload_(payload) {}

  // Moves past the data of the entry before (whatever was read of it), reads
  // the next entry and frames its data.  False when the walk has ended.
  // When the entry before had a size field that the payload ended inside,
  // raises the stream's ReadError (a malformed payload) instead: that entry
  // was still handed out, with no data, so its operation failed first.
  // Raises UpdateFileError for an unknown operation's impossible N (that
  // entry is not handed out).
  bool Next(TUpdateEntry& entry);

  // The current entry's data (the bytes after its size field, if it has
  // one), at position 0 after Next().  Valid until the next call of Next().
  Stream& Data() { return data_; }

  // Payload position of the current entry's first byte after its 285 bytes
  // (its size field, if it has one).
  std::int64_t DataStart() const { return data_start_; }

  // The length the current entry declares: SizeLow for an add (as an
  // unsigned count), 0 for a delete, N for the others (negative as stored).
  std::int64_t DeclaredSize() const { return declared_; }

  // True when the payload ends inside the current entry's size field.
  bool SizeFieldMissing() const { return size_missing_; }

 private:
  Stream& payload_;
  EntryData data_{payload_, 0, 0};
  std::int64_t data_start_ = 0;
  std::int64_t declared_ = 0;
  std::int64_t next_ = 0;  // payload position of the next entry
  bool started_ = false;
  bool last_ = false;  // the current entry's length moves backwards
  bool size_missing_ = false;
  bool ended_ = false;
};

}  // namespace rivelo
