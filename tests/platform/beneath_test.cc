// The services beneath a folder: every way out of it (a symbolic link at any
// part of a path, "..", a path elsewhere) is refused by every call, with
// openat2 and with the walk that stands in for it; the folder's own files
// are served as usual.
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/errors.h"
#include "platform/posix/posix_file_system.h"
#include "tests/support/temp_dir.h"

namespace rivelo {
namespace {

using testing::PathExists;
using testing::ReadFile;
using testing::SnapshotTree;
using testing::TempDir;
using testing::WriteFile;

class Beneath : public ::testing::TestWithParam<PosixFileSystem::Lookup> {
 protected:
  Beneath() {
    std::filesystem::create_directories(target / "sub/deep");
    WriteFile(target / "sub/deep/a.txt", "inside");
    WriteFile(target / "top.txt", "top");
    WriteFile(outside / "a.txt", "outside");
    WriteFile(outside / "top.txt", "outside");
    std::filesystem::create_directory_symlink(outside.path(), target / "lnk");
    std::filesystem::create_directory_symlink(outside.path(), target / "sub/lnk");
    std::filesystem::create_symlink(outside / "a.txt", target / "sub/deep/flink");
  }
  std::string T(const std::string& name) const { return target / name; }

  TempDir target, outside;
};

TEST_P(Beneath, EveryWayOutIsRefusedByEveryCall) {
  PosixFileSystem fs(target.path(), GetParam());
  const auto outside_before = SnapshotTree(outside.path());
  const std::string ways_out[] = {
      T("lnk/a.txt"),                // a link as the first folder
      T("sub/lnk/a.txt"),            // a link further down
      T("lnk/new.txt"),              // a new name through a link
      T("sub/deep/../../lnk/a.txt"), // ".." to reach one
      T("sub/../top.txt"),           // ".." at all, even where it stays inside
      outside / "a.txt",             // a path elsewhere
      T("sub/deep/flink"),           // a link as the last part: never followed
  };
  for (const auto& path : ways_out) {
    SCOPED_TRACE(path);
    EXPECT_THROW(fs.OpenRead(path), EFOpenError);
    EXPECT_THROW(fs.OpenWrite(path), EFOpenError);
    EXPECT_THROW(fs.Create(path), EFCreateError);
    EXPECT_FALSE(fs.Rename(T("top.txt"), path));
    EXPECT_FALSE(fs.Link(T("top.txt"), path));
    EXPECT_FALSE(fs.SetAttributes(path, FileAttributes{true}));
    EXPECT_FALSE(fs.CopyPermissions(T("top.txt"), path));
    EXPECT_FALSE(fs.IsPlainPathBeneath(target.path(), path));
    if (path != T("sub/deep/flink")) {  // replacing or deleting a link replaces or deletes the link
      EXPECT_FALSE(fs.Replace(T("top.txt"), path));
      EXPECT_FALSE(fs.FileExists(path));
      EXPECT_FALSE(fs.GetAttributes(path));
      EXPECT_FALSE(fs.Delete(path));
      EXPECT_FALSE(fs.Rename(path, T("taken.txt")));
    }
    ASSERT_TRUE(PathExists(T("top.txt")));
  }
  for (const auto& folder : {T("lnk/"), T("sub/lnk/"), outside.path()}) {
    SCOPED_TRACE(folder);
    EXPECT_FALSE(fs.MakeTempFile(folder, "Riv"));
    EXPECT_FALSE(fs.FreeTempName(folder, "Riv"));
    EXPECT_TRUE(fs.FindFiles(folder, "*").empty());
    EXPECT_FALSE(fs.LockFolder(folder).lock);
    EXPECT_FALSE(fs.SyncFileSystem(folder));
    fs.SyncFolder(folder);
    EXPECT_FALSE(fs.DirectoryExists(folder));
  }
  EXPECT_EQ(SnapshotTree(outside.path()), outside_before);
  // A link as the last part is a name like any other: deleting it removes
  // the link, never what it points to.
  EXPECT_TRUE(fs.FileExists(T("sub/deep/flink")));
  EXPECT_TRUE(fs.Delete(T("sub/deep/flink")));
  EXPECT_EQ(ReadFile(outside / "a.txt"), "outside");
}

TEST_P(Beneath, TheFolderItselfIsServedAsUsual) {
  // The folder is given through a link on purpose: the path the user typed
  // is taken as it stands, once.
  TempDir elsewhere;
  std::filesystem::create_directory_symlink(target.path(), elsewhere / "via");
  const std::string root = elsewhere / "via/";
  PosixFileSystem fs(root, GetParam());
  EXPECT_TRUE(fs.DirectoryExists(root));
  EXPECT_TRUE(fs.FileExists(root + "sub/deep/a.txt"));
  EXPECT_TRUE(fs.FileExists(root + "sub//./deep/a.txt"));
  EXPECT_EQ(fs.OpenRead(root + "sub/deep/a.txt")->Size(), 6);
  EXPECT_TRUE(fs.Rename(root + "sub/deep/a.txt", root + "b.txt"));
  EXPECT_TRUE(fs.Link(root + "b.txt", root + "sub/c.txt"));
  EXPECT_TRUE(fs.Replace(root + "sub/c.txt", root + "top.txt"));
  EXPECT_TRUE(fs.Delete(root + "b.txt"));
  const auto temp = fs.MakeTempFile(root + "sub/deep/", "Rivelo");
  ASSERT_TRUE(temp);
  EXPECT_EQ(temp->rfind(root + "sub/deep/Riv", 0), 0u);
  EXPECT_EQ(fs.FindFiles(root + "sub/deep", "Riv*.TMP").size(), 1u);
  EXPECT_TRUE(fs.LockFolder(root).lock);
  EXPECT_TRUE(fs.SyncFileSystem(root));
  EXPECT_TRUE(fs.IsPlainPathBeneath(root, root + "sub/deep/new.txt"));
  EXPECT_TRUE(fs.IsPlainPathBeneath(root, root + "missing/new.txt"));  // fails later, as a missing folder
  EXPECT_EQ(ReadFile(T("top.txt")), "inside");

  // A folder that is not there: every call fails as for a missing folder.
  PosixFileSystem missing(target / "nothing/", GetParam());
  EXPECT_FALSE(missing.FileExists(target / "nothing/x"));
  EXPECT_THROW(missing.Create(target / "nothing/x"), EFCreateError);
  EXPECT_FALSE(missing.FreeTempName(target / "nothing/", "Riv"));
}

INSTANTIATE_TEST_SUITE_P(Lookups, Beneath,
                         ::testing::Values(PosixFileSystem::Lookup::kBest, PosixFileSystem::Lookup::kWalk),
                         [](const auto& info) {
                           return info.param == PosixFileSystem::Lookup::kBest ? "Openat2" : "Walk";
                         });

}  // namespace
}  // namespace rivelo

namespace rivelo {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Who may change a folder's names decides where a run builds its files.
TEST(PrivateFolder, FoldersOthersCanWriteAreOpenToThem) {
  TempDir target;
  PosixFileSystem fs(target.path());
  struct Case {
    const char* name;
    mode_t mode;
    bool open;
  };
  const Case cases[] = {{"own", 0755, false}, {"own-private", 0700, false}, {"group", 0775, true},
                        {"others", 0757, true}, {"sticky", 01777, true}};
  for (const auto& c : cases) {
    std::filesystem::create_directory(target / c.name);
    ::chmod((target / c.name).c_str(), c.mode);
    EXPECT_EQ(fs.OpenToOthers(target / c.name), c.open) << c.name;
  }
  if (::geteuid() == 0) {
    std::filesystem::create_directory(target / "theirs");
    ASSERT_EQ(::chown((target / "theirs").c_str(), 65534, 65534), 0);
    EXPECT_TRUE(fs.OpenToOthers(target / "theirs"));
  }
}

// Once made, the private folder is reached through the descriptor it was
// made with: a folder put under its name later is never written to, and is
// not removed in its place.
TEST(PrivateFolder, PathsInsideLeadToTheFolderMadeWhateverLiesUnderItsName) {
  TempDir target;
  PosixFileSystem fs(target.path());
  const std::string mine = target / "Riv0001.TMP";
  ASSERT_TRUE(fs.MakePrivateFolder(mine));
  struct stat st {};
  ASSERT_EQ(::stat(mine.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_FALSE(fs.MakePrivateFolder(mine));  // a name that is taken

  ASSERT_EQ(::rename(mine.c_str(), (target / "moved").c_str()), 0);
  std::filesystem::create_directory(mine);  // someone else's folder under the name
  fs.Create(mine + "/RivAAAA.TMP")->Write("new", 3);
  EXPECT_EQ(ReadFile(target / "moved/RivAAAA.TMP"), "new");
  EXPECT_FALSE(std::filesystem::exists(mine + "/RivAAAA.TMP"));
  ::stat((target / "moved/RivAAAA.TMP").c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0600u);  // private until it gets its final mode
  EXPECT_TRUE(fs.SetNewFileMode(mine + "/RivAAAA.TMP"));
  ::stat((target / "moved/RivAAAA.TMP").c_str(), &st);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
  // Placed with one rename from the folder made, not from the name.
  EXPECT_TRUE(fs.Rename(mine + "/RivAAAA.TMP", target / "placed.txt"));
  EXPECT_EQ(ReadFile(target / "placed.txt"), "new");

  EXPECT_FALSE(fs.RemovePrivateFolder(mine));  // not the folder made
  EXPECT_TRUE(std::filesystem::is_directory(mine));
  EXPECT_TRUE(std::filesystem::is_directory(target / "moved"));
}

// Changing a mode or deleting a file of the run never goes through a name
// that is a link: a file with another name elsewhere keeps its mode.
TEST(PrivateFolder, ModesAreNeverChangedThroughALinkToAnotherFile) {
  TempDir target, outside;
  PosixFileSystem fs(target.path());
  WriteFile(outside / "theirs", "outside");
  ::chmod((outside / "theirs").c_str(), 0444);
  ASSERT_EQ(::link((outside / "theirs").c_str(), (target / "RivBBBB.TMP").c_str()), 0);
  ASSERT_EQ(::symlink((outside / "theirs").c_str(), (target / "RivCCCC.TMP").c_str()), 0);
  EXPECT_FALSE(fs.SetAttributes(target / "RivBBBB.TMP", FileAttributes{}));
  EXPECT_FALSE(fs.SetAttributes(target / "RivCCCC.TMP", FileAttributes{}));
  EXPECT_FALSE(fs.SetNewFileMode(target / "RivBBBB.TMP"));
  WriteFile(target / "made", "x");
  EXPECT_FALSE(fs.CopyPermissions(target / "RivCCCC.TMP", target / "made"));  // a link gives nothing
  EXPECT_TRUE(fs.DeleteRunFile(target / "RivBBBB.TMP"));                    // read-only, and gone all the same
  EXPECT_TRUE(fs.DeleteRunFile(target / "RivCCCC.TMP"));
  struct stat st {};
  ::stat((outside / "theirs").c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  EXPECT_EQ(ReadFile(outside / "theirs"), "outside");
}

}  // namespace
}  // namespace rivelo
