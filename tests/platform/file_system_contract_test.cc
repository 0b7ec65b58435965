// The FileSystem contract (platform/file_system.h), for every implementation:
// renames that never replace, deletes that refuse read-only files and
// folders, temporary names made and reserved, opening without sharing,
// streams, search, the folder lock, and the services beneath a folder.
#include "tests/platform/file_system_contract.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "platform/errors.h"
#include "tests/support/fault_injecting_file_system.h"
#include "tests/support/held_file.h"

namespace rivelo::testing {

// Each TEST_P body here runs once for every maker a system's own test file instantiates, on a
// fresh scratch folder `dir` and the services `fs` made for it. Calls under test go through `fs`,
// while ReadFile, WriteFile and std::filesystem set up and check the disk without it, so a wrong
// answer cannot vouch for itself. BeneathTheFolderOnly opens a second, anchored service from `fs`.
// The last test takes no parameter: it builds its own fault injector and sets failures on it,
// whereas the maker below leaves every failure unset and ignores the folder.
FileSystemMaker ForwardedDefaultMaker() {
  return {"Forwarded", [](const std::string&) -> std::unique_ptr<FileSystem> {
            return std::make_unique<FaultInjectingFileSystem>(FileSystem::Default());
          }};
}

namespace {

// A failed ASSERT returns from this helper only, not from the calling test. A folder that is
// already there fails too, since create_directory then answers false.
void MakeFolder(const std::string& path) { ASSERT_TRUE(std::filesystem::create_directory(path)) << path; }

std::string BaseName(const TempDir& dir, const std::string& path) {
  // Searching backwards from position 0 can match only at the very start, so this checks that the
  // path begins with the scratch folder.
  EXPECT_EQ(path.rfind(dir.path(), 0), 0u) << path;
  return path.substr(dir.path().size());
}

TEST_P(FileSystemContract, RenameNeverReplacesReplaceDoes) {
  WriteFile(dir / "a", "A");
  WriteFile(dir / "b", "B");
  // Both names exist here, so a plain POSIX rename would overwrite "b"; the refusal must leave "B"
  // in it.
  EXPECT_FALSE(fs->Rename(dir / "a", dir / "b"));
  EXPECT_EQ(ReadFile(dir / "b"), "B");
  EXPECT_FALSE(fs->Rename(dir / "a", dir / "missing/a"));  // folder does not exist
  EXPECT_TRUE(fs->Rename(dir / "a", dir / "c"));
  EXPECT_EQ(ReadFile(dir / "c"), "A");
  EXPECT_FALSE(fs->FileExists(dir / "a"));
  EXPECT_TRUE(fs->Replace(dir / "c", dir / "b"));
  EXPECT_EQ(ReadFile(dir / "b"), "A");
  EXPECT_FALSE(fs->FileExists(dir / "c"));
  EXPECT_TRUE(fs->Link(dir / "b", dir / "d"));
  // POSIX rename does nothing and reports success when both names are links to one file, so "d"
  // would stay unless the implementation removes it itself.
  EXPECT_TRUE(fs->Replace(dir / "d", dir / "b"));  // two names of one file: the first goes
  EXPECT_FALSE(fs->FileExists(dir / "d"));
  EXPECT_EQ(ReadFile(dir / "b"), "A");
}

TEST_P(FileSystemContract, DeleteRefusesReadOnlyAndFolders) {
  WriteFile(dir / "ro", "x");
  // POSIX unlink looks at the folder's permissions, not the file's, so the refusal below has to
  // come from the implementation.
  ASSERT_TRUE(fs->SetAttributes(dir / "ro", {.read_only = true}));
  EXPECT_TRUE(fs->GetAttributes(dir / "ro")->read_only);
  EXPECT_FALSE(fs->Delete(dir / "ro"));
  EXPECT_TRUE(fs->FileExists(dir / "ro"));
  ASSERT_TRUE(fs->SetAttributes(dir / "ro", {.read_only = false}));
  EXPECT_TRUE(fs->Delete(dir / "ro"));
  // The attribute is cleared and the file gone, so this failure is about a missing file.
  EXPECT_FALSE(fs->Delete(dir / "ro"));
  MakeFolder(dir / "sub");
  EXPECT_FALSE(fs->Delete(dir / "sub"));
  EXPECT_FALSE(fs->FileExists(dir / "sub"));
  EXPECT_TRUE(fs->DirectoryExists(dir / "sub"));
}

TEST_P(FileSystemContract, TempNamesAreUniqueCreatedAndShaped) {
  std::set<std::string> names;
  for (int i = 0; i < 50; ++i) {
    const auto name = fs->MakeTempFile(dir.path(), "Rivelo");
    ASSERT_TRUE(name.has_value());
    EXPECT_TRUE(fs->FileExists(*name));
    EXPECT_TRUE(HasTempNameForm(BaseName(dir, *name), "Rivelo")) << *name;
    // The files are left in place, so each new name must avoid all earlier ones; a repeat would
    // leave the set smaller than 50.
    names.insert(*name);
  }
  EXPECT_EQ(names.size(), 50u);
  EXPECT_FALSE(fs->MakeTempFile(dir / "missing/", "Rivelo").has_value());

  // A free name has the same shape, names nothing, and creates nothing.
  for (int i = 0; i < 20; ++i) {
    // Nothing is created for a free name, so two rounds may give the same one; it is compared only
    // with the 50 files made above.
    const auto free = fs->FreeTempName(dir.path(), "Rivelo");
    ASSERT_TRUE(free.has_value());
    EXPECT_EQ(names.count(*free), 0u);
    EXPECT_FALSE(PathExists(*free));
    EXPECT_TRUE(HasTempNameForm(BaseName(dir, *free), "Rivelo")) << *free;
  }
  EXPECT_FALSE(fs->FreeTempName(dir / "missing/", "Rivelo").has_value());
}

TEST_P(FileSystemContract, AHeldFileCanBeNeitherOpenedNorRemoved) {
  WriteFile(dir / "held", "data");
  {
    // The inner block bounds the hold: the last two checks need the file released.
    FileHeldByAnotherProcess other(dir / "held");
    try {
      fs->OpenRead(dir / "held");
      ADD_FAILURE() << "open must fail while the file is held";
    } catch (const EFOpenError& e) {
      // The text is compared as UTF-8 bytes. The literal is split after \xB6 because the following
      // "ff" would otherwise be read as more hex digits of the escape.
      EXPECT_EQ(e.Message(), "Datei " + (dir / "held") + " kann nicht ge\xC3\xB6" "ffnet werden");
    }
    // Create must fail before it empties the file; the "data" read after the block shows that it
    // did.
    EXPECT_THROW(fs->Create(dir / "held"), EFCreateError);
    EXPECT_FALSE(fs->Delete(dir / "held"));
    EXPECT_FALSE(fs->Rename(dir / "held", dir / "moved"));
  }
  EXPECT_EQ(ReadFile(dir / "held"), "data");
  EXPECT_NO_THROW(fs->OpenRead(dir / "held"));
}

TEST_P(FileSystemContract, CreateRefusesAMissingFolder) {
  EXPECT_THROW(fs->Create(dir / "missing/x"), EFCreateError);
  EXPECT_THROW(fs->OpenRead(dir / "missing"), EFOpenError);
}

TEST_P(FileSystemContract, FileStreamReadWriteSizeAndShortRead) {
  {
    auto f = fs->Create(dir / "f");
    f->Write("hello world", 11);
    EXPECT_EQ(f->Size(), 11);
    // Of the 11 bytes, 5 remain after offset 6, so asking for 16 gives "world" and a count of 5.
    // The stream is then at its end, where even one exact byte must throw.
    f->Seek(6);
    char buf[16];
    EXPECT_EQ(f->ReadUpTo(buf, 16), 5u);
    EXPECT_THROW(f->ReadExactly(buf, 1), ReadError);
    f->Sync();
  }
  EXPECT_EQ(ReadFile(dir / "f"), "hello world");
}

TEST_P(FileSystemContract, FindFilesMatchesNamesAndSkipsFolders) {
  WriteFile(dir / "patch001.upd", "");
  WriteFile(dir / "patch002.upd", "");
  // Each ? stands for one character and the mask must cover the whole name, so the extra "x" rules
  // this one out.
  WriteFile(dir / "patch003.updx", "");
  MakeFolder(dir / "patch004.upd");
  auto names = fs->FindFiles(dir.path(), "patch???.upd");
  // The contract promises no order of results, so they are sorted before comparing.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"patch001.upd", "patch002.upd"}));
}

TEST_P(FileSystemContract, OneHolderOfAFolderAtATime) {
  {
    const FolderLockResult first = fs->LockFolder(dir.path());
    ASSERT_TRUE(first.lock);
    // The second request comes from the same process, so the lock must belong to its holder, not
    // to the process.
    const FolderLockResult second = fs->LockFolder(dir.path());
    EXPECT_FALSE(second.lock);
    EXPECT_TRUE(second.held_elsewhere);
  }
  EXPECT_TRUE(fs->LockFolder(dir.path()).lock);  // the lock went with its holder
  // A folder that cannot be locked because it is missing must not be reported as held by someone
  // else.
  EXPECT_FALSE(fs->LockFolder(dir / "missing").held_elsewhere);
}

// The services beneath a folder: its own files served as usual, paths
// elsewhere and ".." refused by every call.  (Links on the way are each
// system's own matter: beneath_test.cc, win32_file_system_test.cc.)
TEST_P(FileSystemContract, BeneathTheFolderOnly) {
  TempDir outside;
  MakeFolder(dir / "sub");
  WriteFile(dir / "sub/a.txt", "inside");
  WriteFile(outside / "a.txt", "outside");
  const auto beneath = fs->OpenBeneath(dir.path());
  EXPECT_TRUE(beneath->FileExists(dir / "sub/a.txt"));
  EXPECT_EQ(beneath->OpenRead(dir / "sub/a.txt")->Size(), 6);
  EXPECT_TRUE(beneath->Rename(dir / "sub/a.txt", dir / "b.txt"));
  // The second name is deleted next, which leaves b.txt in place for the refused renames and the
  // read-only check.
  EXPECT_TRUE(beneath->Link(dir / "b.txt", dir / "sub/c.txt"));
  EXPECT_TRUE(beneath->Delete(dir / "sub/c.txt"));
  EXPECT_TRUE(beneath->MakeTempFile(dir / "sub/", "Riv"));
  // The second path leads to b.txt, which exists inside the folder, so only its ".." can be the
  // reason for refusal.
  for (const auto& path : {outside / "a.txt", dir / "sub/../b.txt"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(beneath->FileExists(path));
    EXPECT_THROW(beneath->OpenRead(path), EFOpenError);
    EXPECT_THROW(beneath->Create(path), EFCreateError);
    EXPECT_FALSE(beneath->Delete(path));
    EXPECT_FALSE(beneath->Rename(dir / "b.txt", path));
  }
  EXPECT_FALSE(beneath->MakeTempFile(outside.path(), "Riv"));
  EXPECT_EQ(ReadFile(outside / "a.txt"), "outside");
  // Read-only files stay, as with the system's own delete.
  ASSERT_TRUE(beneath->SetAttributes(dir / "b.txt", {.read_only = true}));
  EXPECT_FALSE(beneath->Delete(dir / "b.txt"));
  ASSERT_TRUE(beneath->SetAttributes(dir / "b.txt", {.read_only = false}));
  EXPECT_TRUE(beneath->Delete(dir / "b.txt"));
}

}  // namespace

TEST(FaultInjectingFileSystem, FailsOnlyTheNthCallOfAKind) {
  TempDir dir;
  FaultInjectingFileSystem fs(FileSystem::Default());
  // Writes are made on the stream but counted by the file system that created it.
  fs.FailNth(FsCall::kWrite, 2);
  auto f = fs.Create(dir / "f");
  f->Write("a", 1);
  EXPECT_THROW(f->Write("b", 1), WriteError);
  // The failure is spent after one call, and the failed write leaves no byte behind: the file ends
  // as "ac".
  f->Write("c", 1);
  f.reset();  // an open file is held: it could not be renamed at all
  fs.FailNth(FsCall::kRename, 1);
  EXPECT_FALSE(fs.Rename(dir / "f", dir / "g"));
  EXPECT_TRUE(fs.Rename(dir / "f", dir / "g"));
  EXPECT_EQ(ReadFile(dir / "g"), "ac");
}

}  // namespace rivelo::testing
