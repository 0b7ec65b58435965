/*
 * Applies hand-built difference streams to small old files in memory and checks what was written,
 * how far the old file was read and which error came back. The builders at the top put together
 * raw, patched and end blocks, well-formed by default, while the tests for bad input set single
 * fields themselves. Most cases go through Apply, which turns an exception into a value so that
 * the output left behind can be examined too. The rule behind the error tests is that a block is
 * written whole or not at all, and that earlier blocks stay written.
 */
#include "codecs/diff_apply.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "authoring/diff_writer.h"
#include "codecs/crc32.h"
#include "platform/errors.h"
#include "platform/stream.h"

namespace rivelo {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }
std::uint32_t CrcOf(std::string_view s) { return Crc32(s.data(), s.size()); }

// The 63-byte stream that turns "ABCDEF" into "ABxyCDEFz".
const Bytes kWorkedExample = {
    0x06, 0x00, 0x00, 0x00,                                      // L = 6
    0x01,                                                        // patched block
    0x46, 0xD6, 0x75, 0xDC,                                      // CRC-32("ABxyCDEFz")
    0x69, 0xFE, 0x76, 0xBB,                                      // CRC-32("ABCDEF")
    0x03, 0x00, 0x00, 0x00,                                      // LB = 3
    0x1E, 0x00, 0x00, 0x00,                                      // CB = 30
    0x78, 0x79, 0x7A,                                            // x y z
    0x02, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,  // AB -> 1..2
    0x04, 0x00, 0x03, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00,  // xy, then CDEF -> 5..8
    0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00,  // z, nothing copied
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,        // end block
};

// What one call left behind; error stays empty if nothing was thrown.
struct Outcome {
  std::string written;
  std::int64_t old_position = 0;
  std::optional<std::string> error;
};

Outcome Apply(const Bytes& diff_bytes, const Bytes& old_bytes, const ProgressCallback& progress = {}) {
  MemoryStream diff(diff_bytes);
  MemoryStream old_file(old_bytes);
  MemoryStream new_file;
  Outcome outcome;
  try {
    ApplyDifferences(diff, old_file, new_file, progress);
  } catch (const Error& e) {
    outcome.error = e.Message();
  }
  // Collected after success and failure alike, since the tests for rejected blocks need the output
  // written before the error. Only Error is caught above; another exception type would fail the
  // test.
  outcome.written.assign(new_file.Bytes().begin(), new_file.Bytes().end());
  outcome.old_position = old_file.Position();
  return outcome;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Replaces old_length bytes of the old file by data, with a matching CRC. Tests that need a wrong
// count or CRC call AppendRawBlockFields instead.
Bytes RawBlock(std::int32_t old_length, std::string_view data) {
  Bytes out;
  AppendRawBlock(out, old_length, B(data));
  return out;
}

// An end block carries an old length as well, and those bytes are still read from the old file
// before the call ends.
Bytes EndBlock(std::int32_t old_length = 0) {
  Bytes out;
  AppendEndBlock(out, old_length);
  return out;
}

// A patched block over `old_block` that rebuilds `rebuilt` (both CRCs right).
Bytes Patched(std::string_view old_block, std::string_view rebuilt, std::string_view literals,
              std::vector<DiffCopyRecord> records, std::string_view extra = {}) {
  Bytes out;
  // The CRC of the rebuilt block goes before that of the old one, in the order of the stream.
  // Swapping them would make valid blocks fail.
  AppendPatchedBlock(out, static_cast<std::int32_t>(old_block.size()), CrcOf(rebuilt), CrcOf(old_block),
                     B(literals), records, B(extra));
  return out;
}

// Positions count from 1. The first record copies AB to 1 and 2. The second starts at 5, so the
// gap at 3 and 4 takes the literals xy before CDEF is copied. The third copies nothing, but its
// position 10 opens a gap at 9, which takes the z.
TEST(ApplyDifferences, WorkedExample) {
  ASSERT_EQ(kWorkedExample.size(), 63u);
  const Outcome o = Apply(kWorkedExample, B("ABCDEF"));
  EXPECT_FALSE(o.error);
  EXPECT_EQ(o.written, "ABxyCDEFz");
  EXPECT_EQ(o.old_position, 6);
}

TEST(ApplyDifferences, WellFormedStreams) {
  struct Case {
    const char* name;
    std::string old_file;
    Bytes diff;
    std::string expected;
    std::int64_t old_position;
  };
  // Records are given as length, old position, new position. In "aaab", {1,1,1} and {1,1,2} copy
  // the same a twice and {2,1,3} adds ab. In "hi", the records copy nothing and only open gaps at
  // 1 and 2, one for each literal. A CB of 25 holds 25 / 10 = 2 whole records.
  const Case cases[] = {
      {"end block alone", "", EndBlock(), "", 0},
      {"end block consumes its old bytes", "abc", EndBlock(3), "", 3},
      {"nothing after the end block is read", "", Concat({EndBlock(), B("garbage")}), "", 0},
      {"patched block without records", "abcd", Concat({Patched("abcd", "", "", {}), EndBlock()}), "", 4},
      {"raw block discards its old bytes", "abcdef",
       Concat({RawBlock(2, "XY"), Patched("cdef", "ef", "", {{2, 3, 1}}), EndBlock()}), "XYef", 6},
      {"raw blocks with no old bytes append", "ab",
       Concat({Patched("ab", "ab", "", {{2, 1, 1}}), RawBlock(0, "cd"), RawBlock(0, "e"), EndBlock()}), "abcde",
       2},
      {"literals beyond the gaps are dropped", "ABCD",
       Concat({Patched("ABCD", "xABCD", "xyz", {{4, 1, 2}}), EndBlock()}), "xABCD", 4},
      {"CB of 25: two records, 5 bytes ignored", "ABCD",
       Concat({Patched("ABCD", "CDAB", "", {{2, 3, 1}, {2, 1, 3}}, "\x01\x02\x03\x04\x05"), EndBlock()}), "CDAB",
       4},
      {"records may copy one old byte many times", "ab",
       Concat({Patched("ab", "aaab", "", {{1, 1, 1}, {1, 1, 2}, {2, 1, 3}}), EndBlock()}), "aaab", 2},
      {"zero-length records and an empty old block", "",
       Concat({Patched("", "hi", "hi", {{0, 1, 2}, {0, 1, 3}}), EndBlock()}), "hi", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = Apply(c.diff, B(c.old_file));
    // The message is evaluated only when the check fails, that is when error holds a value;
    // otherwise the dereference would not be allowed.
    EXPECT_FALSE(o.error) << *o.error;
    EXPECT_EQ(o.written, c.expected);
    EXPECT_EQ(o.old_position, c.old_position);
  }
}

// Every rejected block must leave exactly the blocks before it written.
// The tally of a call is the CRC-32 and count of the old bytes read and of
// the bytes written, whatever kinds of block read or wrote them.
TEST(ApplyDifferences, TallyCoversTheOldBytesReadAndTheBytesWritten) {
  const std::string old_text = "abcdefghijklmnop";
  // The old bytes count as read even if they do not reach the output: the patched block reads all
  // of cdef but copies only ef, and the raw and end blocks skip theirs. The two blocks without old
  // bytes must leave that side of the tally unchanged.
  const Bytes diff = Concat({RawBlock(2, "XY"), Patched("cdef", "ef", "", {{2, 3, 1}}), RawBlock(0, "Z"),
                             Patched("", "", "", {}), EndBlock(3)});
  MemoryStream diff_stream(diff), old_file(B(old_text)), new_file;
  DiffWorkspace workspace;
  DiffTally tally;
  ApplyDifferences(diff_stream, old_file, new_file, {}, workspace, &tally);
  const std::string written(new_file.Bytes().begin(), new_file.Bytes().end());
  EXPECT_EQ(written, "XYefZ");
  EXPECT_EQ(tally.new_bytes, written.size());
  EXPECT_EQ(tally.new_crc, CrcOf(written));
  EXPECT_EQ(tally.old_bytes, 9u);  // 2 + 4 + 0 + 0 + 3
  EXPECT_EQ(tally.old_crc, CrcOf(old_text.substr(0, 9)));
}

TEST(ApplyDifferences, CrcMismatchesAndUnknownKindsRaiseCrcError) {
  // Goes before each bad block; it reads no old bytes, so the bad block still starts at the
  // beginning of the old file.
  const Bytes good = RawBlock(0, "ok");
  Bytes bad_raw_crc;
  AppendRawBlockFields(bad_raw_crc, 0, 3, CrcOf("abc") ^ 1, B("abc"));
  Bytes bad_new_crc;
  // The old CRC is right and only the top bit of the new one is flipped, so the block can be
  // refused only after it has been rebuilt.
  AppendPatchedBlock(bad_new_crc, 4, CrcOf("ABCD") ^ 0x80000000u, CrcOf("ABCD"), {}, std::vector<DiffCopyRecord>{{4, 1, 1}});
  Bytes unknown_kind = RawBlock(0, "zz");
  // The kind follows the four bytes of L. All other fields remain those of a valid raw block, so
  // the kind alone is wrong.
  unknown_kind[4] = 2;
  Bytes kind_ff = RawBlock(0, "zz");
  kind_ff[4] = 0xFF;

  struct Case {
    const char* name;
    std::string old_file;
    Bytes block;
  };
  const Case cases[] = {
      {"raw data does not match its CRC", "", bad_raw_crc},
      {"one old byte changed", "ABcD", Patched("ABCD", "ABCD", "", {{4, 1, 1}})},
      {"rebuilt block does not match its CRC", "ABCD", bad_new_crc},
      {"kind 2", "", unknown_kind},
      {"kind 255", "", kind_ff},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = Apply(Concat({good, c.block, EndBlock()}), B(c.old_file));
    // Stops here if there was no error, as the next line dereferences it.
    ASSERT_TRUE(o.error);
    EXPECT_EQ(*o.error, "CRC Error");
    EXPECT_EQ(o.written, "ok");
  }
}

TEST(ApplyDifferences, MalformedBlocksRaiseAndWriteNothingOfTheBlock) {
  constexpr std::int32_t kMax = kDiffMaxBlock;
  const std::string old_block = "ABCDEFGH";
  // Declares lb and cb without supplying the bytes, so a count out of range has to be refused from
  // the header itself. The old CRC is correct here and in the records helper, which rules it out
  // as the cause.
  auto header = [&](std::int32_t lb, std::int32_t cb) {
    Bytes out;
    AppendPatchedBlockHeader(out, 8, 0, CrcOf(old_block), lb, cb);
    return out;
  };
  auto records = [&](std::string_view literals, std::vector<DiffCopyRecord> recs) {
    Bytes out;
    AppendPatchedBlock(out, 8, 0, CrcOf(old_block), B(literals), recs);
    return out;
  };
  auto raw_count = [](std::int32_t n) {
    Bytes out;
    AppendRawBlockFields(out, 0, n, 0, {});
    return out;
  };
  auto old_length = [](std::int32_t l) {
    Bytes out;
    AppendEndBlock(out, l);
    return out;
  };
  // A rebuilt block one byte over the limit, with every literal its gap needs.
  Bytes too_long;
  // The record starts at kMax, so its gap uses all kMax - 1 literals, and the two copied bytes end
  // at kMax + 1. LB itself stays within the limit; only the sum of gap and copy exceeds it.
  AppendPatchedBlock(too_long, 8, 0, CrcOf(old_block), Bytes(kMax - 1, 'x'),
                     std::vector<DiffCopyRecord>{{2, 1, kMax}});
  const Bytes truncated_header = [&] {
    Bytes b = header(0, 0);
    // The header has 21 bytes; ten end one byte into the second CRC.
    b.resize(10);
    return b;
  }();
  const Bytes truncated_records = [&] {
    Bytes b = records("", {{8, 1, 1}});
    b.pop_back();
    return b;
  }();
  const Bytes truncated_raw = [&] {
    Bytes b = RawBlock(0, "abcdef");
    b.pop_back();
    return b;
  }();

  struct Case {
    const char* name;
    Bytes block;
  };
  // The old block has 8 bytes, so {2,8,1} would need a ninth. After {4,1,1} the next free position
  // is 5, and a NewPos of 3 would go back over written bytes. With "xy", {1,1,2} uses the x, and
  // {1,1,5} then needs two literals for 3 and 4 while only the y is left. A length of 0 does not
  // excuse an OldPos outside the block.
  const Case cases[] = {
      {"L negative", old_length(-1)},
      {"L over the limit", old_length(kMax + 1)},
      {"L beyond the end of the old file", old_length(9)},
      {"N negative", raw_count(-1)},
      {"N over the limit", raw_count(kMax + 1)},
      {"LB negative", header(-1, 0)},
      {"LB over the limit", header(kMax + 1, 0)},
      {"CB negative", header(0, -1)},
      {"CB over the limit", header(0, kMax + 1)},
      {"OldPos 0", records("", {{1, 0, 1}})},
      {"OldPos negative", records("", {{1, -5, 1}})},
      {"copy runs past the old block", records("", {{2, 8, 1}})},
      {"OldPos far beyond the old block", records("", {{0, 0x7FFFFFFF, 1}})},
      {"NewPos 0", records("", {{1, 1, 0}})},
      {"gap goes backwards", records("", {{4, 1, 1}, {1, 1, 3}})},
      {"gap needs more literals than remain", records("xy", {{1, 1, 2}, {1, 1, 5}})},
      {"NewPos far beyond the block", records("xy", {{0, 1, 0x7FFFFFFF}})},
      {"rebuilt block over the limit", too_long},
      {"stream ends inside the header", truncated_header},
      {"stream ends inside the records", truncated_records},
      {"stream ends inside raw data", truncated_raw},
      {"stream ends before the kind", Bytes{0, 0, 0, 0}},
      {"stream ends before the end block", Bytes{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No end block follows: a rejected block must stop the call by itself.
    const Outcome o = Apply(Concat({RawBlock(0, "ok"), c.block}), B(old_block));
    EXPECT_TRUE(o.error);
    EXPECT_EQ(o.written, "ok");
  }
}

// A stream with one patched block of 33 records after a raw block that
// consumes 50 old bytes; the patched block's old block is 100 bytes.
Bytes ProgressStream() {
  Bytes out = RawBlock(50, "r");
  std::vector<DiffCopyRecord> recs;
  // Each record copies the first old byte to the next position, so 33 records rebuild 33 zero
  // bytes without gaps or literals.
  for (int i = 0; i < 33; ++i) recs.push_back({1, 1, i + 1});
  const std::string old_block(100, '\0');
  AppendPatchedBlock(out, 100, Crc32(std::string(33, '\0').data(), 33), CrcOf(old_block), {}, recs);
  const Bytes end = EndBlock();
  out.insert(out.end(), end.begin(), end.end());
  return out;
}

TEST(ApplyDifferences, ProgressFormDependsOnOldFileSize) {
  struct Case {
    std::size_t old_size;
    std::vector<std::pair<std::int32_t, std::int32_t>> calls;
  };
  // Calls come at records 0, 16 and 32, which makes three for 33 records. Up to 4194305 old bytes
  // they report the record index and the record count. From 4194306 on they report the position in
  // the old file and its size; the position is 150 in all three, because the 50 bytes of the raw
  // block and the whole old block of 100 were read before the first record.
  const Case cases[] = {
      {4194305, {{0, 33}, {16, 33}, {32, 33}}},
      {4194306, {{150, 4194306}, {150, 4194306}, {150, 4194306}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.old_size);
    std::vector<std::pair<std::int32_t, std::int32_t>> calls;
    const Outcome o = Apply(ProgressStream(), Bytes(c.old_size, 0),
                            [&](std::int32_t cur, std::int32_t total) { calls.emplace_back(cur, total); });
    EXPECT_FALSE(o.error);
    EXPECT_EQ(o.written, "r" + std::string(33, '\0'));
    EXPECT_EQ(calls, c.calls);
  }
}

TEST(ApplyDifferences, NoProgressForRawBlocksOrBlocksWithoutRecords) {
  Bytes nine_bytes_no_record;
  // Both CRCs are 0, the CRC-32 of no bytes, which fits a block that reads and rebuilds nothing.
  // Nine bytes are one short of a record, so they are skipped and there is no record to report.
  AppendPatchedBlockHeader(nine_bytes_no_record, 0, 0, 0, 0, 9);
  nine_bytes_no_record.resize(nine_bytes_no_record.size() + 9, 0xEE);
  const Bytes diff = Concat({RawBlock(3, "raw"), Patched("aaa", "", "", {}), nine_bytes_no_record, EndBlock()});
  // Six bytes are exactly what the blocks consume, 3 and 3, while five million lie beyond the size
  // at which the progress form changes, so neither form may make a call.
  for (std::size_t old_size : {6u, 5000000u}) {
    int calls = 0;
    const Outcome o = Apply(diff, Bytes(old_size, 'a'), [&](std::int32_t, std::int32_t) { ++calls; });
    EXPECT_FALSE(o.error);
    EXPECT_EQ(o.written, "raw");
    EXPECT_EQ(calls, 0);
  }
}

}  // namespace
}  // namespace rivelo
