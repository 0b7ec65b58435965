/*
 * Builds update files in memory and checks them against fixed byte offsets, so that a change of
 * layout shows up even if writer and decoder agree with each other. The header is read directly,
 * while the records are checked after the payload has been decompressed. Further tests compare the
 * compressed size with that of the same payload coded without knowledge of its parts, and cover
 * the helpers that make damaged files on purpose.
 */
#include "authoring/update_file_writer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "authoring/diff_writer.h"
#include "codecs/crc32.h"
#include "codecs/lh5_decoder.h"
#include "platform/stream.h"

namespace rivelo {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads little-endian: 44 33 22 11 gives 0x11223344. Each byte is widened before its shift, so the
// top one cannot run into a sign bit. The caller must make sure that four bytes exist at that
// offset.
std::uint32_t U32At(const Bytes& b, std::size_t at) {
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
         std::uint32_t{b[at + 3]} << 24;
}

// The decoder starts at the stream's position, so the header has to be skipped first.
Bytes DecodePayload(const Bytes& file) {
  MemoryStream in(file);
  in.Seek(kPayloadOffset);
  MemoryStream out;
  Lh5Decode(in, out);
  return out.Bytes();
}

TEST(UpdateFileWriter, HeaderCrcAndPayload) {
  const Bytes diff = {9, 8, 7, 6, 5};
  const Bytes content = {'n', 'e', 'w'};
  const auto old_fp = TFileFingerprint::Make(0x11223344u, 10);
  const auto new_fp = TFileFingerprint::Make(0x55667788u, 3);
  // The four operations differ in what follows their record: a counted difference with a CRC, bare
  // content, nothing, and counted bytes without a CRC.
  UpdateFileWriter writer;
  writer.SetLabels("1.0", "1.1")
      .SetAllOrNothing(true)
      .AddDifference("dir\\a.dat", old_fp, new_fp, DosDateTime(2024, 5, 17, 13, 45, 30), diff)
      .AddContent("b.txt", {}, new_fp, 0, content)
      .AddDelete("c.bin", old_fp, {}, 0)
      .AddOther("d", {}, {}, 0, 9, Bytes{1, 2});
  const Bytes file = writer.Build();

  EXPECT_EQ(std::string(file.begin(), file.begin() + 15), "Rivelo-32  1.02");
  // A label is a length byte and room for 31 characters: the first takes offsets 15 to 46, the
  // second 47 to 78, and the flag follows at 79.
  EXPECT_EQ(file[15], 3);
  EXPECT_EQ(std::string(file.begin() + 16, file.begin() + 19), "1.0");
  EXPECT_EQ(file[47], 3);
  EXPECT_EQ(std::string(file.begin() + 48, file.begin() + 51), "1.1");
  EXPECT_EQ(file[79], 1);
  // The CRC covers everything behind its own field, including the original size at 84.
  EXPECT_EQ(U32At(file, 80), Crc32(file.data() + 84, file.size() - 84));

  const Bytes payload = DecodePayload(file);
  EXPECT_EQ(payload, writer.BuildPayload());
  EXPECT_EQ(U32At(file, 84), payload.size());
  // Four records of 285 bytes and 13, 3, 0 and 6 bytes of data make 1162. The fixed offsets below
  // rely on this size, so the test stops if it is wrong.
  ASSERT_EQ(payload.size(), 4 * 285 + (4 + 5 + 4) + 3 + 0 + (4 + 2));
  // First record: name, fingerprints, date, operation, then N, data, CRC.
  EXPECT_EQ(payload[0], 9);
  EXPECT_EQ(std::string(payload.begin() + 1, payload.begin() + 10), "dir\\a.dat");
  EXPECT_EQ(TFileFingerprint::FromBytes(payload.data() + 256), old_fp);
  EXPECT_EQ(TFileFingerprint::FromBytes(payload.data() + 268), new_fp);
  // The DOS format counts years from 1980 and seconds in twos, so 2024 becomes 44 and 30 seconds
  // become 15.
  EXPECT_EQ(U32At(payload, 280), (44u << 25 | 5u << 21 | 17u << 16 | 13u << 11 | 45u << 5 | 15u));
  EXPECT_EQ(payload[284], kOpUpdateByDifference);
  // N counts the five bytes of the difference and the four of its CRC. The next record therefore
  // starts at 285 + 4 + 9 = 298.
  EXPECT_EQ(U32At(payload, 285), 9u);
  EXPECT_EQ(Bytes(payload.begin() + 289, payload.begin() + 294), diff);
  EXPECT_EQ(U32At(payload, 294), Crc32(diff.data(), diff.size()));
  // Second record: its content follows at once.
  EXPECT_EQ(payload[298 + 284], kOpAddFile);
  EXPECT_EQ(Bytes(payload.begin() + 298 + 285, payload.begin() + 298 + 288), content);
}

// The writer tells the encoder where the payload's parts start (records,
// a difference stream's literals and copy records), so that each kind gets
// codes of its own: the file comes out smaller than the same payload coded
// without that, and decodes exactly, also when a stream cannot be followed.
TEST(UpdateFileWriter, CodesEachPartOfThePayloadOnItsOwn) {
  std::mt19937 rng(3);
  std::string text;
  static const char* const kWords[] = {"function ", "return ", "value", "(x) ", "{ ", "} ", ";\n", "this."};
  while (text.size() < 60000) text += kWords[rng() % 8];
  const Bytes old_bytes(text.begin(), text.end());
  Bytes new_bytes = old_bytes;
  // The changes replace bytes without moving any, at irregular gaps of 300 to 699 bytes, which
  // gives the difference many short literals between copies. The margin of 40 keeps the 12 writes
  // inside the buffer.
  for (std::size_t at = 500; at + 40 < new_bytes.size(); at += 300 + rng() % 400)
    for (std::size_t i = 0; i < 12; ++i) new_bytes[at + i] = static_cast<std::uint8_t>('A' + rng() % 26);
  const Bytes diff = MakeDifferences(old_bytes, new_bytes);
  // A patched block whose counts run past the stream's end.
  const Bytes broken = {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 9, 0, 0, 0, 'x'};

  const Lh5EncoderOptions options = Lh5EncoderOptionsForEffort(1);
  UpdateFileWriter writer;
  writer.SetEncoderOptions(options)
      .AddDifference("a.js", {}, {}, 0, diff)
      .AddContent("b.txt", {}, TFileFingerprint::Make(0, 3000), 0, Bytes(old_bytes.begin(), old_bytes.begin() + 3000))
      .AddDifference("c.js", {}, {}, 0, diff)
      .AddDifference("d.bin", {}, {}, 0, broken);
  const Bytes file = writer.Build();
  EXPECT_EQ(DecodePayload(file), writer.BuildPayload());
  // Both sides are bare compressed streams of the same payload with the same options: the offset
  // takes the header and the size field off the file.
  EXPECT_LT(file.size() - kCompressedPayloadOffset, Lh5Encode(writer.BuildPayload(), options).size());
}

TEST(UpdateFileWriter, DamageHelpers) {
  UpdateFileWriter writer;
  writer.AddDelete("x", {}, {}, 0).OverrideIdLabel("Rivelo-32  1.01").OverrideOriginalSize(-5);
  Bytes file = writer.Build();
  EXPECT_EQ(std::string(file.begin(), file.begin() + 15), "Rivelo-32  1.01");
  EXPECT_EQ(U32At(file, 84), static_cast<std::uint32_t>(-5));
  // The CRC is computed over the overridden size, so such a file fails because of the field that
  // was changed and not because of its CRC.
  EXPECT_EQ(U32At(file, 80), Crc32(file.data() + 84, file.size() - 84));

  const std::uint32_t crc = U32At(file, 80);
  FlipByte(file, 90);
  EXPECT_EQ(U32At(file, 80), crc);
  // The flip before this one left the stored CRC as it was; the last argument here asks for it to
  // be computed anew, which also covers the earlier change.
  FlipByte(file, 91, 0x01, true);
  EXPECT_EQ(U32At(file, 80), Crc32(file.data() + 84, file.size() - 84));
  EXPECT_EQ(Truncated(file, 20).size(), 20u);

  // One character more than the 31 a label field can hold is refused, not cut off.
  EXPECT_THROW(UpdateFileWriter().SetLabels(std::string(32, 'l'), "").Build(), std::invalid_argument);
}

}  // namespace
}  // namespace rivelo
