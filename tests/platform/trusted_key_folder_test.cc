// The system's key folder fails closed: a key, the folder or a folder above
// it that anybody but its owner could change is refused, and a refusal is
// reported (the program then applies nothing).  The owner is injected (the
// test's own user) and the walk begins at a temporary folder, as the folder
// itself is; the program asks for root from the root down.
#include "platform/trusted_key_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "tests/support/temp_dir.h"

namespace rivelo {
namespace {

using testing::TempDir;
using testing::WriteFile;

TEST(TrustedKeyFolderTest, AnythingNotTheOwnersAloneIsRefusedAndOnlyAMissingFolderMeansNoKeys) {
  struct Case {
    const char* name;
    std::function<void(const std::string& top)> spoil;  // on top/etc/rivelo/trusted-keys with a.pub
    const char* refusal;  // the end of the one refused path and why; nullptr: a.pub is read
    bool as_root = false;  // needs root to give a file away
  };
  const auto chmod = [](const std::string& path, mode_t mode) { ASSERT_EQ(::chmod(path.c_str(), mode), 0); };
  const std::vector<Case> cases = {
      {"as the owner left it", [](const std::string&) {}, nullptr},
      {"a key writable by anyone",
       [&](const std::string& t) {
         WriteFile(t + "etc/rivelo/trusted-keys/b.pub", "key b");
         chmod(t + "etc/rivelo/trusted-keys/b.pub", 0666);
       },
       "trusted-keys/b.pub: writable by others"},
      {"a key writable by its group",
       [&](const std::string& t) {
         WriteFile(t + "etc/rivelo/trusted-keys/b.pub", "key b");
         chmod(t + "etc/rivelo/trusted-keys/b.pub", 0620);
       },
       "trusted-keys/b.pub: writable by others"},
      {"a key that is a symbolic link",
       [](const std::string& t) {
         ASSERT_EQ(::symlink("a.pub", (t + "etc/rivelo/trusted-keys/c.pub").c_str()), 0);
       },
       "trusted-keys/c.pub: a symbolic link"},
      {"a key that is a folder",
       [](const std::string& t) { std::filesystem::create_directory(t + "etc/rivelo/trusted-keys/d.pub"); },
       "trusted-keys/d.pub: not a regular file"},
      {"a key that is a named pipe",
       [](const std::string& t) { ASSERT_EQ(::mkfifo((t + "etc/rivelo/trusted-keys/e.pub").c_str(), 0644), 0); },
       "trusted-keys/e.pub: not a regular file"},
      {"another user's key",
       [](const std::string& t) {
         WriteFile(t + "etc/rivelo/trusted-keys/f.pub", "key f");
         ASSERT_EQ(::chown((t + "etc/rivelo/trusted-keys/f.pub").c_str(), 65534, 65534), 0);
       },
       "trusted-keys/f.pub: not owned by", true},
      {"the folder writable by anyone", [&](const std::string& t) { chmod(t + "etc/rivelo/trusted-keys", 0777); },
       "etc/rivelo/trusted-keys: writable by others"},
      {"the folder a symbolic link",
       [](const std::string& t) {
         std::filesystem::rename(t + "etc/rivelo/trusted-keys", t + "etc/rivelo/elsewhere");
         ASSERT_EQ(::symlink("elsewhere", (t + "etc/rivelo/trusted-keys").c_str()), 0);
       },
       "etc/rivelo/trusted-keys: a symbolic link"},
      {"a parent writable by its group", [&](const std::string& t) { chmod(t + "etc/rivelo", 0775); },
       "etc/rivelo: writable by others"},
      {"a sticky parent writable by anyone", [&](const std::string& t) { chmod(t + "etc", 01777); },
       "etc: writable by others"},
      {"a parent that is a symbolic link",
       [](const std::string& t) {
         std::filesystem::rename(t + "etc/rivelo", t + "etc/moved");
         ASSERT_EQ(::symlink("moved", (t + "etc/rivelo").c_str()), 0);
       },
       "etc/rivelo: a symbolic link"},
      {"a parent that is a file",
       [](const std::string& t) {
         std::filesystem::remove_all(t + "etc/rivelo");
         WriteFile(t + "etc/rivelo", "");
       },
       "etc/rivelo: not a folder"},
      {"another user's parent",
       [](const std::string& t) { ASSERT_EQ(::chown((t + "etc/rivelo").c_str(), 65534, 65534), 0); },
       "etc/rivelo: not owned by", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.as_root && ::geteuid() != 0) continue;
    TempDir dir;
    const std::string& top = dir.path();
    const std::string folder = top + "etc/rivelo/trusted-keys";
    std::filesystem::create_directories(folder);
    for (const char* path : {"", "etc", "etc/rivelo", "etc/rivelo/trusted-keys"}) chmod(top + path, 0755);
    WriteFile(folder + "/a.pub", "key a");
    WriteFile(folder + "/notes.txt", "not a key, not looked at");
    chmod(folder + "/a.pub", 0644);
    chmod(folder + "/notes.txt", 0666);
    c.spoil(top);

    const TrustedKeyFolder found = ReadTrustedKeyFolder(folder, {static_cast<std::uint32_t>(::getuid()), top});
    if (c.refusal == nullptr) {
      EXPECT_TRUE(found.refused.empty()) << ::testing::PrintToString(found.refused);
      ASSERT_EQ(found.keys.size(), 1u);
      EXPECT_EQ(found.keys[0].path, folder + "/a.pub");
      EXPECT_EQ(found.keys[0].text, "key a");
    } else {
      ASSERT_EQ(found.refused.size(), 1u) << ::testing::PrintToString(found.refused);
      EXPECT_NE(found.refused[0].find(c.refusal), std::string::npos) << found.refused[0];
      EXPECT_EQ(found.refused[0].find(top), 0u) << found.refused[0];  // the path in full
    }
  }
}

TEST(TrustedKeyFolderTest, OwnerIsCheckedFromTheTopAndAMissingFolderGivesNothing) {
  TempDir dir;
  const std::string& top = dir.path();
  std::filesystem::create_directories(top + "etc/rivelo/trusted-keys");
  for (const char* path : {"", "etc", "etc/rivelo", "etc/rivelo/trusted-keys"}) ::chmod((top + path).c_str(), 0755);
  const auto uid = static_cast<std::uint32_t>(::getuid());

  // Another owner required: the walk stops at the top.
  const TrustedKeyFolder foreign = ReadTrustedKeyFolder(top + "etc/rivelo/trusted-keys", {uid + 1, top});
  ASSERT_EQ(foreign.refused.size(), 1u);
  EXPECT_NE(foreign.refused[0].find("not owned by"), std::string::npos);

  // Nothing there (the folder, or a folder above it): nothing asked, nothing said.
  for (const char* missing : {"etc/rivelo/trusted-keys/none", "etc/none/trusted-keys"}) {
    const TrustedKeyFolder none = ReadTrustedKeyFolder(top + missing, {uid, top});
    EXPECT_TRUE(none.keys.empty());
    EXPECT_TRUE(none.refused.empty()) << ::testing::PrintToString(none.refused);
  }

  // From the root down, as the program reads it: the temporary folder lies
  // below a folder that anybody may write (or one not the test's own).
  const TrustedKeyFolder from_root = ReadTrustedKeyFolder(top + "etc/rivelo/trusted-keys", {uid, ""});
  EXPECT_TRUE(from_root.keys.empty());
  EXPECT_EQ(from_root.refused.size(), 1u);
}

}  // namespace
}  // namespace rivelo
