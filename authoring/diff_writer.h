// Making difference streams (the format ApplyDifferences reads; see
// codecs/diff_apply.h).
//
// MakeDifferences is the writer the update-file maker uses.  The Append*
// emitters below it write single blocks field by field exactly as told,
// checking nothing, so that tests can also craft malformed streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace rivelo {

struct DiffWriterOptions {
  // Largest new-file block; 1 .. kDiffMaxBlock.  A block ends earlier where
  // its copies run out, so that what follows can choose its own old block.
  std::size_t block_size = 1 << 20;
  // Shortest stretch worth a copy record (at least 1).
  std::size_t min_match = 16;
  // When not empty: the shortest copies to try for each block, in place of
  // min_match.  Each block is written with every threshold, and the one
  // whose -lh5- coding is smallest (or a raw block, when that is smaller
  // still) is kept.  What a copy record costs against the literals it saves
  // depends on the data: dense binaries favour short copies, repetitive text
  // long ones.
  std::vector<std::size_t> min_match_trials;
  // With trials: after the best threshold, each copy it left out is weighed
  // by its own cost under the block's -lh5- coding, and taken when its
  // literals cost more than its record; the matcher also offers short copies
  // it passed by among the old bytes the block uses.  false: the thresholds
  // alone, over the copies found on the way.
  bool price_copies = true;
  // Candidates examined per lookup in the old file's index.
  unsigned max_chain = 16;
  // Worker threads for the trials (at least 1).
  unsigned threads = 1;
};

// Trial thresholds for the make command's levels of effort: 0 fast, 1
// default, 2 best.
DiffWriterOptions DiffWriterOptionsForEffort(int effort);

// A difference stream that turns `old_bytes` into `new_bytes`.  The new file
// is cut into blocks of at most options.block_size bytes.  For each block an
// index over the whole old file finds where its content comes from; the old
// block is placed there (old bytes skipped on the way are consumed by blocks
// without records), so that alignment survives insertions, deletions and
// moves of any size.  Each block is sent patched or raw, whichever codes
// smaller.  Old bytes left over at the end are consumed by the last blocks.
// Throws std::invalid_argument for options outside their range.
std::vector<std::uint8_t> MakeDifferences(std::span<const std::uint8_t> old_bytes,
                                          std::span<const std::uint8_t> new_bytes,
                                          const DiffWriterOptions& options = {});

// The new file as MakeDifferences reads it: strictly forwards, a window of at
// most 2 * kDiffMaxBlock bytes at a time, so that a large new file need not
// be held whole.
class NewBytesSource {
 public:
  virtual ~NewBytesSource() = default;
  virtual std::size_t Size() const = 0;
  // The bytes [start, start + length), which lie within Size(); valid until
  // the next call.  `start` never goes back from one call to the next.
  virtual std::span<const std::uint8_t> Window(std::size_t start, std::size_t length) = 0;
};

// Called after each block with the new bytes done so far and the new size.
using DiffProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// The same, reading the new file from `new_bytes`.
std::vector<std::uint8_t> MakeDifferences(std::span<const std::uint8_t> old_bytes, NewBytesSource& new_bytes,
                                          const DiffWriterOptions& options, const DiffProgress& progress = {});

// One copy record, fields as stored (1-based positions).
struct DiffCopyRecord {
  std::uint16_t copy_length = 0;
  std::int32_t old_pos = 1;
  std::int32_t new_pos = 1;
};

// Emitters: each appends one block (or record) to `out` as given.

// Raw block with old-block length `old_length`, count data.size() and the
// CRC-32 of `data`.  An empty `data` writes the end block.
void AppendRawBlock(std::vector<std::uint8_t>& out, std::int32_t old_length, std::span<const std::uint8_t> data);
// Raw block with every field given: N = `count`, the CRC `crc`, then `data`
// (whose size need not be `count`).
void AppendRawBlockFields(std::vector<std::uint8_t>& out, std::int32_t old_length, std::int32_t count,
                          std::uint32_t crc, std::span<const std::uint8_t> data);
// The end block: L = `old_length`, kind 0, N = 0.
void AppendEndBlock(std::vector<std::uint8_t>& out, std::int32_t old_length = 0);

// The fixed fields of a patched block: L, kind 1, new CRC, old CRC, LB, CB.
// The caller appends LB literal bytes and CB record bytes.
void AppendPatchedBlockHeader(std::vector<std::uint8_t>& out, std::int32_t old_length, std::uint32_t new_crc,
                              std::uint32_t old_crc, std::int32_t literal_count, std::int32_t record_bytes);
void AppendCopyRecord(std::vector<std::uint8_t>& out, const DiffCopyRecord& record);
// A whole patched block: the header with LB = literals.size() and
// CB = 10 * records.size() + extra_record_bytes.size(), the literals, the
// records, then `extra_record_bytes` (the remainder a reader ignores).
void AppendPatchedBlock(std::vector<std::uint8_t>& out, std::int32_t old_length, std::uint32_t new_crc,
                        std::uint32_t old_crc, std::span<const std::uint8_t> literals,
                        std::span<const DiffCopyRecord> records,
                        std::span<const std::uint8_t> extra_record_bytes = {});

}  // namespace rivelo
