#include "authoring/diff_writer.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "authoring/lh5_encoder.h"
#include "codecs/crc32.h"
#include "codecs/diff_apply.h"
#include "codecs/update_file_format.h"
#include "platform/stream.h"

namespace rivelo {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t kMiB = 1 << 20;

Bytes RandomBytes(std::size_t n, std::mt19937& rng) {
  Bytes v(n);
  for (auto& b : v) b = static_cast<std::uint8_t>(rng());
  return v;
}

// Words from a small vocabulary: text with many repeats, the hard case for a
// matcher that must not wander off to a far copy of the same words.
Bytes Text(std::size_t n, std::mt19937& rng) {
  static const char* const kWords[] = {"the ", "update ", "file ", "of ", "block ", "and ", "copy ", "\r\n",
                                       "old ", "new ", "record ", "stream "};
  Bytes v;
  while (v.size() < n) {
    const std::string w = kWords[rng() % std::size(kWords)];
    v.insert(v.end(), w.begin(), w.end());
  }
  v.resize(n);
  return v;
}

// Binary with structure: little-endian counters and small deltas, as in
// tables of code or data.
Bytes Structured(std::size_t n, std::mt19937& rng) {
  Bytes v(n);
  std::uint32_t value = 0;
  for (std::size_t i = 0; i + 4 <= n; i += 4) {
    value += rng() % 64;
    for (int k = 0; k < 4; ++k) v[i + k] = static_cast<std::uint8_t>(value >> (8 * k));
  }
  return v;
}

// `count` small insertions, deletions and overwrites (1..64 bytes) at random
// places.
Bytes Edit(Bytes v, int count, std::mt19937& rng) {
  for (int i = 0; i < count && !v.empty(); ++i) {
    const std::size_t at = rng() % v.size();
    const std::size_t len = 1 + rng() % 64;
    switch (rng() % 3) {
      case 0: {
        const Bytes fresh = RandomBytes(len, rng);
        v.insert(v.begin() + static_cast<std::ptrdiff_t>(at), fresh.begin(), fresh.end());
        break;
      }
      case 1:
        v.erase(v.begin() + static_cast<std::ptrdiff_t>(at),
                v.begin() + static_cast<std::ptrdiff_t>(std::min(v.size(), at + len)));
        break;
      default:
        for (std::size_t k = at; k < std::min(v.size(), at + len); ++k) v[k] = static_cast<std::uint8_t>(rng());
    }
  }
  return v;
}

// Applies `diff` to `old_bytes`; checks the result and that the whole old file
// was consumed.
void ExpectRebuilds(const Bytes& diff, const Bytes& old_bytes, const Bytes& new_bytes) {
  MemoryStream diff_stream(diff);
  MemoryStream old_file(old_bytes);
  MemoryStream new_file;
  ApplyDifferences(diff_stream, old_file, new_file, {});
  ASSERT_EQ(new_file.Bytes().size(), new_bytes.size());
  EXPECT_TRUE(new_file.Bytes() == new_bytes);
  EXPECT_EQ(old_file.Position(), old_file.Size());
  EXPECT_EQ(diff_stream.Position(), diff_stream.Size());
}

// A patched block of a stream as its fields place it.
struct PatchedFields {
  std::size_t literals_at, literal_count, records_at, record_bytes;
};

std::vector<PatchedFields> PatchedBlocks(const Bytes& diff) {
  auto u32 = [&](std::size_t at) { return LoadU32(diff.data() + at); };
  std::vector<PatchedFields> blocks;
  for (std::size_t at = 0; at + kDiffRawHeaderSize <= diff.size();) {
    if (diff[at + kDiffKindOffset] == kDiffRawBlock) {
      at += kDiffRawHeaderSize + u32(at + kDiffRawCountOffset);
      continue;
    }
    const std::size_t literals = u32(at + kDiffLiteralCountOffset), record_bytes = u32(at + kDiffRecordBytesOffset);
    blocks.push_back({at + kDiffPatchedHeaderSize, literals, at + kDiffPatchedHeaderSize + literals, record_bytes});
    at += kDiffPatchedHeaderSize + literals + record_bytes;
  }
  return blocks;
}

TEST(DiffWriter, EmittersWriteTheWorkedExample) {
  const Bytes literals = {'x', 'y', 'z'};
  const std::vector<DiffCopyRecord> records = {{2, 1, 1}, {4, 3, 5}, {0, 1, 10}};
  Bytes out;
  AppendPatchedBlock(out, 6, Crc32("ABxyCDEFz", 9), Crc32("ABCDEF", 6), literals, records);
  AppendEndBlock(out);
  const Bytes expected = {0x06, 0x00, 0x00, 0x00, 0x01, 0x46, 0xD6, 0x75, 0xDC, 0x69, 0xFE, 0x76, 0xBB,
                          0x03, 0x00, 0x00, 0x00, 0x1E, 0x00, 0x00, 0x00, 0x78, 0x79, 0x7A, 0x02, 0x00,
                          0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x04, 0x00, 0x03, 0x00, 0x00,
                          0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x0A, 0x00,
                          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(out, expected);
}

// The layout constants that block walkers use must name the fields the
// emitters write.
TEST(DiffWriter, LayoutConstantsNameTheEmittedFields) {
  Bytes patched;
  AppendPatchedBlockHeader(patched, 6, 0x11111111, 0x22222222, 0x0303, 0x0404);
  ASSERT_EQ(patched.size(), kDiffPatchedHeaderSize);
  EXPECT_EQ(patched[kDiffKindOffset], kDiffPatchedBlock);
  EXPECT_EQ(patched[kDiffLiteralCountOffset], 0x03);
  EXPECT_EQ(patched[kDiffLiteralCountOffset + 1], 0x03);
  EXPECT_EQ(patched[kDiffRecordBytesOffset], 0x04);
  EXPECT_EQ(patched[kDiffRecordBytesOffset + 1], 0x04);

  const Bytes data = {'a', 'b'};
  Bytes raw;
  AppendRawBlock(raw, 7, data);
  ASSERT_EQ(raw.size(), kDiffRawHeaderSize + data.size());
  EXPECT_EQ(raw[kDiffKindOffset], kDiffRawBlock);
  EXPECT_EQ(raw[kDiffRawCountOffset], data.size());
  EXPECT_EQ(raw[kDiffRawHeaderSize], 'a');
}

TEST(DiffWriter, RejectsBlockSizesOutsideTheFormat) {
  const Bytes some(10, 1);
  for (std::size_t size : {std::size_t{0}, std::size_t{kDiffMaxBlock} + 1}) {
    DiffWriterOptions options;
    options.block_size = size;
    EXPECT_THROW(MakeDifferences(some, some, options), std::invalid_argument);
  }
}

TEST(DiffWriter, RoundTripsPairsOfManyShapesAndSizes) {
  std::mt19937 rng(7);
  struct Pair {
    std::string name;
    Bytes old_bytes;
    Bytes new_bytes;
  };
  std::vector<Pair> pairs;
  pairs.push_back({"both empty", {}, {}});
  pairs.push_back({"old empty", {}, RandomBytes(5000, rng)});
  pairs.push_back({"new empty", RandomBytes(5000, rng), {}});
  pairs.push_back({"one byte each", {1}, {2}});
  for (std::size_t size : {std::size_t{kDiffMaxBlock} - 1, std::size_t{kDiffMaxBlock},
                           std::size_t{kDiffMaxBlock} + 1, 2 * std::size_t{kDiffMaxBlock} + 3}) {
    const Bytes r = RandomBytes(size, rng);
    pairs.push_back({"random identical " + std::to_string(size), r, r});
    pairs.push_back({"random edited " + std::to_string(size), r, Edit(r, 40, rng)});
  }
  {
    const Bytes t = Text(700000, rng);
    pairs.push_back({"text edited", t, Edit(t, 60, rng)});
    const Bytes s = Structured(900000, rng);
    pairs.push_back({"structured edited", s, Edit(s, 60, rng)});
    pairs.push_back({"unrelated", RandomBytes(300000, rng), RandomBytes(200000, rng)});
  }
  {
    Bytes old_bytes = RandomBytes(5 * kMiB, rng);
    Bytes longer = old_bytes;
    const Bytes fresh = RandomBytes(kMiB, rng);
    longer.insert(longer.begin() + 1234567, fresh.begin(), fresh.end());
    pairs.push_back({"1 MiB inserted", old_bytes, longer});
    Bytes shorter = old_bytes;
    shorter.erase(shorter.begin() + 2000000, shorter.begin() + 2000000 + 700000);
    pairs.push_back({"700 KB deleted", old_bytes, shorter});
    pairs.push_back({"old truncated", old_bytes, Bytes(old_bytes.begin(), old_bytes.begin() + 3 * kMiB + 5)});
    Bytes extended = old_bytes;
    extended.insert(extended.end(), fresh.begin(), fresh.end());
    extended.insert(extended.end(), fresh.begin(), fresh.end());
    pairs.push_back({"old extended", old_bytes, extended});
  }

  for (const Pair& p : pairs) {
    for (std::size_t block_size : {std::size_t{1} << 20, std::size_t{kDiffMaxBlock}, std::size_t{4096}}) {
      SCOPED_TRACE(p.name + ", block size " + std::to_string(block_size));
      DiffWriterOptions options;
      options.block_size = block_size;
      ExpectRebuilds(MakeDifferences(p.old_bytes, p.new_bytes, options), p.old_bytes, p.new_bytes);
    }
    // The levels of effort, whose trials may cut blocks into parts.
    if (p.new_bytes.size() <= kMiB) {
      for (int effort : {1, 2}) {
        SCOPED_TRACE(p.name + ", effort " + std::to_string(effort));
        ExpectRebuilds(MakeDifferences(p.old_bytes, p.new_bytes, DiffWriterOptionsForEffort(effort)), p.old_bytes,
                       p.new_bytes);
      }
    }
  }
}

TEST(DiffWriter, TinyBlocksStillRoundTrip) {
  std::mt19937 rng(11);
  const Bytes t = Text(20000, rng);
  const Bytes edited = Edit(t, 30, rng);
  for (std::size_t block_size : {1u, 7u, 100u}) {
    DiffWriterOptions options;
    options.block_size = block_size;
    ExpectRebuilds(MakeDifferences(t, edited, options), t, edited);
  }
}

// What the writer is for: after small edits, and after insertions and
// deletions that shift everything behind them, the stream is mostly copy
// records, far smaller than the new file.
TEST(DiffWriter, SmallEditsGiveASmallStream) {
  std::mt19937 rng(3);
  const Bytes old_bytes = RandomBytes(12 * kMiB, rng);
  const Bytes new_bytes = Edit(old_bytes, 300, rng);
  const Bytes diff = MakeDifferences(old_bytes, new_bytes);
  // 300 edits of at most 64 bytes plus a few records each.
  EXPECT_LT(diff.size(), 80000u);
  ExpectRebuilds(diff, old_bytes, new_bytes);

  // A large insertion costs about its own size, not the rest of the file.
  Bytes inserted = old_bytes;
  const Bytes fresh = RandomBytes(kMiB, rng);
  inserted.insert(inserted.begin() + 5 * kMiB + 77, fresh.begin(), fresh.end());
  const Bytes diff2 = MakeDifferences(old_bytes, inserted);
  EXPECT_LT(diff2.size(), kMiB + 100000);
  ExpectRebuilds(diff2, old_bytes, inserted);
}

// Alignment after shifts larger than an old block: the rest of the file must
// still be found, whatever the effort.
TEST(DiffWriter, LargeDeletionsInsertionsAndMovesStaySmall) {
  std::mt19937 rng(5);
  const Bytes old_bytes = RandomBytes(9 * kMiB, rng);
  const Bytes fresh = RandomBytes(3 * kMiB, rng);
  auto at = [&](std::size_t offset) { return old_bytes.begin() + static_cast<std::ptrdiff_t>(offset); };
  struct Case {
    std::string name;
    Bytes new_bytes;
    std::size_t fresh_bytes;  // bytes of the new file found nowhere in the old one
  };
  std::vector<Case> cases;
  {
    Bytes v(old_bytes.begin(), at(2 * kMiB));
    v.insert(v.end(), at(5 * kMiB + 17), old_bytes.end());
    cases.push_back({"3 MiB deleted", v, 0});
  }
  {
    Bytes v(old_bytes.begin(), at(2 * kMiB + 5));
    v.insert(v.end(), fresh.begin(), fresh.end());
    v.insert(v.end(), at(2 * kMiB + 5), old_bytes.end());
    cases.push_back({"3 MiB inserted", v, fresh.size()});
  }
  {
    // Moves within the reach of one old block: 600 KB moved 1 MB towards
    // the start, and two neighbours of 700 and 800 KB swapped.
    Bytes v(old_bytes.begin(), at(200000));
    v.insert(v.end(), at(1200000), at(1800000));
    v.insert(v.end(), at(200000), at(1200000));
    v.insert(v.end(), at(1800000), at(5000000));
    v.insert(v.end(), at(5700000), at(6500000));
    v.insert(v.end(), at(5000000), at(5700000));
    v.insert(v.end(), at(6500000), old_bytes.end());
    cases.push_back({"blocks moved", v, 0});
  }
  for (const Case& c : cases) {
    for (int effort : {1}) {
      SCOPED_TRACE(c.name + ", effort " + std::to_string(effort));
      const Bytes diff = MakeDifferences(old_bytes, c.new_bytes, DiffWriterOptionsForEffort(effort));
      EXPECT_LT(diff.size(), c.fresh_bytes + 20000);
      ExpectRebuilds(diff, old_bytes, c.new_bytes);
    }
  }
}

// Whatever the content, k small changes give O(k) records: the few-changes
// property over data that once made the writer lose its alignment (zero runs,
// exact repeats further apart than an old block, near-repeats, short
// periods, sparse data).  Each file is edited by a few flipped bytes, and by a
// few short insertions and deletions.
TEST(DiffWriter, FewChangesGiveFewRecordsWhateverTheContent) {
  std::mt19937 rng(20);
  constexpr std::size_t kSize = 7 * kMiB;
  auto repeat = [](const Bytes& unit, std::size_t n) {
    Bytes v;
    while (v.size() < n) v.insert(v.end(), unit.begin(), unit.end());
    v.resize(n);
    return v;
  };
  struct Kind {
    std::string name;
    Bytes bytes;
  };
  std::vector<Kind> kinds;
  kinds.push_back({"random", RandomBytes(kSize, rng)});
  {
    Bytes v;
    while (v.size() < kSize) {
      const Bytes some = RandomBytes(1 + rng() % 65536, rng);
      v.insert(v.end(), some.begin(), some.end());
      v.insert(v.end(), 1 + rng() % 262144, 0);
    }
    v.resize(kSize);
    kinds.push_back({"zero runs", v});
  }
  kinds.push_back({"all zeros", Bytes(kSize, 0)});
  kinds.push_back({"exact repeats 3 MiB apart", repeat(RandomBytes(3 * kMiB, rng), kSize)});
  kinds.push_back({"exact repeats 700 KB apart", repeat(RandomBytes(700000, rng), kSize)});
  {
    const Bytes base = RandomBytes(kMiB, rng);
    Bytes v;
    while (v.size() < kSize) {
      Bytes copy = base;
      for (int i = 0; i < 1000; ++i) copy[rng() % copy.size()] = static_cast<std::uint8_t>(rng());
      v.insert(v.end(), copy.begin(), copy.end());
    }
    v.resize(kSize);
    kinds.push_back({"near repeats", v});
  }
  kinds.push_back({"period of 100", repeat(RandomBytes(100, rng), kSize)});
  {
    Bytes v(kSize, 0);
    for (int i = 0; i < 2000; ++i) {
      const std::size_t at = rng() % (kSize - 8);
      for (std::size_t k = 0; k < 8; ++k) v[at + k] = static_cast<std::uint8_t>(rng());
    }
    kinds.push_back({"sparse", v});
  }
  kinds.push_back({"text", Text(kSize, rng)});

  for (const Kind& kind : kinds) {
    for (int changes : {1, 7}) {
      Bytes flipped = kind.bytes;
      for (int i = 0; i < changes; ++i) flipped[rng() % flipped.size()] ^= 0xFF;
      const Bytes shifted = Edit(kind.bytes, changes, rng);
      for (const Bytes* new_bytes : std::initializer_list<const Bytes*>{&flipped, &shifted}) {
        SCOPED_TRACE(kind.name + ", " + std::to_string(changes) + (new_bytes == &flipped ? " flipped" : " edited"));
        for (int effort : {0, 1}) {
          SCOPED_TRACE("effort " + std::to_string(effort));
          const Bytes diff = MakeDifferences(kind.bytes, *new_bytes, DiffWriterOptionsForEffort(effort));
          // Per MiB a block header and the records of its long copies; per
          // change a few records and at most 64 literal bytes.
          EXPECT_LT(diff.size(), 400 * (kSize / kMiB) + 200u * changes);
          ExpectRebuilds(diff, kind.bytes, *new_bytes);
        }
      }
    }
  }
}

// Copies priced one by one against the thresholds alone (the writer before
// pricing), on a fixed pair made to tell them apart: text with short pieces
// moved about, one in five of them random bytes (dear as literals, worth a
// short copy) and the others text (almost free as literals, where the coder
// finds the words again).  What the update file holds is the -lh5- coding,
// so that is what is compared.
TEST(DiffWriter, PricedCopiesCodeSmallerThanThresholdsAlone) {
  std::mt19937 rng(25);
  Bytes old_bytes = Text(3 * kMiB, rng);
  std::vector<std::size_t> fresh_at;
  for (int i = 0; i < 3000; ++i) {
    const Bytes fresh = RandomBytes(40, rng);
    fresh_at.push_back(rng() % (old_bytes.size() - 64));
    std::copy(fresh.begin(), fresh.end(), old_bytes.begin() + static_cast<std::ptrdiff_t>(fresh_at.back()));
  }
  Bytes new_bytes = Edit(old_bytes, 2000, rng);
  for (int i = 0; i < 3000; ++i) {
    const std::size_t from = i % 5 == 0 ? fresh_at[rng() % fresh_at.size()] : rng() % (old_bytes.size() - 64);
    const std::size_t to = rng() % (new_bytes.size() - 64);
    const std::size_t length = 12 + rng() % 20;
    std::copy_n(old_bytes.begin() + static_cast<std::ptrdiff_t>(from), length,
                new_bytes.begin() + static_cast<std::ptrdiff_t>(to));
  }
  const Lh5EncoderOptions coder = Lh5EncoderOptionsForEffort(1);
  for (int effort : {1, 2}) {
    SCOPED_TRACE("effort " + std::to_string(effort));
    DiffWriterOptions options = DiffWriterOptionsForEffort(effort);
    const Bytes priced = MakeDifferences(old_bytes, new_bytes, options);
    options.price_copies = false;
    const Bytes thresholds = MakeDifferences(old_bytes, new_bytes, options);
    const std::size_t priced_size = Lh5Encode(priced, coder).size();
    const std::size_t thresholds_size = Lh5Encode(thresholds, coder).size();
    // Here the thresholds leave out short copies of random bytes (dear as
    // literals) among many of text: pricing takes them back.
    EXPECT_LT(priced_size, thresholds_size);
    ExpectRebuilds(priced, old_bytes, new_bytes);
  }
}

// Old bytes dropped or new ones inserted, each in one place, and then only
// overwrites: the copies on either side of that place each share one old
// position minus new position, so parts whose starts follow it send every
// record's new position as a repeat of its old one.  The records are counted
// in the stream itself.
TEST(DiffWriter, RecordsOfAnUnchangedAlignmentHaveEqualPositions) {
  std::mt19937 rng(31);
  const Bytes old_bytes = Structured(kMiB, rng);
  struct Case {
    std::string name;
    std::size_t at;
    std::size_t dropped;
    std::size_t inserted;
  };
  for (const Case& edit : {Case{"12 dropped at the front", 0, 12, 0}, Case{"5000 dropped at the front", 0, 5000, 0},
                           Case{"8 dropped inside", 300000, 8, 0}, Case{"8 inserted inside", 300000, 0, 8}}) {
    SCOPED_TRACE(edit.name);
    Bytes new_bytes = old_bytes;
    const auto where = new_bytes.begin() + static_cast<std::ptrdiff_t>(edit.at);
    new_bytes.erase(where, where + static_cast<std::ptrdiff_t>(edit.dropped));
    const Bytes fresh = RandomBytes(edit.inserted, rng);
    new_bytes.insert(new_bytes.begin() + static_cast<std::ptrdiff_t>(edit.at), fresh.begin(), fresh.end());
    for (std::size_t p = 150; p + 4 <= new_bytes.size(); p += 200 + rng() % 200)
      for (std::size_t k = 0; k < 4; ++k) new_bytes[p + k] = static_cast<std::uint8_t>(rng());
    const Bytes diff = MakeDifferences(old_bytes, new_bytes, DiffWriterOptionsForEffort(1));
    ExpectRebuilds(diff, old_bytes, new_bytes);
    std::size_t records = 0, equal = 0;
    for (const PatchedFields& block : PatchedBlocks(diff)) {
      for (std::size_t r = block.records_at; r + kDiffRecordSize <= block.records_at + block.record_bytes;
           r += kDiffRecordSize) {
        if (diff[r] == 0 && diff[r + 1] == 0) continue;  // the trailing literals' record
        ++records;
        equal += LoadU32(diff.data() + r + 2) == LoadU32(diff.data() + r + 6);
      }
    }
    EXPECT_GT(records, 2000u);
    EXPECT_EQ(equal, records);
  }
}

// Short pieces of the old block's own bytes from further on, pasted over an
// unchanged file: each lies too far ahead of the copies before it to be taken
// while the block is matched (a chance match there would make the old block
// swallow old bytes the next blocks need), but within the old bytes the block
// uses in the end.  Random bytes cost a byte each as literals, a copy a few:
// the pieces must come back as copies.
TEST(DiffWriter, ShortPiecesFromAheadInTheOldBlockBecomeCopies) {
  std::mt19937 rng(37);
  const Bytes old_bytes = RandomBytes(256 * 1024, rng);
  Bytes new_bytes = old_bytes;
  constexpr std::size_t kPieces = 50, kPiece = 40;
  for (std::size_t i = 0; i < kPieces; ++i) {
    const std::size_t to = 1000 + i * 4000, from = to + 20000 + rng() % 40000;  // ends inside the old file
    std::copy_n(old_bytes.begin() + static_cast<std::ptrdiff_t>(from), kPiece,
                new_bytes.begin() + static_cast<std::ptrdiff_t>(to));
  }
  const Bytes diff = MakeDifferences(old_bytes, new_bytes, DiffWriterOptionsForEffort(1));
  ExpectRebuilds(diff, old_bytes, new_bytes);
  std::size_t literals = 0;
  for (const PatchedFields& block : PatchedBlocks(diff)) literals += block.literal_count;
  EXPECT_LT(literals, kPieces * kPiece / 4);
}

}  // namespace
}  // namespace rivelo
