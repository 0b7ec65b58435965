// What the run applies is what was checked: the private copy keeps the bytes
// that were hashed, whatever happens to the update file afterwards.
#include "engine/signed_update_file.h"

#include <gtest/gtest.h>

#include "engine/errors.h"
#include "tests/support/temp_dir.h"

namespace rivelo {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

std::string ReadAll(Stream& stream) {
  std::string bytes(static_cast<std::size_t>(stream.Size()), '\0');
  stream.ReadExactly(bytes.data(), bytes.size());
  return bytes;
}

TEST(SignedUpdateFileTest, RunReadsTheCheckedCopyNotTheFileChangedAfterTheCheck) {
  TempDir dir;
  const std::string path = dir / "u.upd";
  const std::string original(3 << 20, 'a');  // more than one piece of the copy
  WriteFile(path, original);
  const auto pair = minisign::GenerateKeyPair();
  minisign::Hasher hasher;
  hasher.Update(original.data(), original.size());
  WriteFile(SignaturePathOf(path),
            minisign::EncodeSignature(minisign::Sign(pair.secret_key, hasher.Final(), "t", "u")));
  const TrustedKeys keys{pair.public_key};
  FileSystem& fs = FileSystem::Default();

  const auto copy = OpenSignedUpdateFile(fs, path, keys);
  WriteFile(path, std::string(3 << 20, 'b'));  // another process rewrites the file
  EXPECT_EQ(ReadAll(*copy), original);

  // The rewritten file no longer passes.
  EXPECT_THROW(OpenSignedUpdateFile(fs, path, keys), UpdateFileError);
}

}  // namespace
}  // namespace rivelo
