/*
 * Checks how the 84 bytes before an Update File's compressed data are read and verified, and how
 * one 285-byte entry record is parsed. The header tests build a file as a string, damage it at
 * fixed offsets, write it to a temporary folder and read it back through the real file system. One
 * helper turns the outcome into a message, so a test can compare the exact text the user would
 * see. The entry test needs no file: it fills a raw buffer by offset and parses that.
 */
#include "engine/update_file_header.h"

#include <gtest/gtest.h>

#include "codecs/crc32.h"
#include "codecs/update_file_format.h"
#include "engine/errors.h"
#include "platform/file_system.h"
#include "tests/support/temp_dir.h"

namespace rivelo {
namespace {

using testing::TempDir;
using testing::WriteFile;

// Puts the length in byte 0, the text after it and zeros in the rest. The text may have at most
// width - 1 characters; a longer one would make the field grow and shift everything behind it.
std::string ShortString(const std::string& text, std::size_t width) {
  std::string field(width, '\0');
  field[0] = static_cast<char>(text.size());
  field.replace(1, text.size(), text);
  return field;
}

// Shifts fix the byte order whatever the host's is: 5 becomes 05 00 00 00.
std::string Le32(std::uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

// A header followed by `after84` (OriginalSize and compressed bytes) with the
// CRC that covers them.
std::string MakeFile(const std::string& after84, std::string id = std::string(kIdLabel)) {
  // With a 15-byte id, OldLabel starts at 15, NewLabel at 47, the flag at 79, the CRC at 80 and
  // `after84` at 84. An id of another length would move them all.
  std::string f = id + ShortString("1.0", 32) + ShortString("2.0", 32) + std::string(1, '\1');
  f += Le32(Crc32(after84.data(), after84.size()));
  return f + after84;
}

struct Outcome {
  std::string message;  // empty: the checks pass
};

// The three calls share one stream, so their order matters: the header leaves it at the stored
// CRC, which must be read before the payload is checked. Only UpdateFileError becomes a message;
// another exception fails the test.
Outcome Check(FileSystem& fs, const std::string& path) {
  try {
    auto header = ReadUpdateFileHeader(fs, path);
    const auto stored = ReadPayloadCrc(*header.stream, path);
    CheckPayloadCrc(*header.stream, stored);
    // Checking the CRC reads the payload, yet the stream must stand at its start again for whoever
    // decodes it next.
    EXPECT_EQ(header.stream->Position(), kPayloadOffset);
    return {};
  } catch (const UpdateFileError& e) {
    return {e.Message()};
  }
}

TEST(UpdateFileHeader, FailureTable) {
  TempDir dir;
  FileSystem& fs = FileSystem::Default();
  const std::string path = dir / "p.upd";
  const std::string good = MakeFile(Le32(5) + "abcdefgh");
  const std::string reading = "Error reading the changes in file\r\n   " + path;
  auto label_message = [&](const std::string& found) {
    return "The file\r\n   " + path +
           "\r\nis not an Update File supported by this version of Rivelo.\r\nExpecting ID label \"Rivelo-32  1.02\" "
           "but found \"" + found + "\" instead.";
  };
  std::string changed_label = good;
  changed_label[20] ^= 0x20;  // inside OldLabel: not covered by the CRC
  std::string changed_flag = good;
  changed_flag[79] = 0;
  std::string changed_payload = good;
  // Offset 90 is the third data byte, after the four size bytes at 84 to 87: 'c' becomes 'b'.
  changed_payload[90] ^= 1;
  std::string changed_size = good;
  // The size turns from 5 to 4, which shows that the CRC covers this field too.
  changed_size[84] ^= 1;

  struct Case {
    const char* name;
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"ten bytes", good.substr(0, 10), reading},
      {"id label differs in case", MakeFile("", "rivelo-32  1.02"), label_message("rivelo-32  1.02")},
      {"one blank less", MakeFile("", "Rivelo-32 1.02X"), label_message("Rivelo-32 1.02X")},
      {"ends inside old label", good.substr(0, 30), reading},
      {"ends inside new label", good.substr(0, 60), reading},
      {"ends before the flag", good.substr(0, 79), reading},
      {"ends inside the crc", good.substr(0, 82), reading},
      {"changed payload byte", changed_payload, "Invalid changes. The Update File may be corrupt."},
      {"changed size byte", changed_size, "Invalid changes. The Update File may be corrupt."},
      {"changed label byte passes", changed_label, ""},
      {"changed flag passes", changed_flag, ""},
      {"84 bytes with crc 0", MakeFile(""), ""},
      {"intact", good, ""},
  };
  // Every case reuses one path because the expected messages contain it.
  for (const auto& c : cases) {
    WriteFile(path, c.bytes);
    EXPECT_EQ(Check(fs, path).message, c.expected) << c.name;
  }
  EXPECT_EQ(MakeFile("").size(), 84u);
  EXPECT_EQ(Check(fs, dir / "missing.upd").message, "Can't find file containing changes\r\n   " + (dir / "missing.upd"));
}

// The label is shown as found, its unprintable bytes escaped so that no binary
// byte reaches the terminal.
TEST(UpdateFileHeader, IdLabelWithControlBytesIsShownEscaped) {
  TempDir dir;
  FileSystem& fs = FileSystem::Default();
  // The explicit length keeps the leading zero byte from ending the string, and the split literal
  // keeps "abc" from being read as more hex digits of \xff.
  const std::string id("\0\x01PK\r\n\xff" "abcdefgh", 15);
  WriteFile(dir / "x.upd", MakeFile("", id));
  const std::string message = Check(fs, dir / "x.upd").message;
  EXPECT_NE(message.find("but found \"\\x00\\x01PK\\x0D\\x0A\\xFFabcdefgh\" instead."), std::string::npos)
      << message;
}

TEST(UpdateFileHeader, LabelsAndFlagAreRead) {
  TempDir dir;
  FileSystem& fs = FileSystem::Default();
  std::string f = MakeFile("");
  f.replace(15, 32, ShortString(std::string(31, 'o'), 32));
  f[47] = static_cast<char>(200);  // a length byte beyond the field is cut to 31
  WriteFile(dir / "l.upd", f);
  const auto header = ReadUpdateFileHeader(fs, dir / "l.upd");
  EXPECT_EQ(header.OldLabel, std::string(31, 'o'));
  EXPECT_EQ(header.NewLabel.size(), 31u);
  EXPECT_EQ(header.AllOrNothing, 1);
}

// The name field takes bytes 0 to 255, the fingerprints start at 256 and 268, the date at 280 and
// the operation is at 284. Distinct byte values expose a wrong offset or order: 1, 2, 3, 4 must
// give 0x04030201.
TEST(UpdateEntry, FieldsAreReadLittleEndianByOffset) {
  std::uint8_t raw[kUpdateEntrySize] = {};
  raw[0] = 7;
  std::memcpy(raw + 1, "a\\b.txt", 7);
  raw[8] = 'X';  // beyond the length: ignored
  for (int i = 0; i < 12; ++i) raw[256 + i] = static_cast<std::uint8_t>(i + 1);
  for (int i = 0; i < 12; ++i) raw[268 + i] = static_cast<std::uint8_t>(0xA0 + i);
  raw[280] = 0x78;
  raw[281] = 0x56;
  raw[282] = 0x34;
  // Sets the top bit, so the date must come out as a negative 32-bit number.
  raw[283] = 0x92;
  raw[284] = 2;
  const auto e = TUpdateEntry::Parse(raw);
  EXPECT_EQ(e.FileName, "a\\b.txt");
  EXPECT_EQ(e.OldFingerprint.Crc(), 0x04030201u);
  EXPECT_EQ(e.OldFingerprint.SizeHigh(), 0x08070605u);
  EXPECT_EQ(e.OldFingerprint.SizeLow(), 0x0C0B0A09u);
  EXPECT_EQ(e.NewFingerprint.bytes[0], 0xA0);
  EXPECT_EQ(e.FileDate, static_cast<std::int32_t>(0x92345678u));
  EXPECT_EQ(e.Operation, 2);
  // The longest length byte fills the name field exactly, up to the byte before the old
  // fingerprint.
  raw[0] = 255;
  EXPECT_EQ(TUpdateEntry::Parse(raw).FileName.size(), 255u);
}

}  // namespace
}  // namespace rivelo
