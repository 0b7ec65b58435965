// A run asked to stop (a signal, in the program) must end at the next safe
// point with the folder as a kill could never leave it: every file at its
// old or its new version, an all-or-nothing run wholly undone, no working
// file and no journal, and a log that says what stopped it.  The stop comes
// at the Nth safe point in turn, until a run gets to its end unstopped.
#include <csignal>
#include <filesystem>
#include <random>

#include "engine/journal_format.h"
#include "engine/placement_batch.h"
#include "platform/stop_signals.h"
#include "tests/engine/engine_fixture.h"

namespace rivelo::testing {
namespace {

// Large enough for a rebuild of two difference blocks, and for a copy of
// several pieces: stops within one file.
constexpr std::size_t kLarge = std::size_t{5} << 19;
constexpr std::size_t kAdded = std::size_t{3} << 19;

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

struct Mode {
  const char* name;
  bool all_or_nothing;
  PlacementBatch::Limits limits;
};
const Mode kModes[] = {{"EntryByEntry", false, {1, 1, 1}},
                       {"Batched", false, {8, 1 << 30, 2}},
                       {"AllOrNothingEntryByEntry", true, {1, 1, 1}},
                       {"AllOrNothingBatched", true, {8, 1 << 30, 2}}};

// The large files' contents, made once for every mode.
struct LargeFiles {
  std::string big_old = RandomBytes(kLarge, 1);
  std::string big_new = Changed(big_old);
  std::string added = RandomBytes(kAdded, 3);

  static std::string Changed(std::string bytes) {
    for (std::size_t at = 1000; at < bytes.size(); at += 700000) bytes.replace(at, 300, RandomBytes(300, 2));
    return bytes;
  }
};
const LargeFiles& Large() {
  static const LargeFiles files;
  return files;
}

class StopRequest : public EngineTest, public ::testing::WithParamInterface<Mode> {
 protected:

  void SetUp() override { run.Engine().SetPlacementBatchLimits(GetParam().limits); }

  void Populate() {
    for (const auto& e : std::filesystem::directory_iterator(target.path())) std::filesystem::remove_all(e.path());
    WriteFile(T("a.txt"), "alpha, old");
    WriteFile(T("big.bin"), big_old);
    WriteFile(T("c.txt"), "obsolete");
  }

  std::string MakeUpdate() {
    UpdateFileWriter w;
    w.SetLabels("1", "2")
        .SetAllOrNothing(GetParam().all_or_nothing)
        .AddDifference("a.txt", Fp("alpha, old"), Fp("alpha, new!"), kDate, Bytes(Diff("alpha, old", "alpha, new!")))
        .AddDifference("big.bin", Fp(big_old), Fp(big_new), kDate, Bytes(Diff(big_old, big_new)))
        .AddContent("added.bin", {}, Fp(added), kDate, Bytes(added))
        .AddDelete("c.txt", {}, {}, 0)
        .AddContent("e.txt", {}, Fp("e, new"), kDate, Bytes("e, new"));
    return Upd(w);
  }

  // The largest working file (a run's *.TMP) in the folder just now.
  std::uintmax_t LargestWorkingFile() const {
    std::uintmax_t largest = 0;
    for (const auto& e : std::filesystem::directory_iterator(target.path())) {
      if (e.is_regular_file() && MatchesMask(e.path().filename().string(), "*.TMP", /*ignore_case=*/true)) {
        largest = std::max(largest, e.file_size());
      }
    }
    return largest;
  }

  const std::string& big_old = Large().big_old;
  const std::string& big_new = Large().big_new;
  const std::string& added = Large().added;
};

TEST_P(StopRequest, EverySafePointLeavesEachFileOldOrNewAndNothingOfTheRun) {
  const std::string upd = MakeUpdate();
  const std::map<std::string, std::string> old_versions = {
      {"a.txt", "alpha, old"}, {"big.bin", big_old}, {"c.txt", "obsolete"}};
  const std::map<std::string, std::string> new_versions = {
      {"a.txt", "alpha, new!"}, {"big.bin", big_new}, {"added.bin", added}, {"e.txt", "e, new"}};

  int stops = 0, stops_inside_a_large_file = 0;
  for (int nth = 1;; ++nth) {
    SCOPED_TRACE("stop at safe point #" + std::to_string(nth));
    Populate();
    state.UpdateFailed = false;
    state.StoppedBySignal = 0;
    int queries = 0;
    bool inside_a_large_file = false;
    run.Engine().SetStopQuery([&] {
      if (++queries < nth) return 0;
      if (queries == nth) inside_a_large_file = LargestWorkingFile() >= (std::uintmax_t{256} << 10);
      return SIGTERM;
    });
    run.ApplyUpdateFile(upd);
    const auto tree = SnapshotTree(target.path());
    if (state.StoppedBySignal == 0) {
      // Past the last safe point: the run went through.
      ASSERT_FALSE(state.UpdateFailed) << ::testing::PrintToString(Lines());
      EXPECT_EQ(tree, new_versions);
      break;
    }
    ++stops;
    if (inside_a_large_file) ++stops_inside_a_large_file;
    EXPECT_EQ(state.StoppedBySignal, SIGTERM);
    EXPECT_TRUE(state.UpdateFailed);
    std::string log;
    for (const auto& line : Lines()) log += line + "\n";
    EXPECT_NE(log.find("Updates not applied.\nThe update was stopped by " + StopSignalName(SIGTERM) + " before its end.\n"),
              std::string::npos)
        << log;
    if (nth == 1) {
      // Asked before the run began (between two files of a series, say).
      EXPECT_EQ(tree, old_versions);
      EXPECT_NE(Lines().back().find("Nothing in the folder was changed."), std::string::npos) << log;
    } else if (GetParam().all_or_nothing) {
      EXPECT_EQ(tree, old_versions) << ::testing::PrintToString(Lines());
      EXPECT_NE(log.find("Undoing changes"), std::string::npos) << log;
      EXPECT_NE(Lines().back().find("Every change was undone"), std::string::npos) << log;
    } else {
      // Each file at one version or the other; nothing else in the folder
      // (no working file, no journal).
      for (const auto& [name, content] : tree) {
        const bool is_old = old_versions.count(name) != 0 && old_versions.at(name) == content;
        const bool is_new = new_versions.count(name) != 0 && new_versions.at(name) == content;
        EXPECT_TRUE(is_old || is_new) << name;
      }
      EXPECT_NE(Lines().back().find("keep their new version"), std::string::npos) << log;
    }
    EXPECT_EQ(tree.count(kJournalName), 0u);
  }
  // A stop before the first entry, between entries, and within both large
  // files (rebuilt by difference, copied whole).
  EXPECT_GT(stops, 10);
  EXPECT_GE(stops_inside_a_large_file, 2);
}

INSTANTIATE_TEST_SUITE_P(Modes, StopRequest, ::testing::ValuesIn(kModes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rivelo::testing
