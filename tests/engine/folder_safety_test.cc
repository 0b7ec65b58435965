// What keeps the folder sound around a run, on every system: one run at a
// time, files another program holds stay, unexpected errors fail the run.
// (The POSIX-only cases are in folder_safety_posix_test.cc.)

#include <filesystem>

#include "engine/undo_journal.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/held_file.h"

namespace rivelo::testing {
namespace {

constexpr const char* kOld = "the old version of a file, with some text that stays the same across versions";
constexpr const char* kNew = "the new version of a file, with some more text that stays the same across versions!";

TEST_F(EngineTest, ASecondRunOnTheFolderIsRefusedAndChangesNothing) {
  WriteFile(T("a.txt"), kOld);
  UpdateFileWriter w;
  w.AddDifference("a.txt", Fp(kOld), Fp(kNew), kDate, Bytes(Diff(kOld, kNew)));
  const std::string upd = Upd(w);
  const auto before = SnapshotTree(target.path());
  {
    const FolderLockResult other = system.LockFolder(target.path());  // another run holds the folder
    ASSERT_TRUE(other.lock);
    run.ApplyUpdateFile(upd);
    EXPECT_TRUE(state.UpdateFailed);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Updates not applied.", "Another update is running in this folder"}));
    EXPECT_EQ(SnapshotTree(target.path()), before);
  }
  state.UpdateFailed = false;
  run.ApplyUpdateFile(upd);  // the lock went with its holder
  EXPECT_FALSE(state.UpdateFailed);
  EXPECT_EQ(SnapshotTree(target.path()), (std::map<std::string, std::string>{{"a.txt", kNew}}));
}

// Every operation whose path meets a symbolic link is refused; nothing
// outside the target folder is read, written, created or deleted.
// As where the format comes from: a file another program holds without
// sharing is neither deleted nor set aside, and says so.
TEST_F(EngineTest, AFileHeldByAnotherProgramIsNotDeleted) {
  for (const bool all_or_nothing : {false, true}) {
    WriteFile(T("gone.txt"), "in use");
    {
      const FileHeldByAnotherProcess held(T("gone.txt"));
      UpdateFileWriter w;
      w.SetAllOrNothing(all_or_nothing).AddDelete("gone.txt", {}, {}, 0);
      run.ApplyUpdateFile(Upd(w));
      EXPECT_EQ(Lines()[1],
                "   Cannot delete old file. The file may be read-only. If so, change the attribute and try again.");
    }
    EXPECT_EQ(ReadFile(T("gone.txt")), "in use");
  }
}

// Lack of memory inside an entry is a failure like any other: logged with
// the entry, the run failed, an all-or-nothing run undone.
TEST_F(EngineTest, RunningOutOfMemoryFailsTheRun) {
  for (const bool all_or_nothing : {false, true}) {
    SCOPED_TRACE(all_or_nothing ? "all or nothing" : "normal");
    std::filesystem::remove(T("a.txt"));
    std::filesystem::remove(T("b.txt"));
    UpdateFileWriter w;
    w.SetAllOrNothing(all_or_nothing)
        .AddContent("a.txt", {}, Fp("A"), kDate, Bytes("A"))
        .AddContent("b.txt", {}, Fp("B"), kDate, Bytes("B"));
    const std::string upd = Upd(w);
    faulty.Reset();
    faulty.OutOfMemoryAtNth(FsCall::kCreate, 3);  // b.txt's working file (the first is the journal)
    state.UpdateFailed = false;
    run.ApplyUpdateFile(upd);
    faulty.Reset();
    EXPECT_TRUE(state.UpdateFailed);
    const auto lines = Lines();
    const auto skip = std::find(lines.begin(), lines.end(), "Skipping file: " + T("b.txt"));
    ASSERT_NE(skip, lines.end()) << ::testing::PrintToString(lines);
    EXPECT_EQ(*(skip + 1), "   Out of memory.");
    EXPECT_EQ(PathExists(T("a.txt")), !all_or_nothing);
    const auto files = SnapshotTree(target.path());
    EXPECT_EQ(files.size(), all_or_nothing ? 0u : 1u) << ::testing::PrintToString(files);
  }
}

}  // namespace
}  // namespace rivelo::testing
