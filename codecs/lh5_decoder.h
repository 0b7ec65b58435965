// Decoder for the -lh5- method of the LHA archiver, which compresses the
// payload of every update file.
//
// -lh5- is LZSS over an 8192-byte window.  Literal bytes and match lengths
// (3..256) share one canonical Huffman code of 510 symbols; every match is
// followed by a position symbol (14 symbols) and its extra bits, giving a
// distance of 1..8192.  The codes are sent anew for each block: a 16-bit
// symbol count (0 meaning 65536), the code lengths of a 19-symbol code that
// codes the literal/length code's lengths, then the literal/length lengths,
// then the position code's lengths.  Bits are read most significant first.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/stream.h"

namespace rivelo {

class MemoryStream;

// The start of a block in a framed -lh5- stream, from which its coding can be
// checked on its own: the header's first bit is bit `bit` (0..7, most
// significant first) of the input's byte at `byte`, and the blocks from there
// on stand for `output_left` bytes of output.  The window the blocks reach
// back into plays no part in the coding, so nothing before the point is read.
struct Lh5ResumePoint {
  std::int64_t byte = 0;
  unsigned bit = 0;
  std::int64_t output_left = 0;

  bool operator==(const Lh5ResumePoint&) const = default;
};

// Decodes the framed -lh5- stream that runs from `input`'s position to its
// end: a signed 32-bit little-endian OriginalSize, then the bit stream.
//
// Contract:
//  - Exactly OriginalSize bytes are written at `output`'s position, in order;
//    nothing when OriginalSize is 0 or less, or when the input ends inside the
//    four size bytes.
//  - The bit stream is read no further than needed to produce those bytes: a
//    block header is read only when a symbol of that block is needed.  Past
//    the end of the input the stream reads as zero bits, so data cut short
//    still yields OriginalSize bytes.
//  - A match that reaches back before the first output byte of this call
//    reads zero bytes (the window starts out cleared), never bytes that the
//    output held before.
//  - A Huffman table whose code lengths do not fill the code space exactly,
//    or whose length list is otherwise malformed (count field above the
//    code's symbol count, no length at all, a zero run past the last symbol,
//    a length above 16, a single symbol out of range), raises
//    DamagedCodeTable (platform/errors.h).  Apart from that the input is not
//    checked; whatever it holds, the decoder stays within its buffers and
//    ends.
//  - Read errors of `input` and growth failures of `output` propagate.  The
//    input's position afterwards is unspecified.  On any exception the bytes
//    after `output`'s original position are unspecified.
void Lh5Decode(Stream& input, MemoryStream& output);

// The same decoding, pulled: a read-only stream of OriginalSize bytes (0 when
// Lh5Decode would write nothing) whose bytes are decoded as they are read.
// Its memory is fixed (about 350 KiB) whatever the size.
//
// Contract, beyond Lh5Decode's (which holds byte for byte):
//  - The constructor reads the four size bytes from `input`, which must
//    outlive the stream and is read by nothing else meanwhile.
//  - Seek goes forwards only: skipped bytes are decoded and dropped.  A seek
//    backwards raises ReadError; a seek past the end is allowed (reads then
//    deliver nothing).  Write raises WriteError.
//  - DamagedCodeTable is raised by the read that reaches the damaged block,
//    so bytes before it may have been delivered: a caller that must not act
//    on a damaged payload checks it first (CheckLh5Coding), or checks the
//    rest from ResumePoint() before it acts.
//  - PeekContiguous shows the decoded bytes not yet read, decoding the next
//    piece when there are none.
class Lh5DecodeStream final : public Stream {
 public:
  explicit Lh5DecodeStream(Stream& input);
  ~Lh5DecodeStream() override;

  std::size_t ReadUpTo(void* buffer, std::size_t count) override;
  void Write(const void* buffer, std::size_t count) override;
  void Seek(std::int64_t position) override;
  std::int64_t Position() const override { return position_; }
  std::int64_t Size() const override { return size_; }
  std::span<const std::uint8_t> PeekContiguous() override;

  // Where a check of the rest of the coding takes up (CheckLh5Coding below):
  // the start of the block the decoding stands in, which it has read the
  // header of or is about to; before the first read, the start of the bit
  // stream.  Nothing when every output byte has been decoded already (the
  // blocks the output needs have all been read: nothing is left to check)
  // or the stream is empty.  A DamagedCodeTable raised by a read stays:
  // every later read raises it again and the point stays at the damaged
  // block, so a check from there finds the same damage.
  std::optional<Lh5ResumePoint> ResumePoint() const;

 private:
  struct State;
  std::unique_ptr<State> state_;  // none for an empty payload
  std::int64_t size_ = 0;
  std::int64_t position_ = 0;
  std::int64_t decoded_taken_ = 0;  // bytes delivered or skipped
};

// Reads the 4-byte little-endian OriginalSize that opens a framed stream.
// Nothing when fewer than 4 bytes are left (a field cut short means no
// payload); the stream then stands wherever the short read left it.
std::optional<std::int32_t> ReadOriginalSize(Stream& input);

// Reads the whole framed stream at `input` as Lh5Decode would and produces
// nothing, only to find a damaged code table before anything acts on the
// payload: raises DamagedCodeTable exactly when Lh5Decode would.  It reads
// every block header and symbol the output needs (at most a few symbols
// more of the last block) but stores no byte.  Fixed memory.
void CheckLh5Coding(Stream& input);

// The same check from a block start onwards: `input` stands at `from.byte`
// of the stream the point was taken in (or of a stream with the same bytes
// from there to the same end).  Raises DamagedCodeTable exactly when
// decoding the whole stream would raise it at that block or a later one, and
// reads nothing before the point.  A point past the input's end reads zero
// bits, as decoding does there.  Read errors of `input` propagate.
void CheckLh5Coding(Stream& input, const Lh5ResumePoint& from);

}  // namespace rivelo
