// The file services and the registry on Windows, where their rules differ
// from POSIX: sharing holds between the handles of one process, names match
// without regard to case, temporary names come from the system, and the
// registry keeps typed values.  What every file system keeps is the contract
// (file_system_contract_test.cc), instantiated here.
#include "platform/win32/win32_file_system.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>

#include "platform/errors.h"
#include "platform/registry.h"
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

// A read-only file gets no second name (it could not be replaced under its
// first); the engine moves it aside instead.
TEST(Win32FileSystem, AReadOnlyFileGetsNoSecondName) {
  TempDir dir;
  Win32FileSystem fs;
  WriteFile(dir / "b", "A");
  ASSERT_TRUE(fs.SetAttributes(dir / "b", {.read_only = true}));
  EXPECT_FALSE(fs.Link(dir / "b", dir / "e"));
  EXPECT_FALSE(fs.FileExists(dir / "e"));
  ASSERT_TRUE(fs.SetAttributes(dir / "b", {.read_only = false}));
}

TEST(Win32FileSystem, FindFilesIgnoresCaseSkipsFoldersKeepsHidden) {
  TempDir dir;
  Win32FileSystem fs;
  WriteFile(dir / "PATCH001.UPD", "");
  WriteFile(dir / "patch002.upd", "");
  WriteFile(dir / "patch003.updx", "");
  ASSERT_TRUE(::SetFileAttributesA((dir / "patch002.upd").c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(::CreateDirectoryA((dir / "patch004.upd").c_str(), nullptr));
  auto names = fs.FindFiles(dir.path(), "patch???.upd");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"PATCH001.UPD", "patch002.upd"}));
  EXPECT_TRUE(MatchesMask("PATCH001.UPD", "patch???.upd", /*ignore_case=*/true));
  EXPECT_FALSE(MatchesMask("PATCH001.UPD", "patch???.upd"));
}

// 2001-06-15 13:45:30 as an MS-DOS date and time.
constexpr std::int32_t kDosTime =
    static_cast<std::int32_t>(((21u << 9 | 6u << 5 | 15u) << 16) | (13u << 11 | 45u << 5 | 15u));

TEST(Win32FileSystem, DosFileTimeIsLocalTime) {
  TempDir dir;
  Win32FileSystem fs;
  ASSERT_TRUE(fs.Create(dir / "dated")->SetDosFileTime(kDosTime));
  WIN32_FILE_ATTRIBUTE_DATA data;
  ASSERT_TRUE(::GetFileAttributesExA((dir / "dated").c_str(), GetFileExInfoStandard, &data));
  FILETIME local;
  WORD date = 0, time = 0;
  ASSERT_TRUE(::FileTimeToLocalFileTime(&data.ftLastWriteTime, &local));
  ASSERT_TRUE(::FileTimeToDosDateTime(&local, &date, &time));
  EXPECT_EQ(static_cast<std::int32_t>(static_cast<std::uint32_t>(date) << 16 | time), kDosTime);
}

TEST(Win32FileSystem, OneRunPerFolderHoweverTheFolderIsSpelled) {
  TempDir dir;
  Win32FileSystem fs;
  const FolderLockResult first = fs.LockFolder(dir.path());
  ASSERT_TRUE(first.lock);
  std::string other = dir.path();
  other.pop_back();  // without the final separator
  std::transform(other.begin(), other.end(), other.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
  const FolderLockResult second = fs.LockFolder(other);
  EXPECT_FALSE(second.lock);
  EXPECT_TRUE(second.held_elsewhere);
}

TEST(Win32FileSystem, ReparsePointsOnTheWayAreRefused) {
  TempDir dir, outside;
  Win32FileSystem fs;
  const bool made = ::CreateSymbolicLinkA((dir / "link").c_str(), outside.path().c_str(),
                                         SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  const DWORD attributes = ::GetFileAttributesA((dir / "link").c_str());
  // Some systems (Wine) report success and make nothing.
  if (!made || attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    GTEST_SKIP() << "this system makes no symbolic links for this account";
  }
  EXPECT_FALSE(fs.IsPlainPathBeneath(dir.path(), dir / "link\\x.txt"));
  ASSERT_TRUE(::CreateDirectoryA((dir / "real").c_str(), nullptr));
  EXPECT_TRUE(fs.IsPlainPathBeneath(dir.path(), dir / "real\\x.txt"));
  EXPECT_FALSE(fs.IsPlainPathBeneath(dir.path(), dir / "real\\..\\..\\x.txt"));
}

// The services beneath a folder, where Windows differs: the folder is held
// for the run so that it cannot be renamed away, and a link on the way is
// refused (where the system makes links).
TEST(Win32FileSystem, BeneathTheFolderOnly) {
  TempDir dir, outside;
  Win32FileSystem system;
  ASSERT_TRUE(::CreateDirectoryA((dir / "sub").c_str(), nullptr));
  WriteFile(dir / "sub\\a.txt", "inside");
  WriteFile(outside / "a.txt", "outside");
  {
    const auto fs = system.OpenBeneath(dir.path());
    EXPECT_TRUE(fs->FileExists(dir / "sub\\a.txt"));
    // Held for the run: the folder cannot be renamed away meanwhile.  Wine
    // keeps no sharing rules for folders, so there the move goes through
    // (and is put back); the files' own sharing is what it proves.
    const std::string bare = dir.path().substr(0, dir.path().size() - 1), moved = outside / "moved";
    const bool under_wine = ::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
    if (::MoveFileA(bare.c_str(), moved.c_str())) {
      EXPECT_TRUE(under_wine) << "the run's folder was renamed while the run held it";
      ASSERT_TRUE(::MoveFileA(moved.c_str(), bare.c_str()));
    }
  }
  const bool made = ::CreateSymbolicLinkA((dir / "link").c_str(), outside.path().c_str(),
                                         SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  const DWORD attributes = ::GetFileAttributesA((dir / "link").c_str());
  if (!made || attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    GTEST_SKIP() << "this system makes no symbolic links for this account";
  }
  const auto fs = system.OpenBeneath(dir.path());
  EXPECT_FALSE(fs->FileExists(dir / "link\\a.txt"));
  EXPECT_THROW(fs->Create(dir / "link\\new.txt"), EFCreateError);
  EXPECT_FALSE(fs->Delete(dir / "link\\a.txt"));
  EXPECT_EQ(ReadFile(outside / "a.txt"), "outside");
}

// The contract of every file system (file_system_contract_test.cc), over the
// system's services, the services beneath a folder, and the fault injector
// that forwards to them.  Temporary names come from the system there: Windows
// writes four upper-case digits, Wine the number as it is, in lower case and
// as many digits as it has; the contract takes both.
INSTANTIATE_TEST_SUITE_P(
    Win32, FileSystemContract,
    ::testing::Values(
        FileSystemMaker{"System", [](const std::string&) -> std::unique_ptr<FileSystem> {
                          return std::make_unique<Win32FileSystem>();
                        }},
        FileSystemMaker{"Beneath", [](const std::string& folder) -> std::unique_ptr<FileSystem> {
                          return Win32FileSystem().OpenBeneath(folder);
                        }},
        ForwardedDefaultMaker()),
    MakerName);

// The real registry: a key of our own below HKEY_CURRENT_USER, removed
// afterwards.
class Win32RegistryTest : public ::testing::Test {
 protected:
  void TearDown() override { ::RegDeleteTreeA(HKEY_CURRENT_USER, kKey); }
  static constexpr const char* kKey = "Software\\Rivelo Tests\\Types";
};

TEST_F(Win32RegistryTest, TextTypesReadOthersRaiseMissingIsNothing) {
  Registry& registry = Registry::Default();
  EXPECT_FALSE(registry.ReadString(RegistryRoot::kCurrentUser, kKey, "Counter").has_value());
  EXPECT_FALSE(registry.OpenKey(RegistryRoot::kCurrentUser, kKey, /*create=*/false));
  EXPECT_TRUE(registry.OpenKey(RegistryRoot::kCurrentUser, std::string(kKey) + "\\", /*create=*/true));
  registry.WriteString(RegistryRoot::kCurrentUser, kKey, "Counter", "007");
  EXPECT_EQ(registry.ReadString(RegistryRoot::kCurrentUser, kKey, "counter"), "007");  // names ignore case

  HKEY key;
  ASSERT_EQ(::RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
  const char expand[] = "%SystemRoot%\\x";
  const DWORD number = 5;
  ::RegSetValueExA(key, "Path", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(expand), sizeof expand);
  ::RegSetValueExA(key, "Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
  ::RegCloseKey(key);
  EXPECT_EQ(registry.ReadString(RegistryRoot::kCurrentUser, kKey, "Path"), expand);  // as written, not expanded
  try {
    registry.ReadString(RegistryRoot::kCurrentUser, kKey, "Number");
    ADD_FAILURE() << "a number read as text must raise the registry error";
  } catch (const RegistryError& e) {
    EXPECT_EQ(e.Message(), "Invalid data type for 'Number'");
  }
}

}  // namespace
}  // namespace rivelo
