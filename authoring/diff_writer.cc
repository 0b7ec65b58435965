// Making difference streams.
//
// The new file is cut into fixed blocks.  For each one the old bytes from the
// old cursor onwards (at most kDiffMaxBlock of them) form a search window, and
// a greedy matcher covers the new block with copies from that window:
//   1. it first tries the current alignment (old position = new position +
//      drift), which after small edits is almost always right and costs one
//      comparison run instead of a hash lookup per byte;
//   2. otherwise it looks the next 16 bytes up in an index of the window
//      (every 8th position, built only when a block needs it), extends the
//      hit both ways and adopts its drift.
// The block's old length is then only as long as its copies need, so the old
// bytes after the last copy remain for the next block, and insertions and
// deletions merely move the drift.  A copy that jumps away from the current
// alignment must be long (see kNearDrift).
#include "authoring/diff_writer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "codecs/crc32.h"
#include "codecs/diff_apply.h"

namespace rivelo {
namespace {

constexpr std::size_t kMaxBlock = static_cast<std::size_t>(kDiffMaxBlock);
constexpr std::size_t kAnchor = 16;
constexpr std::size_t kIndexStride = 8;
// A copy whose drift differs from the current one by more than kNearDrift
// must be at least kFarMinMatch long.  Short chance matches off the alignment
// are common in real binaries, and one that lies ahead of the alignment would
// make the block consume old bytes the next block needs.
constexpr std::int64_t kNearDrift = 4096;
constexpr std::size_t kFarMinMatch = 512;
constexpr std::size_t kMaxCopy = 65535;
// Size of a patched block without literals and records, and of a raw block
// without its data.
constexpr std::size_t kPatchedOverhead = 4 + 1 + 4 + 4 + 4 + 4;
constexpr std::size_t kRawOverhead = 4 + 1 + 4 + 4;

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 24));
}

void PutI32(std::vector<std::uint8_t>& out, std::int32_t v) { PutU32(out, static_cast<std::uint32_t>(v)); }

std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// Length of the common prefix of a and b, at most `limit`.
std::size_t CommonPrefix(const std::uint8_t* a, const std::uint8_t* b, std::size_t limit) {
  std::size_t n = 0;
  while (n + 8 <= limit) {
    const std::uint64_t diff = Load64(a + n) ^ Load64(b + n);
    if (diff != 0) return n + static_cast<std::size_t>(std::countr_zero(diff)) / 8;
    n += 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

// Length of the common run that ends just before a and b, at most `limit`.
std::size_t CommonSuffix(const std::uint8_t* a, const std::uint8_t* b, std::size_t limit) {
  std::size_t n = 0;
  while (n < limit && a[-1 - static_cast<std::ptrdiff_t>(n)] == b[-1 - static_cast<std::ptrdiff_t>(n)]) ++n;
  return n;
}

std::uint32_t AnchorHash(const std::uint8_t* p, int bits) {
  const std::uint64_t h = (Load64(p) * 0x9E3779B97F4A7C15ull) ^ (Load64(p + 8) * 0xC2B2AE3D27D4EB4Full);
  return static_cast<std::uint32_t>((h ^ (h >> 29)) * 0x165667B19E3779F9ull >> (64 - bits));
}

// Positions of 16-byte anchors of one old window, one per hash slot (the
// first one wins).  Slots hold position + 1; 0 means empty.
class AnchorIndex {
 public:
  // Sized to the window (about two slots per anchor), so that small blocks
  // do not pay for clearing a table made for a full window.
  void Build(const std::uint8_t* window, std::size_t size) {
    bits_ = 10;
    while ((std::size_t{1} << bits_) < size / kIndexStride * 2) ++bits_;
    slots_.assign(std::size_t{1} << bits_, 0);
    for (std::size_t pos = 0; pos + kAnchor <= size; pos += kIndexStride) {
      // The first occurrence wins: of repeated content, the copy nearest the
      // old cursor is the one least likely to swallow bytes later blocks need.
      std::uint32_t& slot = slots_[AnchorHash(window + pos, bits_)];
      if (slot == 0) slot = static_cast<std::uint32_t>(pos + 1);
    }
  }

  std::optional<std::size_t> Find(const std::uint8_t* p) const {
    const std::uint32_t slot = slots_[AnchorHash(p, bits_)];
    if (slot == 0) return std::nullopt;
    return slot - 1;
  }

 private:
  int bits_ = 10;
  std::vector<std::uint32_t> slots_;
};

struct Copy {
  std::size_t new_pos;  // in the new block, 0-based
  std::size_t old_pos;  // in the old window, 0-based
  std::size_t length;
};

// How one new block is covered by copies from its old window.
struct BlockMatch {
  std::vector<Copy> copies;
  std::size_t old_used = 0;  // old bytes the copies reach into
  std::int64_t drift = 0;    // old - new position of the last copy (window/block relative)
};

BlockMatch MatchBlock(std::span<const std::uint8_t> window, std::span<const std::uint8_t> block,
                      std::int64_t drift, std::size_t min_match, AnchorIndex& index) {
  BlockMatch match;
  bool indexed = false;
  std::size_t p = 0;
  std::size_t literal_start = 0;
  auto take = [&](std::size_t new_pos, std::size_t old_pos, std::size_t length) {
    match.copies.push_back({new_pos, old_pos, length});
    match.old_used = std::max(match.old_used, old_pos + length);
    drift = static_cast<std::int64_t>(old_pos) - static_cast<std::int64_t>(new_pos);
    p = new_pos + length;
    literal_start = p;
  };

  while (p < block.size()) {
    const std::int64_t q = static_cast<std::int64_t>(p) + drift;
    if (q >= 0 && q < static_cast<std::int64_t>(window.size())) {
      const auto oq = static_cast<std::size_t>(q);
      const std::size_t n =
          CommonPrefix(block.data() + p, window.data() + oq, std::min(block.size() - p, window.size() - oq));
      if (n >= min_match) {
        take(p, oq, n);
        continue;
      }
    }
    if (p + kAnchor <= block.size() && window.size() >= kAnchor) {
      if (!indexed) {
        index.Build(window.data(), window.size());
        indexed = true;
      }
      if (const auto hit = index.Find(block.data() + p)) {
        const std::size_t o = *hit;
        const std::size_t forward =
            CommonPrefix(block.data() + p, window.data() + o, std::min(block.size() - p, window.size() - o));
        if (forward >= kAnchor) {
          const std::size_t back =
              CommonSuffix(block.data() + p, window.data() + o, std::min(p - literal_start, o));
          const std::int64_t new_drift = static_cast<std::int64_t>(o) - static_cast<std::int64_t>(p);
          const std::int64_t jump = new_drift > drift ? new_drift - drift : drift - new_drift;
          const std::size_t need = jump > kNearDrift ? std::max(min_match, kFarMinMatch) : min_match;
          if (forward + back >= need) {
            take(p - back, o - back, forward + back);
            continue;
          }
        }
      }
    }
    ++p;
  }
  match.drift = drift;
  return match;
}

// Appends the patched block for `match`, or returns false when a raw block
// would be no larger.
bool AppendMatchedBlock(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> old_block,
                        std::span<const std::uint8_t> block, const std::vector<Copy>& copies) {
  std::vector<std::uint8_t> literals;
  std::vector<DiffCopyRecord> records;
  std::size_t p = 0;
  for (const Copy& c : copies) {
    literals.insert(literals.end(), block.begin() + static_cast<std::ptrdiff_t>(p),
                    block.begin() + static_cast<std::ptrdiff_t>(c.new_pos));
    for (std::size_t done = 0; done < c.length;) {
      const std::size_t n = std::min(kMaxCopy, c.length - done);
      records.push_back({static_cast<std::uint16_t>(n), static_cast<std::int32_t>(c.old_pos + done + 1),
                         static_cast<std::int32_t>(c.new_pos + done + 1)});
      done += n;
    }
    p = c.new_pos + c.length;
  }
  if (p < block.size()) {
    // Trailing new bytes: a copy of nothing whose gap takes them.
    literals.insert(literals.end(), block.begin() + static_cast<std::ptrdiff_t>(p), block.end());
    records.push_back({0, 1, static_cast<std::int32_t>(block.size() + 1)});
  }
  const std::size_t patched_size =
      kPatchedOverhead + literals.size() + records.size() * static_cast<std::size_t>(kDiffRecordSize);
  if (patched_size >= kRawOverhead + block.size()) return false;
  AppendPatchedBlock(out, static_cast<std::int32_t>(old_block.size()), Crc32(block.data(), block.size()),
                     Crc32(old_block.data(), old_block.size()), literals, records);
  return true;
}

}  // namespace

std::vector<std::uint8_t> MakeDifferences(std::span<const std::uint8_t> old_bytes,
                                          std::span<const std::uint8_t> new_bytes,
                                          const DiffWriterOptions& options) {
  if (options.block_size < 1 || options.block_size > kMaxBlock) {
    throw std::invalid_argument("difference block size out of range");
  }
  if (options.min_match < 1) throw std::invalid_argument("minimum match length out of range");

  std::vector<std::uint8_t> out;
  AnchorIndex index;
  std::size_t old_cursor = 0;
  // Old position minus new position of the last copy, in whole-file terms.
  std::int64_t drift = 0;

  for (std::size_t start = 0; start < new_bytes.size(); start += options.block_size) {
    const auto block = new_bytes.subspan(start, std::min(options.block_size, new_bytes.size() - start));
    const auto window = old_bytes.subspan(old_cursor, std::min(kMaxBlock, old_bytes.size() - old_cursor));
    const std::int64_t local_drift =
        drift + static_cast<std::int64_t>(start) - static_cast<std::int64_t>(old_cursor);
    const BlockMatch match = MatchBlock(window, block, local_drift, options.min_match, index);
    const auto old_block = window.first(match.old_used);
    if (!match.copies.empty() && AppendMatchedBlock(out, old_block, block, match.copies)) {
      old_cursor += old_block.size();
      drift = match.drift + static_cast<std::int64_t>(old_cursor - old_block.size()) -
              static_cast<std::int64_t>(start);
    } else {
      // Sent whole; the old bytes stay for the blocks after it.
      AppendRawBlock(out, 0, block);
    }
  }

  // Old bytes no block used are consumed too, so the old file is read to its
  // end: blocks without records, then the end block names the last of them.
  while (old_bytes.size() - old_cursor > kMaxBlock) {
    AppendPatchedBlockHeader(out, kDiffMaxBlock, 0, Crc32(old_bytes.data() + old_cursor, kMaxBlock), 0, 0);
    old_cursor += kMaxBlock;
  }
  AppendEndBlock(out, static_cast<std::int32_t>(old_bytes.size() - old_cursor));
  return out;
}

void AppendRawBlock(std::vector<std::uint8_t>& out, std::int32_t old_length, std::span<const std::uint8_t> data) {
  if (data.empty()) {
    AppendEndBlock(out, old_length);
    return;
  }
  AppendRawBlockFields(out, old_length, static_cast<std::int32_t>(data.size()), Crc32(data.data(), data.size()),
                       data);
}

void AppendRawBlockFields(std::vector<std::uint8_t>& out, std::int32_t old_length, std::int32_t count,
                          std::uint32_t crc, std::span<const std::uint8_t> data) {
  PutI32(out, old_length);
  out.push_back(0);
  PutI32(out, count);
  PutU32(out, crc);
  out.insert(out.end(), data.begin(), data.end());
}

void AppendEndBlock(std::vector<std::uint8_t>& out, std::int32_t old_length) {
  PutI32(out, old_length);
  out.push_back(0);
  PutI32(out, 0);
}

void AppendPatchedBlockHeader(std::vector<std::uint8_t>& out, std::int32_t old_length, std::uint32_t new_crc,
                              std::uint32_t old_crc, std::int32_t literal_count, std::int32_t record_bytes) {
  PutI32(out, old_length);
  out.push_back(1);
  PutU32(out, new_crc);
  PutU32(out, old_crc);
  PutI32(out, literal_count);
  PutI32(out, record_bytes);
}

void AppendCopyRecord(std::vector<std::uint8_t>& out, const DiffCopyRecord& record) {
  out.push_back(static_cast<std::uint8_t>(record.copy_length));
  out.push_back(static_cast<std::uint8_t>(record.copy_length >> 8));
  PutI32(out, record.old_pos);
  PutI32(out, record.new_pos);
}

void AppendPatchedBlock(std::vector<std::uint8_t>& out, std::int32_t old_length, std::uint32_t new_crc,
                        std::uint32_t old_crc, std::span<const std::uint8_t> literals,
                        std::span<const DiffCopyRecord> records, std::span<const std::uint8_t> extra_record_bytes) {
  AppendPatchedBlockHeader(out, old_length, new_crc, old_crc, static_cast<std::int32_t>(literals.size()),
                           static_cast<std::int32_t>(records.size() * kDiffRecordSize + extra_record_bytes.size()));
  out.insert(out.end(), literals.begin(), literals.end());
  for (const DiffCopyRecord& r : records) AppendCopyRecord(out, r);
  out.insert(out.end(), extra_record_bytes.begin(), extra_record_bytes.end());
}

}  // namespace rivelo
