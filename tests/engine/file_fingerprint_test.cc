#include "engine/file_fingerprint.h"

#include <gtest/gtest.h>

#include "codecs/crc32.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "tests/support/temp_dir.h"

namespace rivelo {
namespace {

using testing::TempDir;
using testing::WriteFile;

TEST(GetFileFingerprint, EmptySmallAndMissing) {
  TempDir dir;
  FileSystem& fs = FileSystem::Default();
  WriteFile(dir / "empty", "");
  EXPECT_TRUE(GetFileFingerprint(fs, dir / "empty") == TFileFingerprint{});
  WriteFile(dir / "nine", "123456789");
  EXPECT_TRUE(GetFileFingerprint(fs, dir / "nine") == TFileFingerprint::Make(0xCBF43926u, 9));
  EXPECT_THROW(GetFileFingerprint(fs, dir / "missing"), EFOpenError);
}

TEST(StreamCrc32, FileFromTheMiddleRestoresPosition) {
  TempDir dir;
  FileSystem& fs = FileSystem::Default();
  // Large enough to be read by two threads at offsets.
  std::string bytes((33 << 20) + 4321, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 2654435761u >> 13);
  WriteFile(dir / "big", bytes);
  auto file = fs.OpenRead(dir / "big");
  file->Seek(12345);
  EXPECT_EQ(StreamCrc32(*file), Crc32(bytes.data() + 12345, bytes.size() - 12345));
  EXPECT_EQ(file->Position(), 12345);
  char c;
  ASSERT_EQ(file->ReadUpTo(&c, 1), 1u);
  EXPECT_EQ(c, bytes[12345]);
}

TEST(GetFileFingerprint, FileOfFourGibibytesKeepsItsHighHalf) {
  TempDir dir;
  FileSystem& fs = FileSystem::Default();
  const std::string path = dir / "sparse";
  const std::int64_t size = (std::int64_t{1} << 32) + 3;  // 4 GiB + 3: SizeHigh 1, SizeLow 3
  {
    // Written past the end: the file system leaves a hole where it can.
    auto f = fs.Create(path);
    f->Seek(size - 3);
    f->Write("xyz", 3);
  }
  // Reading 4 GiB of holes costs a second or two; the size fields are what
  // matter, the CRC is checked against the zeros-then-xyz content.
  const auto f = GetFileFingerprint(fs, path);
  EXPECT_EQ(f.SizeHigh(), 1u);
  EXPECT_EQ(f.SizeLow(), 3u);
  std::vector<std::uint8_t> zeros(1 << 20, 0);
  std::uint32_t reg = Crc32Begin();
  for (int i = 0; i < 4096; ++i) reg = Crc32Update(zeros.data(), reg, zeros.size());
  reg = Crc32Update("xyz", reg, 3);
  EXPECT_EQ(f.Crc(), Crc32End(reg));
}

}  // namespace
}  // namespace rivelo
