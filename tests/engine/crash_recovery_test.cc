// A run that dies at any rename, delete, create or sync (nothing after that
// point reaches the disk) leaves every file old or new; the next run on the
// folder finishes the interrupted one and then completes the update.  An
// all-or-nothing folder is wholly old or wholly new once the interrupted run
// is finished.  Whatever happens, no working file or journal stays behind.
#include <filesystem>
#include <set>

#include "engine/journal_format.h"
#include "engine/journal_recovery.h"
#include "tests/engine/engine_fixture.h"

namespace rivelo::testing {
namespace {

const std::string kA1 = "alpha: the first version of a text file that will be rebuilt by difference";
const std::string kA2 = "alpha: the second version of a text file that was rebuilt by difference!";
const std::string kB1(5000, 'b');
const std::string kB2 = std::string(2500, 'b') + "inserted" + std::string(2500, 'B');

using Tree = std::map<std::string, std::string>;

// The kind of run, and whether others may write the folder (so that the run
// builds its files in a private folder of its own there).
struct CrashCase {
  bool all_or_nothing;
  bool open_folder;
};

class CrashRecovery : public EngineTest, public ::testing::WithParamInterface<CrashCase> {
 protected:
  void SetUp() override {
    if (GetParam().open_folder) std::filesystem::permissions(target.path(), std::filesystem::perms::all);
  }

  void Populate() {
    for (const auto& e : std::filesystem::directory_iterator(target.path())) std::filesystem::remove_all(e.path());
    std::filesystem::create_directory(target / "sub");
    WriteFile(T("a.txt"), kA1);
    WriteFile(T("sub/b.bin"), kB1);
    WriteFile(T("c.txt"), "obsolete");
    WriteFile(T("e.txt"), "replaced whole");
  }

  std::string MakeUpdate(bool all_or_nothing) {
    UpdateFileWriter w;
    w.SetLabels("1", "2")
        .SetAllOrNothing(all_or_nothing)
        .AddDifference("a.txt", Fp(kA1), Fp(kA2), kDate, Bytes(Diff(kA1, kA2)))
        .AddContent("d.txt", {}, Fp("new file"), kDate, Bytes("new file"))
        .AddDelete("c.txt", {}, {}, 0)
        .AddDifference("sub\\b.bin", Fp(kB1), Fp(kB2), kDate, Bytes(Diff(kB1, kB2)))
        .AddContent("e.txt", {}, Fp("e, new"), kDate, Bytes("e, new"));
    return Upd(w);
  }

  // The product's files, without the logs of the runs; long contents are
  // shown by their CRC so that a failure stays readable.
  Tree Product() {
    Tree tree = SnapshotTree(target.path());
    std::erase_if(tree, [](const auto& kv) { return kv.first.ends_with(".log") || kv.first.ends_with(".err"); });
    for (auto& [name, content] : tree) {
      if (content.size() > 80) content = "crc " + std::to_string(Crc32(content.data(), content.size()));
    }
    return tree;
  }

  // Without the working files and the journal a killed run leaves for the
  // next one.
  static Tree WithoutOurs(Tree tree) {
    std::erase_if(tree, [](const auto& kv) {
      const std::string top = kv.first.substr(0, kv.first.find('/'));
      return MatchesMask(kv.first, "*.TMP", /*ignore_case=*/true) || MatchesMask(top, "*.TMP", true) ||
             kv.first == kJournalName;
    });
    return tree;
  }

  // Runs `upd` on a fresh folder dying at the Nth call of each kind in turn,
  // every N the run makes, and calls `after_death` once the run is dead
  // (with the file system back to life).  Returns how many runs died.
  template <typename AfterDeath>
  int DieAtEveryCall(const std::string& upd, std::initializer_list<FsCall> kinds, AfterDeath after_death) {
    int kills = 0;
    for (const FsCall kind : kinds) {
      Populate();
      faulty.Reset();
      run.ApplyUpdateFile(upd);
      const int calls = faulty.MortalCalls(kind);
      for (int nth = 1; nth <= calls; ++nth) {
        SCOPED_TRACE(std::string("dies at ") + FsCallName(kind) + " #" + std::to_string(nth));
        Populate();
        faulty.Reset();
        faulty.DieAtNth(kind, nth);
        state.UpdateFailed = false;
        try {
          run.ApplyUpdateFile(upd);
        } catch (const std::exception&) {
          // A dead process raises nothing; what the calls after its death
          // report is of no interest.
        }
        EXPECT_TRUE(faulty.Dead());
        if (!faulty.Dead()) return kills;
        ++kills;
        faulty.Reset();
        state.UpdateFailed = false;
        after_death();
      }
    }
    return kills;
  }

  // Names in `now` that are neither the old nor the new state of that name.
  static std::vector<std::string> NeitherOldNorNew(const Tree& now, const Tree& old_tree, const Tree& new_tree) {
    std::set<std::string> names;
    for (const Tree* t : {&now, &old_tree, &new_tree}) {
      for (const auto& [name, content] : *t) names.insert(name);
    }
    const auto at = [](const Tree& t, const std::string& name) {
      const auto it = t.find(name);
      return it == t.end() ? std::string("<none>") : it->second;
    };
    std::vector<std::string> wrong;
    for (const auto& name : names) {
      if (at(now, name) != at(old_tree, name) && at(now, name) != at(new_tree, name)) wrong.push_back(name);
    }
    return wrong;
  }
};

TEST_P(CrashRecovery, EveryFileIsOldOrNewAndTheRerunCompletesTheUpdate) {
  const bool all_or_nothing = GetParam().all_or_nothing;
  const std::string upd = MakeUpdate(all_or_nothing);
  Populate();
  const Tree old_tree = Product();
  faulty.Reset();
  run.ApplyUpdateFile(upd);
  ASSERT_FALSE(state.UpdateFailed) << ::testing::PrintToString(Lines());
  const Tree new_tree = Product();
  ASSERT_NE(old_tree, new_tree);

  const int kills =
      DieAtEveryCall(upd, {FsCall::kRename, FsCall::kDelete, FsCall::kCreate, FsCall::kSync}, [&] {
        EXPECT_EQ(NeitherOldNorNew(WithoutOurs(Product()), old_tree, new_tree), std::vector<std::string>{});
        if (all_or_nothing) {
          UpdateLog recovery_log;
          RecoverInterruptedRun(faulty, target.path(), recovery_log);
          const Tree recovered = Product();
          EXPECT_TRUE(recovered == old_tree || recovered == new_tree)
              << ::testing::PrintToString(recovered) << ::testing::PrintToString(recovery_log.Lines());
        }
        run.ApplyUpdateFile(upd);
        EXPECT_EQ(Product(), new_tree) << ::testing::PrintToString(Lines());
      });
  EXPECT_GT(kills, 20);
}

// Running the same update file again after a kill finishes the interrupted
// run and reports success: the files that run had already done are done,
// not failures (each is logged as a harmless skip).  Another update file
// finds such a file as the rules say: a failure.
TEST_P(CrashRecovery, TheSameFileRunAgainAfterAKillSucceeds) {
  const bool all_or_nothing = GetParam().all_or_nothing;
  const std::string upd = MakeUpdate(all_or_nothing);
  Populate();
  faulty.Reset();
  run.ApplyUpdateFile(upd);
  const Tree new_tree = Product();
  int resumed_with_skips = 0;
  const int kills = DieAtEveryCall(upd, {FsCall::kRename, FsCall::kSync}, [&] {
    run.ApplyUpdateFile(upd);
    EXPECT_FALSE(state.UpdateFailed) << ::testing::PrintToString(Lines());
    EXPECT_EQ(Product(), new_tree) << ::testing::PrintToString(Lines());
    for (const auto& line : Lines()) resumed_with_skips += line.starts_with("   File already updated");
  });
  EXPECT_GT(kills, 5);
  EXPECT_GT(resumed_with_skips, 0);  // some kill came after a file was done

  // Another update file that meets a file already at its new version fails
  // on it, whatever happened before.
  Populate();
  UpdateFileWriter other;
  other.SetLabels("1", "2").AddDifference("a.txt", Fp(kA1), Fp(kA2), kDate, Bytes(Diff(kA1, kA2)));
  WriteFile(T("a.txt"), kA2);
  state.UpdateFailed = false;
  run.ApplyUpdateFile(Upd(other, "other.upd"));
  EXPECT_TRUE(state.UpdateFailed);
}

INSTANTIATE_TEST_SUITE_P(NormalAndAllOrNothing, CrashRecovery,
                         ::testing::Values(CrashCase{false, false}, CrashCase{true, false}, CrashCase{false, true},
                                           CrashCase{true, true}),
                         [](const auto& info) {
                           return std::string(info.param.all_or_nothing ? "AllOrNothing" : "Normal") +
                                  (info.param.open_folder ? "InAFolderOthersWrite" : "");
                         });

}  // namespace
}  // namespace rivelo::testing
