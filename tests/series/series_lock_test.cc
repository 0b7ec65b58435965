// A series holds its target folder from before its first file to after its
// last: no other run can take the folder between two of its files, and the
// program started at the end finds it free.
#include "engine/journal_format.h"
#include "series/auto_update.h"
#include "tests/engine/engine_fixture.h"

namespace rivelo::testing {
namespace {

// A registry whose counter writes, made between two files of a series, look
// whether another run could take the folder at that moment, and whether the
// journal of the file's run is still there (killed then, the next run would
// need it to finish that file's run instead of failing on its new files).
class WatchingRegistry final : public Registry {
 public:
  WatchingRegistry(FileSystem& fs, std::string folder) : fs_(fs), folder_(std::move(folder)) {}
  std::vector<bool> free_between_files;
  std::vector<bool> journal_at_counter;

  bool OpenKey(RegistryRoot, const std::string&, bool) override { return true; }
  std::optional<std::string> ReadString(RegistryRoot, const std::string&, const std::string&) override {
    return counter_;
  }
  void WriteString(RegistryRoot, const std::string&, const std::string&, const std::string& value) override {
    counter_ = value;
    free_between_files.push_back(!fs_.LockFolder(folder_).held_elsewhere);
    journal_at_counter.push_back(fs_.FileExists(folder_ + kJournalName));
    try {
      if (fs_.FileExists(folder_ + kJournalName)) journal_at_last_counter = ReadFile(folder_ + kJournalName);
    } catch (const std::exception&) {
      // Windows: the run holds it open without sharing.
    }
  }
  std::string journal_at_last_counter;  // what a kill just after the last counter write leaves

 private:
  FileSystem& fs_;
  std::string folder_;
  std::string counter_;
};

class WatchingLauncher final : public ProcessLauncher {
 public:
  WatchingLauncher(FileSystem& fs, std::string folder) : fs_(fs), folder_(std::move(folder)) {}
  std::optional<bool> free_at_start;
  bool Start(const std::string&) override {
    free_at_start = !fs_.LockFolder(folder_).held_elsewhere;
    return true;
  }

 private:
  FileSystem& fs_;
  std::string folder_;
};

TEST_F(EngineTest, ASeriesHoldsItsFolderFromFirstFileToLast) {
  WriteFile(T("v.txt"), "0");
  for (int n = 1; n <= 3; ++n) {
    UpdateFileWriter w;
    w.AddContent("v.txt", {}, Fp(std::to_string(n)), kDate, Bytes(std::to_string(n)));
    Upd(w, "patch00" + std::to_string(n) + ".upd");
  }
  WatchingRegistry registry(system, target.path());
  WatchingLauncher launcher(system, target.path());
  const std::string program = updates / "program";
  WriteFile(program, "");
  CommandLineSeries series(state, faulty, registry, launcher, run.Engine(), run);
  ASSERT_TRUE(series.RunAutoUpdate({updates / "patch???.upd", target.path(), "Software\\Rivelo\\Counter", program}));
  EXPECT_EQ(series.Outcome(), SeriesOutcome::kApplied) << ::testing::PrintToString(shell.errors);
  EXPECT_EQ(ReadFile(T("v.txt")), "3");
  EXPECT_EQ(registry.free_between_files, (std::vector<bool>{false, false, false}));
  EXPECT_EQ(registry.journal_at_counter, (std::vector<bool>{true, true, true}));
  EXPECT_FALSE(PathExists(T("Rivelo.journal")));
  EXPECT_EQ(launcher.free_at_start, std::optional<bool>(true));
}

// Killed just after its last counter was written, a series leaves its last
// file's journal: the next run, with nothing newer to apply, finishes it.
TEST_F(EngineTest, ASeriesWithNothingNewerFinishesAJournalLeftAfterItsLastCounter) {
  WriteFile(T("v.txt"), "0");
  UpdateFileWriter w;
  w.AddContent("v.txt", {}, Fp("1"), kDate, Bytes("1"));
  Upd(w, "patch001.upd");
  WatchingRegistry registry(system, target.path());
  WatchingLauncher launcher(system, target.path());
  const std::vector<std::string> args{updates / "patch???.upd", target.path(), "Software\\Rivelo\\Counter"};
  {
    CommandLineSeries series(state, faulty, registry, launcher, run.Engine(), run);
    ASSERT_TRUE(series.RunAutoUpdate(args));
    ASSERT_EQ(series.Outcome(), SeriesOutcome::kApplied);
  }
  if (registry.journal_at_last_counter.empty()) GTEST_SKIP() << "the run's journal cannot be read while it is held";
  WriteFile(T(kJournalName), registry.journal_at_last_counter);

  CommandLineSeries again(state, faulty, registry, launcher, run.Engine(), run);
  ASSERT_TRUE(again.RunAutoUpdate(args));
  EXPECT_EQ(again.Outcome(), SeriesOutcome::kUpToDate);
  EXPECT_FALSE(PathExists(T(kJournalName)));
  EXPECT_EQ(ReadFile(T("v.txt")), "1");
}

// Held by another run from the start, the series applies nothing and says so.
TEST_F(EngineTest, ASeriesOnAFolderHeldElsewhereAppliesNothing) {
  WriteFile(T("v.txt"), "0");
  UpdateFileWriter w;
  w.AddContent("v.txt", {}, Fp("1"), kDate, Bytes("1"));
  Upd(w, "patch001.upd");
  WatchingRegistry registry(system, target.path());
  WatchingLauncher launcher(system, target.path());
  const FolderLockResult other = system.LockFolder(target.path());
  ASSERT_TRUE(other.lock);
  CommandLineSeries series(state, faulty, registry, launcher, run.Engine(), run);
  ASSERT_TRUE(series.RunAutoUpdate({updates / "patch???.upd", target.path(), "Software\\Rivelo\\Counter"}));
  EXPECT_EQ(series.Outcome(), SeriesOutcome::kFailed);
  EXPECT_EQ(ReadFile(T("v.txt")), "0");
  // The folder is the other run's: the report is shown, not written there.
  EXPECT_FALSE(PathExists(T("patch001.err")));
  EXPECT_EQ(result.shown_captions, (std::vector<std::string>{"Error in Update !"}));
  EXPECT_EQ(Lines(), (std::vector<std::string>{"Updates not applied.", "Another update is running in this folder"}));
  EXPECT_TRUE(registry.free_between_files.empty());
}

}  // namespace
}  // namespace rivelo::testing
