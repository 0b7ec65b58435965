// An all-or-nothing run must leave the target folder as it was, whatever
// file-system call fails: every call that changes something is failed in
// turn.  When a second fault hits the undo itself, the log must name every
// file left under a temporary name.
#include <filesystem>

#include "engine/errors.h"
#include "engine/placement_batch.h"
#include "engine/undo_journal.h"
#include "tests/engine/engine_fixture.h"

namespace rivelo::testing {
namespace {

const std::string kA1 = "alpha: the first version of a text file that will be rebuilt by difference";
const std::string kA2 = "alpha: the second version of a text file that was rebuilt by difference!";
const std::string kB1(5000, 'b');
const std::string kB2 = std::string(2500, 'b') + "inserted" + std::string(2500, 'B');

// Entry by entry, and with the new versions waiting in batches (flushed in
// one go), which changes the order of the calls and so what a fault meets.
struct Placement {
  const char* name;
  PlacementBatch::Limits limits;
};
const Placement kPlacements[] = {{"EntryByEntry", {1, 1, 1}}, {"Batched", {8, 1 << 20, 2}}};

class FaultInjection : public EngineTest, public ::testing::WithParamInterface<Placement> {
 protected:
  void SetUp() override { run.Engine().SetPlacementBatchLimits(GetParam().limits); }

  void Populate(bool b_of_other_version = false) {
    for (const auto& e : std::filesystem::directory_iterator(target.path())) std::filesystem::remove_all(e.path());
    WriteFile(T("a.txt"), kA1);
    WriteFile(T("b.bin"), b_of_other_version ? "another version" : kB1);
    WriteFile(T("c.txt"), "obsolete");
    WriteFile(T("e.txt"), "replaced whole");
  }

  std::string MakeUpdate() {
    UpdateFileWriter w;
    w.SetLabels("1", "2")
        .SetAllOrNothing(true)
        .AddDifference("a.txt", Fp(kA1), Fp(kA2), kDate, Bytes(Diff(kA1, kA2)))
        .AddContent("d.txt", {}, Fp("new file"), kDate, Bytes("new file"))
        .AddDelete("c.txt", {}, {}, 0)
        .AddDifference("b.bin", Fp(kB1), Fp(kB2), kDate, Bytes(Diff(kB1, kB2)))
        .AddContent("e.txt", {}, Fp("e, new"), kDate, Bytes("e, new"));
    return Upd(w);
  }

  // Files of the folder that are neither in `allowed` nor named in the log.
  std::vector<std::string> Unaccounted(const std::map<std::string, std::string>& allowed) {
    std::string log;
    for (const auto& line : Lines()) log += line + "\n";
    std::vector<std::string> stray;
    for (const auto& [name, content] : SnapshotTree(target.path())) {
      if (allowed.count(name) != 0 && allowed.at(name) == content) continue;
      if (log.find(T(name)) == std::string::npos) stray.push_back(name);
    }
    return stray;
  }

  static std::map<std::string, std::string> WithoutTemporaries(std::map<std::string, std::string> tree) {
    std::erase_if(tree, [](const auto& kv) { return MatchesMask(kv.first, "*.TMP", /*ignore_case=*/true) || kv.first == kJournalName; });
    return tree;
  }
};

TEST_P(FaultInjection, EveryFailingCallLeavesTheFolderAsItWas) {
  const std::string upd = MakeUpdate();
  Populate();
  const auto before = SnapshotTree(target.path());
  run.ApplyUpdateFile(upd);
  ASSERT_FALSE(state.UpdateFailed) << ::testing::PrintToString(Lines());
  const auto after = SnapshotTree(target.path());

  const FsCall kinds[] = {FsCall::kCreate, FsCall::kWrite, FsCall::kRename, FsCall::kDelete,
                          FsCall::kSetAttributes, FsCall::kSync, FsCall::kTempName};
  int faults = 0;
  for (const FsCall kind : kinds) {
    const int calls = faulty.Calls(kind);
    for (int nth = 1; nth <= calls; ++nth) {
      SCOPED_TRACE(std::string(FsCallName(kind)) + " #" + std::to_string(nth));
      Populate();
      faulty.Reset();
      faulty.FailNth(kind, nth);
      state.UpdateFailed = false;
      bool not_started = false;
      try {
        run.ApplyUpdateFile(upd);
      } catch (const DifferenceError& e) {
        // Only the run's own working name is made outside an entry; without
        // it the run does not start.
        EXPECT_EQ(e.Message(), "Cannot create a unique name for a temporary file.");
        not_started = true;
      }
      ++faults;
      const auto now = SnapshotTree(target.path());
      if (state.UpdateFailed || not_started) {
        // As before; the one thing a single fault can leave is a reserved
        // temporary name whose deletion failed, and the log names it.
        EXPECT_EQ(WithoutTemporaries(now), before) << ::testing::PrintToString(Lines());
        EXPECT_EQ(Unaccounted(before), std::vector<std::string>{}) << ::testing::PrintToString(Lines());
      } else {
        // The fault hit a call whose failure does not matter (clearing a
        // working name that holds nothing, say): the update is complete, and
        // anything left over is named in the log.
        EXPECT_EQ(WithoutTemporaries(now), after) << ::testing::PrintToString(Lines());
        EXPECT_EQ(Unaccounted(after), std::vector<std::string>{}) << ::testing::PrintToString(Lines());
      }
    }
  }
  EXPECT_GT(faults, 20);
}

TEST_P(FaultInjection, AFaultInTheUndoLeavesEveryTemporaryNamedInTheLog) {
  const std::string upd = MakeUpdate();
  // b.bin (the fourth entry) has another version: the run undoes three
  // entries.  Count the calls of a clean undo first.
  Populate(true);
  faulty.Reset();
  run.ApplyUpdateFile(upd);
  ASSERT_TRUE(state.UpdateFailed);
  const int renames = faulty.Calls(FsCall::kRename), deletes = faulty.Calls(FsCall::kDelete);

  for (const FsCall kind : {FsCall::kRename, FsCall::kDelete}) {
    const int calls = kind == FsCall::kRename ? renames : deletes;
    for (int nth = 1; nth <= calls; ++nth) {
      SCOPED_TRACE(std::string(FsCallName(kind)) + " #" + std::to_string(nth));
      Populate(true);
      const auto before = SnapshotTree(target.path());
      faulty.Reset();
      faulty.FailNth(kind, nth);
      run.ApplyUpdateFile(upd);
      EXPECT_EQ(Unaccounted(before), std::vector<std::string>{}) << ::testing::PrintToString(Lines());
      EXPECT_EQ(Lines().back(), "");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Placements, FaultInjection, ::testing::ValuesIn(kPlacements),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rivelo::testing
