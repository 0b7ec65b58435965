// The system's key folder is honoured only as its owner left it: owned by
// that owner, writable by nobody else, no symbolic links.  The owner is
// injected (the test's own user), as the folder is; the program asks for root.
#include "platform/trusted_key_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/temp_dir.h"

namespace rivelo {
namespace {

using testing::TempDir;
using testing::WriteFile;

TEST(TrustedKeyFolderTest, OnlyFilesNobodyElseCanWriteAreHonoured) {
  TempDir dir;
  const std::string folder = dir.path();
  ::chmod(folder.c_str(), 0755);
  WriteFile(folder + "a.pub", "key a");
  WriteFile(folder + "b.pub", "key b");
  WriteFile(folder + "notes.txt", "not a key");
  ASSERT_EQ(::chmod((folder + "a.pub").c_str(), 0644), 0);
  ASSERT_EQ(::chmod((folder + "b.pub").c_str(), 0666), 0);  // anyone could put a key here
  ASSERT_EQ(::symlink((folder + "a.pub").c_str(), (folder + "c.pub").c_str()), 0);

  const TrustedKeyFolder found = ReadTrustedKeyFolder(folder, ::getuid());
  ASSERT_EQ(found.keys.size(), 1u);
  EXPECT_EQ(found.keys[0].path, folder + "a.pub");
  EXPECT_EQ(found.keys[0].text, "key a");
  ASSERT_EQ(found.ignored.size(), 2u);
  EXPECT_NE(found.ignored[0].find("b.pub: writable by others"), std::string::npos);
  EXPECT_NE(found.ignored[1].find("c.pub"), std::string::npos);

  // Another owner required: nothing is honoured, the folder says why.
  const TrustedKeyFolder foreign = ReadTrustedKeyFolder(folder, ::getuid() + 1);
  EXPECT_TRUE(foreign.keys.empty());
  ASSERT_EQ(foreign.ignored.size(), 1u);
  EXPECT_NE(foreign.ignored[0].find("not owned by"), std::string::npos);

  // A folder others may write to is not honoured at all.
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  const TrustedKeyFolder open_folder = ReadTrustedKeyFolder(folder, ::getuid());
  EXPECT_TRUE(open_folder.keys.empty());
  ASSERT_EQ(open_folder.ignored.size(), 1u);
  ::chmod(folder.c_str(), 0755);

  // No folder: nothing asked, nothing said.
  const TrustedKeyFolder none = ReadTrustedKeyFolder(folder + "missing/", ::getuid());
  EXPECT_TRUE(none.keys.empty());
  EXPECT_TRUE(none.ignored.empty());
}

}  // namespace
}  // namespace rivelo
