// What the POSIX file services do beyond the contract every file system
// keeps (file_system_contract_test.cc, instantiated here): the exact form of
// temporary names, symbolic links, the time zone rules, names' case.
#include "platform/posix/posix_file_system.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/errors.h"
#include "tests/platform/file_system_contract.h"
#include "tests/support/temp_dir.h"

namespace rivelo {
namespace {

using testing::FileSystemContract;
using testing::FileSystemMaker;
using testing::ForwardedDefaultMaker;
using testing::MakerName;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// The system's own form, exactly: the first three characters of the prefix,
// four upper-case hex digits and ".TMP".
TEST(PosixFileSystem, TempNamesHaveFourUpperCaseHexDigits) {
  TempDir dir;
  PosixFileSystem fs;
  for (int i = 0; i < 50; ++i) {
    const auto name = fs.MakeTempFile(dir.path(), "Rivelo");
    ASSERT_TRUE(name.has_value());
    const std::string base = name->substr(dir.path().size());
    EXPECT_EQ(base.size(), 3u + 4u + 4u) << base;
    EXPECT_EQ(base.substr(0, 3), "Riv");
    EXPECT_EQ(base.substr(7), ".TMP");
    EXPECT_TRUE(std::all_of(base.begin() + 3, base.begin() + 7, [](char c) { return std::isxdigit(c) && !std::islower(c); }));
  }
  for (int i = 0; i < 20; ++i) {
    const auto free = fs.FreeTempName(dir.path(), "Rivelo");
    ASSERT_TRUE(free.has_value());
    EXPECT_TRUE(free->ends_with(".TMP"));
  }
}

TEST(PosixFileSystem, CreateRefusesSymlink) {
  TempDir dir;
  PosixFileSystem fs;
  WriteFile(dir / "victim", "keep");
  ASSERT_EQ(::symlink((dir / "victim").c_str(), (dir / "link").c_str()), 0);
  EXPECT_THROW(fs.Create(dir / "link"), EFCreateError);
  EXPECT_EQ(ReadFile(dir / "victim"), "keep");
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

// The contract of every file system (file_system_contract_test.cc), over the
// system's services, the services beneath a folder (openat2 and the walk),
// and the fault injector that forwards to them.
INSTANTIATE_TEST_SUITE_P(
    Posix, FileSystemContract,
    ::testing::Values(
        FileSystemMaker{"System", [](const std::string&) -> std::unique_ptr<FileSystem> {
                          return std::make_unique<PosixFileSystem>();
                        }},
        FileSystemMaker{"Beneath", [](const std::string& folder) -> std::unique_ptr<FileSystem> {
                          return std::make_unique<PosixFileSystem>(folder, PosixFileSystem::Lookup::kBest);
                        }},
        FileSystemMaker{"BeneathByWalk", [](const std::string& folder) -> std::unique_ptr<FileSystem> {
                          return std::make_unique<PosixFileSystem>(folder, PosixFileSystem::Lookup::kWalk);
                        }},
        ForwardedDefaultMaker()),
    MakerName);

}  // namespace
}  // namespace rivelo
