// Entries whose new versions wait in a batch must give the very run that
// entries placed one by one give: the same log, line for line, the same
// folder, the same outcome, whether an entry fails while its file is built
// or while it is put in place, and whether later entries depend on earlier
// ones of the batch.
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string_view>

#include "engine/placement_batch.h"
#include "tests/engine/engine_fixture.h"

namespace rivelo::testing {
namespace {

constexpr PlacementBatch::Limits kEntryByEntry{1, 1, 1};
// Small enough that the updates below fill several batches, and flushed in
// one go from two files on.
constexpr PlacementBatch::Limits kSmallBatches{4, 1 << 20, 2};

std::string Version(int file, int version) {
  std::string text = "file ";
  text += std::to_string(file);
  text += ", version ";
  text += std::to_string(version);
  text.append(200, 'x');
  return text;
}

class PlacementBatchTest;

std::string Name(int file) {
  std::string name = "f";
  name += std::to_string(file);
  name += ".txt";
  return name;
}

struct Case {
  const char* name;
  bool all_or_nothing;
  std::function<void(UpdateFileWriter&, PlacementBatchTest&)> middle;  // entries between the rebuilds
  std::function<void(PlacementBatchTest&)> populate;                  // besides the rebuilt files
};

class PlacementBatchTest : public EngineTest {
 protected:
  // Ten rebuilds, `c.middle`'s entries after the fifth.
  std::string MakeUpdate(const Case& c) {
    UpdateFileWriter w;
    w.SetLabels("1", "2").SetAllOrNothing(c.all_or_nothing);
    for (int i = 0; i < 10; ++i) {
      if (i == 5 && c.middle) c.middle(w, *this);
      w.AddDifference(Name(i), Fp(Version(i, 1)), Fp(Version(i, 2)), kDate,
                      Bytes(Diff(Version(i, 1), Version(i, 2))));
    }
    return Upd(w);
  }

  void Populate(const Case& c) {
    for (const auto& e : std::filesystem::directory_iterator(target.path())) {
      // Read-only files go too (Windows removes none that is marked so).
      std::error_code ignored;
      std::filesystem::permissions(e.path(), std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::add, ignored);
      std::filesystem::remove_all(e.path());
    }
    for (int i = 0; i < 10; ++i) WriteFile(T(Name(i)), Version(i, 1));
    if (c.populate) c.populate(*this);
  }

  struct Outcome {
    std::vector<std::string> log;
    std::map<std::string, std::string> tree;
    bool failed;
    int syncs;
  };

  Outcome Apply(const Case& c, const std::string& upd, const PlacementBatch::Limits& limits) {
    Populate(c);
    run.Engine().SetPlacementBatchLimits(limits);
    state.UpdateFailed = false;
    faulty.Reset();
    run.ApplyUpdateFile(upd);
    return {Lines(), SnapshotTree(target.path()), state.UpdateFailed, faulty.Calls(FsCall::kSync)};
  }

 public:
  using EngineTest::Diff;
  using EngineTest::T;
};

TEST_F(PlacementBatchTest, BatchedRunsGiveTheLogAndFolderOfEntryByEntryRuns) {
  const auto not_expected = [](UpdateFileWriter& w, PlacementBatchTest&) {
    w.AddDifference("other.txt", Fp("old"), Fp("new"), kDate, Bytes("no matter"));  // fails while built
  };
  const auto no_folder = [](UpdateFileWriter& w, PlacementBatchTest&) {
    w.AddContent("no-such-folder\\x.txt", {}, Fp("x"), kDate, Bytes("x"));  // fails while put in place
  };
  const auto other_version = [](PlacementBatchTest& t) { WriteFile(t.T("other.txt"), "a version of its own"); };
  const auto read_only = [](UpdateFileWriter& w, PlacementBatchTest&) {
    w.AddContent("locked.txt", {}, Fp("new"), kDate, Bytes("new"));  // fails while put in place
  };
  const auto locked = [](PlacementBatchTest& t) {
    WriteFile(t.T("locked.txt"), "old");
    ::chmod(t.T("locked.txt").c_str(), 0444);
  };
  // Entries that need what an earlier entry of the same batch did: a file
  // added, then rebuilt (spelt another way), a file added then deleted, a
  // file added twice, a file deleted then added again.
  const auto dependent = [](UpdateFileWriter& w, PlacementBatchTest& t) {
    w.AddContent("x.txt", {}, Fp("x, first"), kDate, Bytes("x, first"))
        .AddDifference(".\\x.txt", Fp("x, first"), Fp("x, second"), kDate, Bytes(t.Diff("x, first", "x, second")))
        .AddContent("y.txt", {}, Fp("y"), kDate, Bytes("y"))
        .AddDelete("y.txt", {}, {}, 0)
        .AddContent("z.txt", {}, Fp("z, first"), kDate, Bytes("z, first"))
        .AddContent("z.txt", {}, Fp("z, second"), kDate, Bytes("z, second"))
        .AddDelete("f9.txt", {}, {}, 0)
        .AddContent("f9.txt", {}, Fp(Version(9, 1)), kDate, Bytes(Version(9, 1)));
  };
  const Case cases[] = {
      {"all succeed", false, nullptr, nullptr},
      {"all succeed, all or nothing", true, nullptr, nullptr},
      {"fails while built", false, not_expected, other_version},
      {"fails while built, all or nothing", true, not_expected, other_version},
      {"fails while placed", false, no_folder, nullptr},
      {"fails while placed, all or nothing", true, no_folder, nullptr},
      {"read-only target", false, read_only, locked},
      {"depends on the batch", false, dependent, nullptr},
      {"depends on the batch, all or nothing", true, dependent, nullptr},
  };
  const bool one_go_flush = FileSystem::Default().SyncFileSystem(target.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string upd = MakeUpdate(c);
    const Outcome one_by_one = Apply(c, upd, kEntryByEntry);
    const Outcome batched = Apply(c, upd, kSmallBatches);
    EXPECT_EQ(batched.log, one_by_one.log);
    EXPECT_EQ(batched.tree, one_by_one.tree);
    EXPECT_EQ(batched.failed, one_by_one.failed);
    if (!c.middle && one_go_flush) {
      // The batch is no mere detour: it flushes far less often (where the
      // system can flush a whole batch at once; elsewhere file by file).
      EXPECT_LT(batched.syncs * 2, one_by_one.syncs);
    }
    if (std::string_view(c.name).starts_with("depends")) {
      EXPECT_EQ(batched.tree.at("x.txt"), "x, second");
      EXPECT_EQ(batched.tree.count("y.txt"), 0u);
      EXPECT_EQ(batched.tree.at("z.txt"), "z, second");
      EXPECT_EQ(batched.tree.at("f9.txt"), Version(9, 2));
    }
  }
}

TEST(PathKey, SpellingsOfOneNameAgree) {
  EXPECT_EQ(PathKey("/t/a/./b//c"), PathKey("/t/a/b/c"));
  EXPECT_EQ(PathKey("/t/./x.txt"), PathKey("/t/x.txt"));
  EXPECT_NE(PathKey("/t/a/b"), PathKey("/t/ab"));
}

}  // namespace
}  // namespace rivelo::testing
