// Making difference streams.
//
// The new file is cut into blocks.  For each block:
//   1. Its old block is placed where its content comes from: 8-byte anchors
//      sampled from the new block are looked up in an index over the whole
//      old file, and the 2 MiB stretch from the old cursor on that holds the
//      most of them wins.  Old bytes before it are consumed without use, so
//      a deletion of any size only costs the blocks that skip it.
//   2. A matcher covers the new block with copies from that old stretch: it
//      first tries the current alignment (old position = new position +
//      drift), which after small edits is almost always right, then the same
//      alignment a few bytes further on, and otherwise looks the next 8 bytes
//      up in an index of the stretch, extends the hit both ways and adopts
//      its drift.  A copy that reaches far ahead of the old bytes used so far
//      must be long: short chance matches there would make the block consume
//      old bytes that later blocks need.  Once the copies are known, the
//      literal runs are searched again for short copies among the old bytes
//      the block uses anyway.
//   3. The copies are turned into a patched block once per trial threshold
//      (copies shorter than it become literals), whole and cut into parts of
//      64 KiB; each candidate is coded with -lh5-, and the smallest wins.
//      Then each copy it left out is priced on its own: the bits its bytes
//      cost as literals in that coding against the bits a record costs
//      there; the copies worth more than their record join, and the result
//      replaces the winner when it codes smaller.  A threshold cannot tell a
//      short copy of fresh bytes (dear as literals) from one of bytes the
//      coder finds again among the literals nearby (almost free).  The raw
//      block is the last candidate.  The old block is only as long as the
//      kept copies need, so the old bytes after them remain for the next
//      block.  Each block or part starts its old bytes where the most of its
//      copies get equal old and new positions, which -lh5- codes as a
//      repeat; the winner is also tried with a part of its own for each
//      long run of copies that its parts would send unaligned.
// A block whose copies end well before its planned end stops there, so that
// the rest, which may come from elsewhere, chooses its own old block.
#include "authoring/diff_writer.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <thread>

#include "authoring/lh5_encoder.h"
#include "codecs/crc32.h"
#include "codecs/diff_apply.h"

namespace rivelo {
namespace {

constexpr std::size_t kMaxBlock = static_cast<std::size_t>(kDiffMaxBlock);
constexpr std::size_t kAnchor = 8;
// Sampling stride of the anchors that vote for a block's old stretch, and how
// often an anchor may occur in the old file for its vote to count.
constexpr std::size_t kVoteStride = 32;
constexpr unsigned kVoteMaxOccurrences = 8;
// Every kOldStride-th position of the old file is indexed for the votes.
constexpr std::size_t kOldStride = 32;
// A copy that reaches more than kNearDrift bytes beyond the old bytes used
// so far must be at least kAheadMinMatch long, and kFarMinMatch when it
// reaches beyond the block's own length into the old stretch.
constexpr std::size_t kNearDrift = 4096;
constexpr std::size_t kAheadMinMatch = 64;
constexpr std::size_t kFarMinMatch = 512;
// With the guard of text files: how long a copy far ahead must be to count
// as used.
constexpr std::size_t kGuardedMatch = 256;
// Size of the parts a block may be cut into: positions below 2^16 leave two
// of their four bytes zero.
constexpr std::size_t kSplit = 65535;
// How many copies in a row must share one offset (old position in the file
// minus new position in the block) for a part of their own to pay: the part's
// header and perhaps a record of length 0 against the bits each of them
// saves once its positions are equal.
constexpr std::size_t kRunToCut = 64;
// After a mismatch, how far ahead the current alignment is tried again.
constexpr std::size_t kResync = 16;
// How far a small edit may move the alignment for it to be found again
// without the index, and how long the copy that resumes it must be.
constexpr std::size_t kNearby = 64;
constexpr std::size_t kNearbyMatch = 32;
// Shortest copy taken from the old bytes a block uses anyway, once its
// copies are known (FillGaps), in text and in other files: literals of
// machine code and data cost more bits per byte than those of text, so
// shorter copies pay there.
constexpr std::size_t kGapMatchText = 28;
constexpr std::size_t kGapMatchBinary = 20;
constexpr std::size_t kMaxCopy = 65535;
// A block ends after its last copy when at least this many new bytes follow.
constexpr std::size_t kTrailingCut = 4096;
constexpr std::uint32_t kNone = 0xFFFFFFFF;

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

// Every `stride`-th position of `bytes` that starts an anchor, chained by
// hash from the last position down to the first.  The whole old file is
// indexed with a stride (about half a byte of index per old byte), a block's
// old stretch at every position.
class AnchorIndex {
 public:
  explicit AnchorIndex(std::span<const std::uint8_t> bytes, std::size_t stride = 1)
      : bytes_(bytes), stride_(stride) {
    const std::size_t anchors = bytes.size() >= kAnchor ? (bytes.size() - kAnchor) / stride + 1 : 0;
    bits_ = 10;
    while (bits_ < 22 && (std::size_t{1} << bits_) < anchors) ++bits_;
    head_.assign(std::size_t{1} << bits_, kNone);
    prev_.resize(anchors);
    for (std::size_t i = 0; i < anchors; ++i) {
      std::uint32_t& head = head_[Hash(bytes.data() + i * stride)];
      prev_[i] = head;
      head = static_cast<std::uint32_t>(i * stride);
    }
  }

  // The last indexed position whose anchor hashes like the 8 bytes at p
  // (kNone if none); Next gives the one before it.  Hash collisions are the
  // caller's to check.
  std::uint32_t First(const std::uint8_t* p) const { return head_[Hash(p)]; }
  std::uint32_t Next(std::uint32_t pos) const { return prev_[pos / stride_]; }
  std::size_t Stride() const { return stride_; }
  std::span<const std::uint8_t> Bytes() const { return bytes_; }

 private:
  std::uint32_t Hash(const std::uint8_t* p) const {
    return static_cast<std::uint32_t>((Load64(p) * 0x9E3779B97F4A7C15ull) >> (64 - bits_));
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t stride_;
  int bits_;
  std::vector<std::uint32_t> head_;
  std::vector<std::uint32_t> prev_;
};

// Where the alignment of the blocks before continues into `block`: the drift
// within kNearby bytes of `expected` (a small insertion or deletion at the
// block's boundary moves it) under which most sampled 8-byte stretches of the
// block's start equal the old bytes, which must lie at or after the cursor.
// Empty when no such drift fits.  Edits further on are the matcher's to
// follow, and content from elsewhere ends the block early, so that the next
// one looks for its own old block.
std::optional<std::size_t> ContinuedAlignment(std::span<const std::uint8_t> old_bytes,
                                              std::span<const std::uint8_t> block, std::size_t cursor,
                                              std::int64_t expected) {
  constexpr std::size_t kProbes = 512;
  auto hits = [&](std::size_t at, std::size_t limit) {
    std::size_t samples = 0, hit = 0;
    for (std::size_t p = 0; samples < limit && p + kAnchor <= block.size() && at + p + kAnchor <= old_bytes.size();
         p += kVoteStride) {
      ++samples;
      hit += Load64(block.data() + p) == Load64(old_bytes.data() + at + p);
    }
    return std::pair{hit, samples};
  };
  std::optional<std::size_t> best;
  std::size_t best_hits = 0;
  for (std::int64_t delta = 0; delta <= static_cast<std::int64_t>(kNearby); delta = delta > 0 ? -delta : 1 - delta) {
    const std::int64_t at = expected + delta;
    if (at < static_cast<std::int64_t>(cursor) || at >= static_cast<std::int64_t>(old_bytes.size())) continue;
    const auto [hit, samples] = hits(static_cast<std::size_t>(at), kProbes);
    if (samples > 0 && 2 * hit >= samples && hit > best_hits) {
      best = static_cast<std::size_t>(at);
      best_hits = hit;
      if (hit == samples) break;
    }
  }
  return best;
}

// Start of the old stretch for `block`: at or after `cursor`, the start of
// the kMaxBlock bytes that hold the most votes (the earliest such start).
std::size_t ChooseOldStart(const AnchorIndex& old_index, std::span<const std::uint8_t> block, std::size_t cursor,
                           std::int64_t expected) {
  const auto old_bytes = old_index.Bytes();
  if (old_bytes.size() - cursor <= kMaxBlock || block.size() < kAnchor) return cursor;
  if (const auto at = ContinuedAlignment(old_bytes, block, cursor, expected))
    return *at - cursor < kMaxBlock / 4 ? cursor : *at;
  struct Vote {
    std::size_t pos;
    double weight;
  };
  std::vector<Vote> votes;
  std::uint32_t found[kVoteMaxOccurrences + 1];
  // The old file is indexed every Stride() bytes: runs of Stride() new
  // positions, kVoteStride apart on average, meet every alignment.
  const std::size_t stride = old_index.Stride();
  for (std::size_t p = 0; p + kAnchor <= block.size(); p += (p + 1) % stride == 0 ? stride * (kVoteStride - 1) + 1 : 1) {
    const std::uint64_t anchor = Load64(block.data() + p);
    unsigned count = 0, steps = 0;
    for (std::uint32_t pos = old_index.First(block.data() + p); pos != kNone && pos >= cursor && steps < 64;
         pos = old_index.Next(pos), ++steps) {
      if (Load64(old_bytes.data() + pos) != anchor) continue;
      found[count++] = pos;
      if (count > kVoteMaxOccurrences) break;
    }
    if (count == 0 || count > kVoteMaxOccurrences) continue;
    // Relative to the block's start, so that votes of one alignment agree.
    for (unsigned i = 0; i < count; ++i) {
      const std::size_t at = found[i] >= p + cursor ? found[i] - p : cursor;
      votes.push_back({at, 1.0 / count});
    }
  }
  if (votes.empty()) return cursor;
  std::sort(votes.begin(), votes.end(), [](const Vote& a, const Vote& b) { return a.pos < b.pos; });
  // An alignment's votes gather at one start; the old stretch must also hold
  // the block's length after it.
  const std::size_t span = std::max(kMaxBlock - block.size(), kMaxBlock / 2);
  // Candidate starts are the cursor and every vote, in increasing order; the
  // votes in [start, start + span) are summed with a sliding window.
  // Where the same content occurs several times (repeated libraries,
  // tables, images), the votes split between equal alignments: of those
  // nearly as good as the best, the nearest wins, so that old bytes a later
  // block needs are not skipped.
  std::vector<std::pair<std::size_t, double>> sums;
  std::size_t lo = 0, hi = 0;
  double best = 0, sum = 0;
  for (std::size_t i = 0; i <= votes.size(); ++i) {
    const std::size_t start = i == 0 ? cursor : votes[i - 1].pos;
    while (lo < votes.size() && votes[lo].pos < start) sum -= votes[lo++].weight;
    while (hi < votes.size() && votes[hi].pos < start + span) sum += votes[hi++].weight;
    sums.emplace_back(start, sum);
    best = std::max(best, sum);
  }
  for (const auto& [start, score] : sums)
    if (score >= best * 0.75) return start;
  return cursor;
}

struct Copy {
  std::size_t new_pos;  // in the new block, 0-based
  std::size_t old_pos;  // in the old stretch, 0-based
  std::size_t length;
};

// The copy that resumes the alignment after a small edit at new position p
// (old position oq): up to kNearby new bytes further on (they become
// literals; fewest first), from old bytes up to kNearby bytes either way of
// the same drift (the nearest first).  It must be kNearbyMatch bytes long, so
// that a chance repeat does not count.  Looking back matters too: in a zero
// run any drift matches, and the content after it shows which was right.
std::optional<Copy> FindNearby(std::span<const std::uint8_t> block, std::span<const std::uint8_t> window,
                               std::size_t p, std::size_t oq, std::size_t min_match) {
  const std::size_t need = std::max(min_match, kNearbyMatch);
  const auto far = static_cast<std::int64_t>(kNearby);
  for (std::size_t dn = 0; dn <= kNearby && p + dn + need <= block.size(); ++dn) {
    const std::uint64_t here = Load64(block.data() + p + dn);
    for (std::int64_t delta = dn == 0 ? 1 : 0; delta <= far; delta = delta > 0 ? -delta : 1 - delta) {
      const std::int64_t o = static_cast<std::int64_t>(oq + dn) + delta;
      if (o < 0 || static_cast<std::size_t>(o) + need > window.size()) continue;
      const auto op = static_cast<std::size_t>(o);
      if (Load64(window.data() + op) != here) continue;
      const std::size_t n =
          CommonPrefix(block.data() + p + dn, window.data() + op, std::min(block.size() - p - dn, window.size() - op));
      if (n >= need) return Copy{p + dn, op, n};
    }
  }
  return std::nullopt;
}

// Copies for `block` from the indexed old stretch, starting at the given
// drift.  Short copies are only taken within `expected_span` old bytes.
// With `guard_ahead`, a short copy that reaches far ahead does not move the
// limit for the copies after it (see below).
std::vector<Copy> MatchBlock(std::span<const std::uint8_t> window, std::span<const std::uint8_t> block, std::int64_t drift,
                             std::size_t expected_span, std::size_t min_match, unsigned max_chain, bool guard_ahead) {
  // Built when the alignment first fails: after small edits most blocks
  // never need it.
  std::optional<AnchorIndex> index;
  std::vector<Copy> copies;
  std::size_t p = 0;
  std::size_t literal_start = 0;
  // End of the old bytes the copies so far reach into.
  std::size_t used_end = 0;
  auto take = [&](std::size_t new_pos, std::size_t old_pos, std::size_t length) {
    copies.push_back({new_pos, old_pos, length});
    drift = static_cast<std::int64_t>(old_pos) - static_cast<std::int64_t>(new_pos);
    // In text the same short phrases recur all over the file, so a short
    // copy far ahead is mostly chance.  Were it to count as used, every
    // chance match up to it would pass the test below, and the old block
    // would swallow old bytes the next blocks need.  (In machine code a
    // short copy far ahead more often marks moved code whose neighbours
    // follow: there it counts.)
    if (!guard_ahead || old_pos + length <= used_end + kNearDrift || length >= kGuardedMatch)
      used_end = std::max(used_end, old_pos + length);
    p = new_pos + length;
    literal_start = p;
  };

  while (p < block.size()) {
    const std::int64_t q = static_cast<std::int64_t>(p) + drift;
    std::optional<Copy> nearby;
    if (q >= 0 && q < static_cast<std::int64_t>(window.size())) {
      const auto oq = static_cast<std::size_t>(q);
      const std::size_t n =
          CommonPrefix(block.data() + p, window.data() + oq, std::min(block.size() - p, window.size() - oq));
      if (n >= min_match) {
        take(p, oq, n);
        continue;
      }
      // Right after a copy, a small edit (a few bytes changed, inserted or
      // deleted) leaves the alignment close to where it was.  In repetitive
      // data (zero runs, periodic tables, text) the index offers the same
      // bytes far away, so the nearby copy wins unless the index finds a
      // longer one.
      if (p == literal_start) nearby = FindNearby(block, window, p, oq, min_match);
      // Otherwise a few changed bytes may still leave the alignment as it
      // was: look for it again just ahead before searching the whole index.
      // The nearby copy is kept when it needs fewer literals.
      bool resynced = false;
      for (std::size_t k = n + 1; k <= kResync && p + k < block.size() && oq + k < window.size(); ++k) {
        if (nearby && nearby->new_pos <= p + k) break;
        const std::size_t m = CommonPrefix(block.data() + p + k, window.data() + oq + k,
                                           std::min(block.size() - p - k, window.size() - oq - k));
        if (m >= min_match) {
          take(p + k, oq + k, m);
          resynced = true;
          break;
        }
        k += m;
      }
      if (resynced) continue;
    }
    if (p + kAnchor <= block.size()) {
      const std::uint64_t anchor = Load64(block.data() + p);
      std::size_t best_len = 0, best_back = 0, best_old = 0;
      std::int64_t best_jump = 0;
      unsigned steps = 0;
      if (!index) index.emplace(window);
      for (std::uint32_t o = index->First(block.data() + p); o != kNone && steps < max_chain;
           o = index->Next(o), ++steps) {
        if (Load64(window.data() + o) != anchor) continue;
        const std::size_t limit = std::min(block.size() - p, window.size() - o);
        if (best_len > 0 && (best_len >= limit || window[o + best_len] != block[p + best_len])) {
          // Cannot beat the best forward length by much; still try when it
          // might through the backward extension.
          if (best_len - best_back >= limit) continue;
        }
        const std::size_t forward = CommonPrefix(block.data() + p, window.data() + o, limit);
        const std::size_t back = CommonSuffix(block.data() + p, window.data() + o, std::min(p - literal_start, std::size_t{o}));
        const std::size_t total = forward + back;
        // A copy that reaches ahead of the old bytes used so far must be
        // longer, and much longer beyond the block's own length: chance
        // repeats there would make the old block swallow what later blocks
        // need.
        const std::size_t reach = o + forward;
        if (reach > used_end + kNearDrift) {
          const std::size_t need = reach > expected_span ? kFarMinMatch : kAheadMinMatch;
          if (total < std::max(min_match, need)) continue;
        }
        const std::int64_t new_drift = static_cast<std::int64_t>(o) - static_cast<std::int64_t>(p);
        const std::int64_t jump = new_drift > drift ? new_drift - drift : drift - new_drift;
        if (total > best_len || (total == best_len && jump < best_jump)) {
          best_len = total;
          best_back = back;
          best_old = o;
          best_jump = jump;
        }
      }
      if (nearby && nearby->length >= best_len) {
        take(nearby->new_pos, nearby->old_pos, nearby->length);
        continue;
      }
      if (best_len >= min_match) {
        take(p - best_back, best_old - best_back, best_len);
        continue;
      }
    }
    if (nearby) {
      take(nearby->new_pos, nearby->old_pos, nearby->length);
      continue;
    }
    ++p;
  }
  return copies;
}

// Copies the matcher passed by among the old bytes the block uses anyway.
// While it walks the block, a short copy beyond the old bytes used so far
// must be long (see MatchBlock), and its index lists the far end of the old
// stretch first; once the block's copies are known, their old bytes are
// fair game: new copies there take nothing that later blocks need.  Every
// position of each literal run is looked up in an index of just those old
// bytes, and hits of `min_length` bytes or more join the block's copies.  They
// are only candidates: the trial thresholds and the pricing decide whether
// a record pays for them.
void FillGaps(std::span<const std::uint8_t> window, std::span<const std::uint8_t> block, std::vector<Copy>& copies,
              std::size_t min_length, unsigned max_chain) {
  std::size_t end = 0;
  for (const Copy& c : copies) end = std::max(end, c.old_pos + c.length);
  if (end < min_length) return;
  const auto used = window.first(end);
  // Built at the first run long enough: after a few small edits there is
  // none, and a block's index costs more than its matching.
  std::optional<AnchorIndex> index;
  std::vector<Copy> found;
  std::size_t gap_start = 0;
  for (std::size_t i = 0; i <= copies.size(); ++i) {
    const std::size_t gap_end = i < copies.size() ? copies[i].new_pos : block.size();
    for (std::size_t at = gap_start; at + min_length <= gap_end;) {
      if (!index) index.emplace(used);
      const std::uint64_t anchor = Load64(block.data() + at);
      std::size_t best_len = 0, best_old = 0;
      unsigned steps = 0;
      for (std::uint32_t o = index->First(block.data() + at); o != kNone && steps < max_chain;
           o = index->Next(o), ++steps) {
        if (Load64(used.data() + o) != anchor) continue;
        const std::size_t n = CommonPrefix(block.data() + at, used.data() + o, std::min(gap_end - at, end - o));
        if (n > best_len) {
          best_len = n;
          best_old = o;
        }
      }
      if (best_len >= min_length) {
        found.push_back({at, best_old, best_len});
        at += best_len;
      } else {
        ++at;
      }
    }
    if (i < copies.size()) gap_start = copies[i].new_pos + copies[i].length;
  }
  if (found.empty()) return;
  copies.insert(copies.end(), found.begin(), found.end());
  std::sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) { return a.new_pos < b.new_pos; });
}

// Drops short copies that reach far beyond where the block's long copies
// end: chance repeats ahead of the alignment would make the old block
// swallow what the next blocks need.
void DropStrayCopies(std::vector<Copy>& copies) {
  std::size_t end = 0;
  bool any_long = false;
  for (const Copy& c : copies) {
    if (c.length >= kFarMinMatch) {
      end = any_long ? std::max(end, c.old_pos + c.length) : c.old_pos + c.length;
      any_long = true;
    } else if (!any_long) {
      end = std::max(end, c.old_pos + c.length);
    }
  }
  if (!any_long) return;
  std::erase_if(copies, [&](const Copy& c) { return c.length < kFarMinMatch && c.old_pos + c.length > end + kNearDrift; });
}

// Whether `bytes` look like text: no control bytes but tab and line ends.
// UTF-8 passes.  A few strays (a form feed, an escape) are allowed.
bool LooksLikeText(std::span<const std::uint8_t> bytes) {
  std::size_t control = 0;
  const std::size_t allowed = bytes.size() / 100000;
  for (std::uint8_t c : bytes) {
    control += (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F;
    if (control > allowed) return false;
  }
  return true;
}

// One way to send a block as a patched block.
struct Candidate {
  std::vector<std::uint8_t> bytes;
  std::vector<bool> keep;  // which of the block's copies it sends
  std::size_t split = 0;
  bool cut_runs = false;
  std::size_t old_begin = 0;  // where its old block starts in the old file
  std::size_t old_length = 0;
  std::size_t cost = 0;
};

// Appends one patched block: new bytes [new_begin, new_end) of `block` from
// the old bytes [old_begin, old_end) of the file, with `copies` (old
// positions relative to `stretch_start`), which lie within both.
void AppendCopies(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> old_bytes, std::size_t old_begin,
                  std::size_t old_end, std::size_t stretch_start, std::span<const std::uint8_t> block,
                  std::size_t new_begin, std::size_t new_end, std::span<const Copy> copies) {
  std::vector<std::uint8_t> literals;
  std::vector<DiffCopyRecord> records;
  std::size_t p = new_begin;
  for (const Copy& copy : copies) {
    literals.insert(literals.end(), block.begin() + static_cast<std::ptrdiff_t>(p),
                    block.begin() + static_cast<std::ptrdiff_t>(copy.new_pos));
    const std::size_t old_pos = stretch_start + copy.old_pos - old_begin;
    for (std::size_t done = 0; done < copy.length;) {
      const std::size_t n = std::min(kMaxCopy, copy.length - done);
      records.push_back({static_cast<std::uint16_t>(n), static_cast<std::int32_t>(old_pos + done + 1),
                         static_cast<std::int32_t>(copy.new_pos - new_begin + done + 1)});
      done += n;
    }
    p = copy.new_pos + copy.length;
  }
  if (p < new_end) {
    // Trailing new bytes: a copy of nothing whose gap takes them.
    literals.insert(literals.end(), block.begin() + static_cast<std::ptrdiff_t>(p),
                    block.begin() + static_cast<std::ptrdiff_t>(new_end));
    records.push_back({0, 1, static_cast<std::int32_t>(new_end - new_begin + 1)});
  }
  AppendPatchedBlock(out, static_cast<std::int32_t>(old_end - old_begin),
                     Crc32(block.data() + new_begin, new_end - new_begin),
                     Crc32(old_bytes.data() + old_begin, old_end - old_begin), literals, records);
}

// Where a patched block's old bytes should start so that its records code
// cheaply: a record whose old and new positions are equal sends its second
// position as a 4-byte repeat of its first, which -lh5- codes in a few bits.
// After an edit that changes no length, or once the edits before it are
// made up for, a copy's old position in the file minus its new position in
// the block is the same for whole runs of copies; the old start that equals
// the most frequent of these values, `new_begin` taken into account, aligns
// them all.  Candidates lie in [lo, hi] (every copy's old start must stay in
// the block); `lo` when fewer than kMinAligned copies would gain.
std::size_t AlignedOldBegin(std::span<const Copy> copies, std::size_t stretch_start, std::size_t new_begin,
                            std::size_t lo, std::size_t hi) {
  constexpr std::size_t kMinAligned = 8;
  std::vector<std::size_t> starts;
  for (const Copy& c : copies) {
    const std::size_t old_pos = stretch_start + c.old_pos;
    if (old_pos + new_begin < c.new_pos) continue;
    const std::size_t at = old_pos + new_begin - c.new_pos;
    if (at >= lo && at <= hi) starts.push_back(at);
  }
  std::sort(starts.begin(), starts.end());
  std::size_t best = lo, best_count = 0;
  for (std::size_t i = 0; i < starts.size();) {
    std::size_t j = i;
    while (j < starts.size() && starts[j] == starts[i]) ++j;
    if (j - i > best_count) {
      best = starts[i];
      best_count = j - i;
    }
    i = j;
  }
  // Moving the start costs the first part a block that takes the old bytes
  // skipped: only a run of aligned copies repays it.
  return best_count >= kMinAligned ? best : lo;
}

// The block as patched blocks from the `copies` that `keep` marks.  The old
// bytes begin at the cursor when the skipped bytes fit into the first block,
// else at the stretch (or a little after either, see AlignedOldBegin); they
// end after the last byte a kept copy uses.  Parts are cut only where no
// later copy reaches back before an earlier one's end.  With `split` not 0
// the parts hold about `split` new and old bytes: positions within a part
// are small numbers, which code in fewer bits.  With `cut_runs`, a run of
// kRunToCut copies that share an offset the current part does not have
// starts a part aligned with it.
Candidate PatchedBlock(std::span<const std::uint8_t> old_bytes, std::size_t cursor, std::size_t stretch_start,
                       std::span<const std::uint8_t> block, const std::vector<Copy>& copies,
                       const std::vector<bool>& keep, std::size_t split, bool cut_runs) {
  std::vector<Copy> kept;
  std::size_t used_end = 0;
  for (std::size_t i = 0; i < copies.size(); ++i) {
    const Copy& copy = copies[i];
    if (!keep[i]) continue;
    kept.push_back(copy);
    used_end = std::max(used_end, copy.old_pos + copy.length);
  }
  Candidate c;
  if (kept.empty()) {
    c.old_begin = cursor;
    AppendCopies(c.bytes, old_bytes, cursor, cursor, stretch_start, block, 0, block.size(), {});
    return c;
  }
  c.old_begin = stretch_start + used_end - cursor <= kMaxBlock ? cursor : stretch_start;
  const std::size_t old_end = stretch_start + used_end;
  // Lowest old start of the copies from k on.
  std::vector<std::size_t> lowest(kept.size() + 1, SIZE_MAX);
  for (std::size_t k = kept.size(); k-- > 0;) lowest[k] = std::min(lowest[k + 1], stretch_start + kept[k].old_pos);
  // The old start of the part whose first copy is kept[from]: from `lo` on,
  // aligned with the copies that part is likely to hold.  What lies between
  // `lo` and it is taken by the part before, or by a block of its own.
  auto part_old_begin = [&](std::size_t from, std::size_t new_begin, std::size_t lo) {
    std::size_t to = from;
    while (to < kept.size() && (split == 0 || kept[to].new_pos + kept[to].length - new_begin <= split)) ++to;
    return AlignedOldBegin(std::span(kept).subspan(from, to - from), stretch_start, new_begin, lo, lowest[from]);
  };
  c.old_begin = part_old_begin(0, 0, c.old_begin);
  c.old_length = old_end - c.old_begin;

  std::size_t first = 0, new_begin = 0, old_begin = c.old_begin;
  if (split != 0 || cut_runs) {
    // Old position in the file minus new position in the block: a part
    // whose old start minus new start equals it sends the copy aligned.
    auto offset = [&](const Copy& copy) {
      return static_cast<std::int64_t>(stretch_start + copy.old_pos) - static_cast<std::int64_t>(copy.new_pos);
    };
    // How many copies from k on share kept[k]'s offset.
    std::vector<std::size_t> run(kept.size() + 1, 0);
    for (std::size_t k = kept.size(); k-- > 0;)
      run[k] = k + 1 < kept.size() && offset(kept[k + 1]) == offset(kept[k]) ? run[k + 1] + 1 : 1;
    std::size_t reached = old_begin;
    for (std::size_t k = 0; k + 1 < kept.size(); ++k) {
      reached = std::max(reached, stretch_start + kept[k].old_pos + kept[k].length);
      if (reached > lowest[k + 1]) continue;
      const Copy& next = kept[k + 1];
      const std::size_t next_new_end = next.new_pos + next.length;
      const std::size_t next_old_end = std::max(reached, stretch_start + next.old_pos + next.length);
      const std::size_t new_end = kept[k].new_pos + kept[k].length;
      std::size_t next_new_begin = new_end, next_old_begin = 0;
      if (split != 0 && (next_new_end - new_begin > split || next_old_end - old_begin > split)) {
        next_old_begin = part_old_begin(k + 1, new_end, reached);
      } else {
        // A long run of copies that the current part would send unaligned
        // starts a part of its own, aligned with it.  When the old bytes
        // used so far lie beyond its alignment, its new bytes start later:
        // the literals in between end the part before, behind a record of
        // length 0.
        const std::int64_t next_offset = offset(next);
        if (!cut_runs || run[k + 1] < kRunToCut ||
            next_offset == static_cast<std::int64_t>(old_begin) - static_cast<std::int64_t>(new_begin))
          continue;
        const std::int64_t start = std::max(static_cast<std::int64_t>(new_end),
                                            static_cast<std::int64_t>(reached) - next_offset);
        if (start > static_cast<std::int64_t>(next.new_pos) ||
            start + next_offset > static_cast<std::int64_t>(lowest[k + 1]))
          continue;
        next_new_begin = static_cast<std::size_t>(start);
        next_old_begin = static_cast<std::size_t>(start + next_offset);
      }
      AppendCopies(c.bytes, old_bytes, old_begin, next_old_begin, stretch_start, block, new_begin, next_new_begin,
                   std::span(kept).subspan(first, k + 1 - first));
      first = k + 1;
      new_begin = next_new_begin;
      old_begin = next_old_begin;
    }
  }
  AppendCopies(c.bytes, old_bytes, old_begin, old_end, stretch_start, block, new_begin, block.size(),
               std::span(kept).subspan(first));
  return c;
}

std::size_t CodedSize(std::span<const std::uint8_t> bytes, std::vector<float>* byte_bits = nullptr) {
  Lh5EncoderOptions options;
  options.max_chain = 16;
  return Lh5Encode(bytes, options, nullptr, byte_bits).size();
}

std::uint32_t LoadU32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// What each part of a candidate cost when it was coded (`byte_bits`, one
// entry per byte of candidate.bytes): the bits of the literal each new byte
// of the block that no kept copy covers became, and the bits of each kept
// copy's records.  A literal's price depends on its neighbours in the
// literal run (the coder finds repeats there), a record's on how its numbers
// compare with the others', so both are taken from the real coding rather
// than from a fixed rule.
struct Prices {
  std::vector<float> literal;  // per new byte of the block; 0 where covered
  std::vector<float> record;   // per copy; 0 where not kept
};

Prices PriceCandidate(const Candidate& c, const std::vector<Copy>& copies, std::size_t block_size,
                      const std::vector<float>& byte_bits) {
  Prices prices;
  prices.literal.assign(block_size, 0);
  prices.record.assign(copies.size(), 0);
  // Literal bytes are matched to the uncovered new positions in order.
  std::vector<std::size_t> uncovered;
  {
    std::size_t p = 0;
    for (std::size_t i = 0; i < copies.size(); ++i) {
      if (!c.keep[i]) continue;
      for (; p < copies[i].new_pos; ++p) uncovered.push_back(p);
      p = copies[i].new_pos + copies[i].length;
    }
    for (; p < block_size; ++p) uncovered.push_back(p);
  }
  std::size_t lit = 0, copy = 0;
  std::size_t left = 0;  // bytes of copies[copy] not yet matched to records
  auto advance_copy = [&] {
    while (copy < copies.size() && !c.keep[copy]) ++copy;
    left = copy < copies.size() ? copies[copy].length : 0;
  };
  advance_copy();
  // A patched block's header: L, kind, two CRCs, then LB and CB.
  for (std::size_t at = 0; at + kDiffPatchedHeaderSize <= c.bytes.size();) {
    const std::uint8_t* h = c.bytes.data() + at;
    const std::size_t lb = LoadU32(h + kDiffLiteralCountOffset), cb = LoadU32(h + kDiffRecordBytesOffset);
    at += kDiffPatchedHeaderSize;
    for (std::size_t i = 0; i < lb && lit < uncovered.size(); ++i) prices.literal[uncovered[lit++]] = byte_bits[at + i];
    at += lb;
    for (std::size_t r = 0; r + kDiffRecordSize <= cb; r += kDiffRecordSize) {
      const std::size_t length = c.bytes[at + r] | std::size_t{c.bytes[at + r + 1]} << 8;
      if (length == 0 || copy >= copies.size()) continue;
      float bits = 0;
      for (std::size_t k = 0; k < kDiffRecordSize; ++k) bits += byte_bits[at + r + k];
      prices.record[copy] += bits;
      left -= std::min(left, length);
      if (left == 0) {
        ++copy;
        advance_copy();
      }
    }
    at += cb;
  }
  return prices;
}

// Copy by copy: each copy is taken when the literals it replaces cost more
// than its record.  Literals are priced by the real coding of `best` where it
// sends them, else by that of `sparse` (a candidate that sends only the
// longest copies, so that the shorter ones' bytes appear there as literals);
// records by their coding in `best`, or their average there.  Later rounds
// price records by the coding of the round before.  A round's result
// replaces the current one only when it codes clearly smaller.
Candidate PriceCopies(std::span<const std::uint8_t> old_bytes, std::size_t cursor, std::size_t stretch_start,
                      std::span<const std::uint8_t> block, const std::vector<Copy>& copies, const Candidate& best,
                      const Candidate& sparse) {
  // A record's bits when the block has none to learn from: ten bytes, the
  // high ones mostly zero.
  constexpr float kRecordBitsGuess = 56;
  // Only the copies the sparsest candidate leaves out are ever weighed.  When
  // it keeps them all (a few long copies after a few small edits), there is
  // nothing to weigh: the codings and the per-byte prices below would cost
  // megabytes of zeroed memory per block for nothing.
  if (std::all_of(sparse.keep.begin(), sparse.keep.end(), [](bool kept) { return kept; })) return best;
  std::vector<float> bits;
  Candidate current = best;
  CodedSize(current.bytes, &bits);
  Prices prices = PriceCandidate(current, copies, block.size(), bits);
  float record_sum = 0;
  std::size_t record_count = 0;
  for (std::size_t k = 0; k < copies.size(); ++k) {
    if (!current.keep[k]) continue;
    record_sum += prices.record[k];
    ++record_count;
  }
  const float record_price = record_count ? record_sum / static_cast<float>(record_count) : kRecordBitsGuess;
  std::vector<float> sparse_bits;
  CodedSize(sparse.bytes, &sparse_bits);
  const Prices sparse_prices = PriceCandidate(sparse, copies, block.size(), sparse_bits);
  std::vector<float> literal_price(copies.size(), 0);
  for (std::size_t k = 0; k < copies.size(); ++k) {
    const auto& from = current.keep[k] ? sparse_prices.literal : prices.literal;
    for (std::size_t b = 0; b < copies[k].length; ++b) literal_price[k] += from[copies[k].new_pos + b];
  }
  // Rounds: first only taking copies the threshold left out, then also
  // leaving out copies it took, then the same priced anew.
  for (int round = 0; round < 3; ++round) {
    std::vector<bool> keep = current.keep;
    // In a block cut into parts, a copy that reaches back before old bytes
    // an earlier copy used, or beyond where a later one starts, would leave
    // no place to cut between them: the parts would merge and every record
    // in them grow.  Such copies are not priced on their own.
    std::vector<std::size_t> reached(copies.size() + 1, 0), lowest(copies.size() + 1, SIZE_MAX);
    for (std::size_t k = 0; k < copies.size(); ++k)
      reached[k + 1] = keep[k] ? std::max(reached[k], copies[k].old_pos + copies[k].length) : reached[k];
    for (std::size_t k = copies.size(); k-- > 0;)
      lowest[k] = keep[k] ? std::min(lowest[k + 1], copies[k].old_pos) : lowest[k + 1];
    bool changed = false;
    for (std::size_t k = 0; k < copies.size(); ++k) {
      if (sparse.keep[k] || (round == 0 && keep[k])) continue;
      const bool in_order = copies[k].old_pos >= reached[k] && copies[k].old_pos + copies[k].length <= lowest[k + 1];
      if (!keep[k] && (current.split != 0 || current.cut_runs) && !in_order) continue;
      const float record = prices.record[k] == 0 ? record_price : prices.record[k];
      const bool take = literal_price[k] > record;
      changed |= take != keep[k];
      keep[k] = take;
    }
    if (!changed) continue;
    // A copy from elsewhere may leave no place to cut the block into parts:
    // both forms are tried.
    Candidate next;
    for (const std::size_t split : {std::size_t{0}, kSplit}) {
      Candidate form = PatchedBlock(old_bytes, cursor, stretch_start, block, copies, keep, split, current.cut_runs);
      form.split = split;
      form.cut_runs = current.cut_runs;
      std::vector<float> form_bits;
      form.cost = CodedSize(form.bytes, &form_bits);
      if (next.bytes.empty() || form.cost < next.cost) {
        next = std::move(form);
        bits = std::move(form_bits);
      }
    }
    next.keep = std::move(keep);
    // What the records it took really cost, for the next round, whether or
    // not it is kept.
    const Prices learned = PriceCandidate(next, copies, block.size(), bits);
    for (std::size_t k = 0; k < copies.size(); ++k)
      if (next.keep[k]) prices.record[k] = learned.record[k];
    // These sizes come from a quicker coding than the final one: a gain
    // within its error is no gain.
    if (next.cost + current.cost / 1024 >= current.cost) continue;
    current = std::move(next);
  }
  return current;
}

// Runs fn(i) for i in [0, n) on up to `threads` threads.
template <typename Fn>
void ParallelFor(std::size_t n, unsigned threads, Fn fn) {
  if (threads <= 1 || n <= 1) {
    for (std::size_t i = 0; i < n; ++i) fn(i);
    return;
  }
  std::vector<std::thread> workers;
  const std::size_t count = std::min<std::size_t>(threads, n);
  for (std::size_t t = 0; t < count; ++t) {
    workers.emplace_back([&, t] {
      for (std::size_t i = t; i < n; i += count) fn(i);
    });
  }
  for (auto& w : workers) w.join();
}

void AppendSkip(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> old_bytes, std::size_t from,
                std::size_t to) {
  while (from < to) {
    const std::size_t n = std::min(kMaxBlock, to - from);
    AppendPatchedBlockHeader(out, static_cast<std::int32_t>(n), 0, Crc32(old_bytes.data() + from, n), 0, 0);
    from += n;
  }
}

}  // namespace

DiffWriterOptions DiffWriterOptionsForEffort(int effort) {
  DiffWriterOptions options;
  if (effort <= 0) return options;
  options.threads = 2;
  if (effort == 1) {
    options.min_match_trials = {12, 16, 24, 32, 48};
  } else {
    options.min_match_trials = {8, 10, 12, 14, 16, 20, 24, 32, 40, 48, 64};
    options.max_chain = 64;
  }
  return options;
}

namespace {

class MemorySource final : public NewBytesSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::size_t Size() const override { return bytes_.size(); }
  std::span<const std::uint8_t> Window(std::size_t start, std::size_t length) override {
    return bytes_.subspan(start, length);
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

}  // namespace

std::vector<std::uint8_t> MakeDifferences(std::span<const std::uint8_t> old_bytes,
                                          std::span<const std::uint8_t> new_bytes,
                                          const DiffWriterOptions& options) {
  MemorySource source(new_bytes);
  return MakeDifferences(old_bytes, source, options);
}

std::vector<std::uint8_t> MakeDifferences(std::span<const std::uint8_t> old_bytes, NewBytesSource& new_bytes,
                                          const DiffWriterOptions& options, const DiffProgress& progress) {
  if (options.block_size < 1 || options.block_size > kMaxBlock) {
    throw std::invalid_argument("difference block size out of range");
  }
  if (options.min_match < 1) throw std::invalid_argument("minimum match length out of range");
  for (std::size_t t : options.min_match_trials)
    if (t < 1) throw std::invalid_argument("minimum match length out of range");
  const bool trials = !options.min_match_trials.empty();
  const std::size_t min_match =
      trials ? *std::min_element(options.min_match_trials.begin(), options.min_match_trials.end()) : options.min_match;
  const std::vector<std::size_t> thresholds = trials ? options.min_match_trials : std::vector{options.min_match};

  std::vector<std::uint8_t> out;
  const AnchorIndex old_index(old_bytes, kOldStride);
  // Whether the matcher guards the old bytes ahead of a block's copies.
  const bool text = LooksLikeText(old_bytes);
  std::size_t cursor = 0;
  // Old position minus new position of the last copy, in whole-file terms.
  std::int64_t drift = 0;

  for (std::size_t start = 0; start < new_bytes.Size();) {
    // A short rest joins the last block, so that the tail of the file is not
    // left without old bytes.  Otherwise the block is matched up to twice
    // its planned size and cut where that does not part content from the
    // old bytes it comes from.
    const std::size_t rest = new_bytes.Size() - start;
    const std::size_t planned = options.block_size;
    const bool last = rest <= std::min(kMaxBlock, planned + planned / 2);
    auto block = new_bytes.Window(start, last ? rest : std::min({kMaxBlock, rest, 2 * planned}));
    const std::size_t old_start = ChooseOldStart(old_index, block.first(std::min(block.size(), planned)), cursor,
                                                 static_cast<std::int64_t>(start) + drift);
    const std::size_t reach = std::max<std::size_t>(4 * planned, 1 << 16);
    const auto stretch = old_bytes.subspan(old_start, std::min({kMaxBlock, reach, old_bytes.size() - old_start}));
    const std::int64_t local_drift = drift + static_cast<std::int64_t>(start) - static_cast<std::int64_t>(old_start);
    // The last block has no block after it to keep old bytes for.
    std::vector<Copy> copies = MatchBlock(stretch, block, local_drift, std::min(block.size(), planned), min_match, options.max_chain,
                                         text && !last);
    DropStrayCopies(copies);
    if (!last) {
      // Cut before the first copy after the planned size that does not come
      // from behind the old bytes used so far: what comes from behind them
      // would be lost to the next block.
      std::size_t frontier = 0, cut = block.size();
      for (const Copy& c : copies) {
        if (c.new_pos >= planned && c.old_pos + kNearDrift >= frontier) {
          cut = c.new_pos;
          break;
        }
        frontier = std::max(frontier, c.old_pos + c.length);
      }
      block = block.first(cut);
      std::erase_if(copies, [&](const Copy& c) { return c.new_pos >= cut; });
    }
    if (!copies.empty() && start + block.size() < new_bytes.Size()) {
      const std::size_t last_end = copies.back().new_pos + copies.back().length;
      if (block.size() - last_end >= kTrailingCut) block = block.first(last_end);
    }
    // Only for pricing: without trials every copy found is sent, and the
    // thresholds alone are the writer without its second look.
    if (trials && options.price_copies)
      FillGaps(stretch, block, copies, text ? kGapMatchText : kGapMatchBinary, options.max_chain);

    // Candidates: for each threshold the block whole, and with trials also
    // cut into parts.
    const std::size_t forms = trials ? 2 : 1;
    std::vector<Candidate> candidates(thresholds.size() * forms);
    ParallelFor(candidates.size(), options.threads, [&](std::size_t i) {
      const std::size_t split = i % forms == 0 ? 0 : kSplit;
      std::vector<bool> keep(copies.size());
      for (std::size_t k = 0; k < copies.size(); ++k) keep[k] = copies[k].length >= thresholds[i / forms];
      candidates[i] = PatchedBlock(old_bytes, cursor, old_start, block, copies, keep, split, false);
      candidates[i].keep = std::move(keep);
      candidates[i].split = split;
      candidates[i].cost = trials ? CodedSize(candidates[i].bytes) : candidates[i].bytes.size();
    });
    std::size_t best = 0;
    for (std::size_t i = 1; i < candidates.size(); ++i)
      if (candidates[i].cost < candidates[best].cost) best = i;
    if (trials && !copies.empty()) {
      // The winner again with its long runs of equal offsets in parts of
      // their own.
      Candidate runs = PatchedBlock(old_bytes, cursor, old_start, block, copies, candidates[best].keep,
                                    candidates[best].split, true);
      if (runs.bytes != candidates[best].bytes) {
        runs.cost = CodedSize(runs.bytes);
        if (runs.cost < candidates[best].cost) {
          runs.keep = candidates[best].keep;
          runs.split = candidates[best].split;
          runs.cut_runs = true;
          candidates[best] = std::move(runs);
        }
      }
    }
    if (trials && options.price_copies && !copies.empty()) {
      // The candidate of the highest threshold in the best one's form.
      std::size_t sparse = best % forms;
      for (std::size_t i = sparse; i < candidates.size(); i += forms)
        if (thresholds[i / forms] > thresholds[sparse / forms]) sparse = i;
      candidates[best] =
          PriceCopies(old_bytes, cursor, old_start, block, copies, candidates[best], candidates[sparse]);
    }
    const Candidate& chosen = candidates[best];
    std::vector<std::uint8_t> raw;
    AppendRawBlock(raw, 0, block);
    // -lh5- spends at least a bit on every 256 bytes: a patched block below
    // that is sure to win without coding the raw one.
    const bool raw_loses = trials && !copies.empty() && chosen.cost < block.size() / 2048;
    const std::size_t raw_cost = raw_loses ? SIZE_MAX : trials ? CodedSize(raw) : raw.size();
    if (copies.empty() || raw_cost <= chosen.cost) {
      // Sent whole; the old bytes stay for the blocks after it.
      out.insert(out.end(), raw.begin(), raw.end());
    } else {
      AppendSkip(out, old_bytes, cursor, chosen.old_begin);
      out.insert(out.end(), chosen.bytes.begin(), chosen.bytes.end());
      // The drift of the last kept copy.
      for (auto it = copies.rbegin(); it != copies.rend(); ++it) {
        if (!chosen.keep[static_cast<std::size_t>(copies.rend() - it - 1)]) continue;
        drift = static_cast<std::int64_t>(old_start + it->old_pos) - static_cast<std::int64_t>(start + it->new_pos);
        break;
      }
      cursor = chosen.old_begin + chosen.old_length;
    }
    start += block.size();
    if (progress) progress(start, new_bytes.Size());
  }

  // Old bytes no block used are consumed too, so the old file is read to its
  // end: blocks without records, then the end block names the last of them.
  while (old_bytes.size() - cursor > kMaxBlock) {
    AppendSkip(out, old_bytes, cursor, cursor + kMaxBlock);
    cursor += kMaxBlock;
  }
  AppendEndBlock(out, static_cast<std::int32_t>(old_bytes.size() - cursor));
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
