// The difference-stream applier: rebuilds a new version of a file from the old
// version and a difference stream.
//
// Format (all integers little-endian, records packed).  The stream is a run of
// blocks; every block starts with
//   int32 L     number of old-file bytes this block takes, continuing where the
//               previous block stopped (the old file is read strictly forwards)
//   uint8 kind  0 = raw block, 1 = patched block, anything else is an error
// A raw block goes on with
//   int32 N, and when N is 0 the stream ends there (the end block);
//   otherwise uint32 CRC-32 of the data, then N bytes of new data.
//   Its L old bytes are read and discarded.
// A patched block goes on with
//   uint32 CRC-32 of the rebuilt block, uint32 CRC-32 of the L old bytes,
//   int32 LB literal count, int32 CB record bytes, LB literal bytes, CB bytes
//   of 10-byte copy records {uint16 CopyLength, int32 OldPos, int32 NewPos}
//   (both positions 1-based, inside the old block and the rebuilt block); a
//   remainder of CB % 10 bytes is read and ignored.  The gap before each
//   record's NewPos is filled from the literals in order; literals no gap
//   takes are dropped.  New bytes at the end of a block travel through a final
//   record with CopyLength 0.
// No L, N, LB, CB or rebuilt block exceeds kDiffMaxBlock bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/large_buffer.h"

namespace rivelo {

class Stream;

// The largest old block, raw block, literal run, record area and rebuilt
// block the format allows; also the size of each of the applier's buffers.
inline constexpr std::int32_t kDiffMaxBlock = 2097152;

// Size of one packed copy record.
inline constexpr std::int32_t kDiffRecordSize = 10;

// The block kinds, and where the fixed fields of a block lie from its start:
// for readers that walk a stream's blocks without applying them.
inline constexpr std::uint8_t kDiffRawBlock = 0;
inline constexpr std::uint8_t kDiffPatchedBlock = 1;
inline constexpr std::size_t kDiffKindOffset = 4;           // after L
inline constexpr std::size_t kDiffRawCountOffset = 5;       // N
inline constexpr std::size_t kDiffRawHeaderSize = 13;       // L, kind, N, CRC
inline constexpr std::size_t kDiffLiteralCountOffset = 13;  // LB, after L, kind and both CRCs
inline constexpr std::size_t kDiffRecordBytesOffset = 17;   // CB
inline constexpr std::size_t kDiffPatchedHeaderSize = 21;   // ... LB, CB

// Progress inside a call.  For an old file whose size / 2 exceeds
// kDiffMaxBlock it is called with (old file position after the current old
// block, old file size); otherwise with (record index, record count) of the
// current patched block.  Called before records 0, 16, 32, ... only.  Sizes
// beyond the int32 range are scaled down together so the ratio stays right.
using ProgressCallback = std::function<void(std::int32_t current, std::int32_t total)>;

// Reads the difference stream `diff` from its position, the old version
// `old_file` from its position, and writes the rebuilt new version to
// `new_file` from its position, block by block; `progress` may be empty.
//
// Every block is checked before anything of it is written: a CRC-32 that does
// not match, an unknown kind, a field outside its limits (a negative or
// too-large count, a copy reaching outside the old block, a gap that goes
// backwards or runs out of literals, a rebuilt block over kDiffMaxBlock)
// raises rivelo::Error("CRC Error").  A stream or old file that ends inside a
// block raises ReadError.  Errors of `new_file` pass through.  After an error
// `new_file` holds exactly the blocks completed before it; the caller is
// expected to discard it.
//
// Working memory: four buffers of kDiffMaxBlock bytes, held for the call only.
void ApplyDifferences(Stream& diff, Stream& old_file, Stream& new_file, const ProgressCallback& progress);

// The applier's four working buffers (4 x kDiffMaxBlock bytes), made at the
// first call that uses them and kept for the next ones.  A caller that
// applies many streams (the update run, one per rebuild entry) keeps one, so
// a small file does not pay for fresh megabytes each time: the first touch
// of a fresh huge page clears all 2 MiB of it.  Not for two calls at once.
class DiffWorkspace {
 public:
  struct Buffers {
    LargeBuffer data, old, rebuilt, records;
  };
  Buffers& Get();

 private:
  Buffers buffers_;
};

// What a call read from the old file and wrote to the new one, as count and
// CRC-32: for a caller that needs both files' fingerprints and would
// otherwise read them once more.  `old_crc` covers the `old_bytes` bytes read
// from the old file's starting position on, in order; `new_crc` covers every
// byte handed to the new file's Write, in order (each block's own CRC, already
// checked, combined: no further pass over the bytes).  Valid only after a
// call that returned normally.
struct DiffTally {
  std::uint64_t old_bytes = 0;
  std::uint32_t old_crc = 0;
  std::uint64_t new_bytes = 0;
  std::uint32_t new_crc = 0;
};

// The same, in `workspace`'s buffers.  The buffers hold nothing that matters
// between calls.  With a `tally`, it is filled in as the call goes.
void ApplyDifferences(Stream& diff, Stream& old_file, Stream& new_file, const ProgressCallback& progress,
                      DiffWorkspace& workspace, DiffTally* tally = nullptr);

}  // namespace rivelo
