#include "platform/posix_file_system.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "platform/errors.h"
#include "tests/support/fault_injecting_file_system.h"
#include "tests/support/held_file.h"
#include "tests/support/temp_dir.h"

namespace rivelo {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

TEST(PosixFileSystem, RenameNeverReplaces) {
  TempDir dir;
  PosixFileSystem fs;
  WriteFile(dir / "a", "A");
  WriteFile(dir / "b", "B");
  EXPECT_FALSE(fs.Rename(dir / "a", dir / "b"));
  EXPECT_EQ(ReadFile(dir / "b"), "B");
  EXPECT_FALSE(fs.Rename(dir / "a", dir / "missing/a"));  // folder does not exist
  EXPECT_TRUE(fs.Rename(dir / "a", dir / "c"));
  EXPECT_EQ(ReadFile(dir / "c"), "A");
  EXPECT_FALSE(fs.FileExists(dir / "a"));
}

TEST(PosixFileSystem, DeleteRefusesReadOnlyAndFolders) {
  TempDir dir;
  PosixFileSystem fs;
  WriteFile(dir / "ro", "x");
  ASSERT_TRUE(fs.SetAttributes(dir / "ro", {.read_only = true}));
  EXPECT_TRUE(fs.GetAttributes(dir / "ro")->read_only);
  EXPECT_FALSE(fs.Delete(dir / "ro"));
  EXPECT_TRUE(fs.FileExists(dir / "ro"));
  ASSERT_TRUE(fs.SetAttributes(dir / "ro", {.read_only = false}));
  EXPECT_TRUE(fs.Delete(dir / "ro"));
  EXPECT_FALSE(fs.Delete(dir / "ro"));
  ::mkdir((dir / "sub").c_str(), 0755);
  EXPECT_FALSE(fs.Delete(dir / "sub"));
  EXPECT_FALSE(fs.FileExists(dir / "sub"));
  EXPECT_TRUE(fs.DirectoryExists(dir / "sub"));
}

TEST(PosixFileSystem, TempNamesAreUniqueCreatedAndShaped) {
  TempDir dir;
  PosixFileSystem fs;
  std::set<std::string> names;
  for (int i = 0; i < 50; ++i) {
    const auto name = fs.MakeTempFile(dir.path(), "Rivelo");
    ASSERT_TRUE(name.has_value());
    EXPECT_TRUE(fs.FileExists(*name));
    const std::string base = name->substr(dir.path().size());
    EXPECT_EQ(base.size(), 3u + 4u + 4u) << base;
    EXPECT_EQ(base.substr(0, 3), "Riv");
    EXPECT_EQ(base.substr(7), ".TMP");
    EXPECT_TRUE(std::all_of(base.begin() + 3, base.begin() + 7, [](char c) { return std::isxdigit(c) && !std::islower(c); }));
    names.insert(*name);
  }
  EXPECT_EQ(names.size(), 50u);
  EXPECT_FALSE(fs.MakeTempFile(dir / "missing/", "Rivelo").has_value());

  // A free name has the same shape, names nothing, and creates nothing.
  for (int i = 0; i < 20; ++i) {
    const auto free = fs.FreeTempName(dir.path(), "Rivelo");
    ASSERT_TRUE(free.has_value());
    EXPECT_EQ(names.count(*free), 0u);
    EXPECT_FALSE(testing::PathExists(*free));
    EXPECT_TRUE(free->ends_with(".TMP"));
  }
  EXPECT_FALSE(fs.FreeTempName(dir / "missing/", "Rivelo").has_value());
}

TEST(PosixFileSystem, OpenWithoutSharingFailsWhileAnotherProcessHoldsTheFile) {
  TempDir dir;
  PosixFileSystem fs;
  WriteFile(dir / "held", "data");
  {
    testing::FileHeldByAnotherProcess other(dir / "held");
    try {
      fs.OpenRead(dir / "held");
      ADD_FAILURE() << "open must fail while the file is held";
    } catch (const EFOpenError& e) {
      EXPECT_EQ(e.Message(), "Datei " + (dir / "held") + " kann nicht ge\xC3\xB6" "ffnet werden");
    }
  }
  EXPECT_NO_THROW(fs.OpenRead(dir / "held"));
}

TEST(PosixFileSystem, CreateRefusesSymlinkAndMissingFolder) {
  TempDir dir;
  PosixFileSystem fs;
  WriteFile(dir / "victim", "keep");
  ASSERT_EQ(::symlink((dir / "victim").c_str(), (dir / "link").c_str()), 0);
  EXPECT_THROW(fs.Create(dir / "link"), EFCreateError);
  EXPECT_EQ(ReadFile(dir / "victim"), "keep");
  EXPECT_THROW(fs.Create(dir / "missing/x"), EFCreateError);
  EXPECT_THROW(fs.OpenRead(dir / "missing"), EFOpenError);
}

TEST(PosixFileSystem, FileStreamReadWriteSizeAndShortRead) {
  TempDir dir;
  PosixFileSystem fs;
  {
    auto f = fs.Create(dir / "f");
    f->Write("hello world", 11);
    EXPECT_EQ(f->Size(), 11);
    f->Seek(6);
    char buf[16];
    EXPECT_EQ(f->ReadUpTo(buf, 16), 5u);
    EXPECT_THROW(f->ReadExactly(buf, 1), ReadError);
    f->Sync();
  }
  EXPECT_EQ(ReadFile(dir / "f"), "hello world");
}

// 2001-06-15 13:45:30 as an MS-DOS date and time.
constexpr std::int32_t kDosTime = static_cast<std::int32_t>(((21u << 9 | 6u << 5 | 15u) << 16) | (13u << 11 | 45u << 5 | 15u));

TEST(PosixFileSystem, DosFileTimeIsLocalTimeUnderTheZoneRules) {
  TempDir dir;
  PosixFileSystem fs;
  const char* old_tz = std::getenv("TZ");
  const std::string saved = old_tz ? old_tz : "";
  struct Case {
    const char* tz;
    std::int64_t utc;  // 2001-06-15 13:45:30 local, in UTC seconds
  } cases[] = {{"UTC0", 992612730}, {"CET-1CEST,M3.5.0,M10.5.0/3", 992612730 - 2 * 3600}};
  for (const auto& c : cases) {
    ::setenv("TZ", c.tz, 1);
    ::tzset();
    auto f = fs.Create(dir / "dated");
    ASSERT_TRUE(f->SetDosFileTime(kDosTime));
    f.reset();
    struct stat st;
    ASSERT_EQ(::stat((dir / "dated").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, c.utc) << c.tz;
  }
  if (old_tz) ::setenv("TZ", saved.c_str(), 1); else ::unsetenv("TZ");
  ::tzset();
  EXPECT_FALSE(DosDateTimeToUnix(0).has_value());  // month 0 is no date
}

TEST(MatchesMask, Wildcards) {
  struct Case {
    const char* name;
    const char* mask;
    bool match;
  } cases[] = {
      {"patch001.upd", "patch???.upd", true}, {"patch01.upd", "patch???.upd", false},
      {"patch001.UPD", "patch???.upd", false}, {"a.b.c", "*.c", true},
      {"abc", "*", true},  {"", "*", true}, {"abc", "a*b*c*", true}, {"ac", "a?c", false},
      {".hidden", "*", true}, {"aXbXc", "a*c", true}, {"ab", "a*b*c", false},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchesMask(c.name, c.mask), c.match) << c.name << " ~ " << c.mask;
}

TEST(PosixFileSystem, FindFilesSkipsFoldersKeepsHidden) {
  TempDir dir;
  PosixFileSystem fs;
  WriteFile(dir / "p001.upd", "");
  WriteFile(dir / ".p002.upd", "");
  ::mkdir((dir / "p003.upd").c_str(), 0755);
  auto names = fs.FindFiles(dir.path(), "*.upd");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".p002.upd", "p001.upd"}));
}

TEST(FaultInjectingFileSystem, FailsOnlyTheNthCallOfAKind) {
  TempDir dir;
  PosixFileSystem posix;
  testing::FaultInjectingFileSystem fs(posix);
  fs.FailNth(testing::FsCall::kWrite, 2);
  auto f = fs.Create(dir / "f");
  f->Write("a", 1);
  EXPECT_THROW(f->Write("b", 1), WriteError);
  f->Write("c", 1);
  f.reset();  // an open file is held: it could not be renamed at all
  fs.FailNth(testing::FsCall::kRename, 1);
  EXPECT_FALSE(fs.Rename(dir / "f", dir / "g"));
  EXPECT_TRUE(fs.Rename(dir / "f", dir / "g"));
  EXPECT_EQ(ReadFile(dir / "g"), "ac");
}

}  // namespace
}  // namespace rivelo
