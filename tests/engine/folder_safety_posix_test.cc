// What keeps a run inside its folder on POSIX systems: no way out through
// symbolic links, files keep their mode, and an update "file" that is a pipe
// is refused without waiting; a folder swapped for a link while runs go on
// never leads a run outside.
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "engine/undo_journal.h"
#include "tests/engine/engine_fixture.h"

namespace rivelo::testing {
namespace {

constexpr const char* kOld = "the old version of a file, with some text that stays the same across versions";
constexpr const char* kNew = "the new version of a file, with some more text that stays the same across versions!";

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST_F(EngineTest, PathsThroughSymbolicLinksAreRefused) {
  TempDir outside;
  WriteFile(outside / "y.txt", kOld);
  WriteFile(outside / "z.txt", "outside");
  WriteFile(outside / "f.txt", kOld);
  std::filesystem::create_directory_symlink(outside.path(), T("link"));
  std::filesystem::create_symlink(outside / "f.txt", T("f.txt"));
  std::filesystem::create_directory(T("real"));
  const auto outside_before = SnapshotTree(outside.path());

  for (const bool all_or_nothing : {false, true}) {
    SCOPED_TRACE(all_or_nothing ? "all or nothing" : "normal");
    UpdateFileWriter w;
    w.SetAllOrNothing(all_or_nothing)
        .AddContent("link\\x.txt", {}, Fp("evil"), kDate, Bytes("evil"))
        .AddDifference("link\\y.txt", Fp(kOld), Fp(kNew), kDate, Bytes(Diff(kOld, kNew)))
        .AddDelete("link\\z.txt", {}, {}, 0)
        .AddDifference("f.txt", Fp(kOld), Fp(kNew), kDate, Bytes(Diff(kOld, kNew)))
        .AddDelete("f.txt", {}, {}, 0)
        .AddContent("real\\..\\link\\w.txt", {}, Fp("evil"), kDate, Bytes("evil"));
    run.ApplyUpdateFile(Upd(w));
    std::size_t refusals = 0;
    for (const auto& line : Lines()) refusals += line.ends_with("leads outside the target folder; the entry is refused.");
    EXPECT_EQ(refusals, all_or_nothing ? 1u : 6u) << ::testing::PrintToString(Lines());
    EXPECT_EQ(SnapshotTree(outside.path()), outside_before);
  }
  EXPECT_TRUE(std::filesystem::is_symlink(T("f.txt")));
  EXPECT_TRUE(system.IsPlainPathBeneath(target.path(), T("real/new.txt")));
}

TEST_F(EngineTest, FilesKeepTheirModeAndNewFilesFollowTheUmask) {
  const mode_t old_umask = ::umask(022);
  WriteFile(T("tool.sh"), kOld);
  ::chmod(T("tool.sh").c_str(), 0750);
  WriteFile(T("secret.txt"), "old secret");
  ::chmod(T("secret.txt").c_str(), 0600);
  for (const bool all_or_nothing : {false, true}) {
    UpdateFileWriter w;
    w.SetAllOrNothing(all_or_nothing)
        .AddDifference("tool.sh", Fp(kOld), Fp(kNew), kDate, Bytes(Diff(kOld, kNew)))
        .AddContent("secret.txt", {}, Fp("new secret"), kDate, Bytes("new secret"))
        .AddContent("fresh.txt", {}, Fp("fresh"), kDate, Bytes("fresh"));
    run.ApplyUpdateFile(Upd(w));
    EXPECT_EQ(ModeOf(T("tool.sh")), 0750u);
    EXPECT_EQ(ModeOf(T("secret.txt")), 0600u);
    EXPECT_EQ(ModeOf(T("fresh.txt")), 0644u);
    // Back to the old versions for the second round.
    std::filesystem::remove(T("tool.sh"));
    WriteFile(T("tool.sh"), kOld);
    ::chmod(T("tool.sh").c_str(), 0750);
    std::filesystem::remove(T("fresh.txt"));
  }
  ::umask(old_umask);
}

TEST_F(EngineTest, APipeGivenAsUpdateFileIsRefusedAtOnce) {
  const std::string pipe = updates / "patch.upd";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  run.ApplyUpdateFile(pipe);
  EXPECT_TRUE(state.UpdateFailed);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"Updates not applied.", "Can't find file containing changes",
                                               "   " + pipe}));
}

// Another process that can write the folder swaps a folder on the entries'
// paths for a link to outside, and back, as fast as it can, while real runs
// (normal and all-or-nothing) add, rebuild and delete files in it.  Whatever
// the swap makes of an entry, nothing outside may change.
TEST_F(EngineTest, AFolderSwappedForALinkDuringRunsNeverLeadsOutside) {
  constexpr int kRoundsEach = 12;
  constexpr int kFiles = 24;
  const auto nth = [](const char* stem, int i) {
    std::string name = stem;
    name += std::to_string(i);
    return name;
  };
  TempDir outside;
  UpdateFileWriter normal, all_or_nothing;
  all_or_nothing.SetAllOrNothing(true);
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = nth("f", i) + ".txt";
    // Outside holds the very versions the entries expect, so only the path
    // decides where a change would land.
    WriteFile(outside / name, kOld);
    WriteFile(outside / nth("gone", i), "outside");
    for (auto* w : {&normal, &all_or_nothing}) {
      w->AddDifference("sub\\" + name, Fp(kOld), Fp(kNew), kDate, Bytes(Diff(kOld, kNew)))
          .AddContent(nth("sub\\new", i), {}, Fp("added"), kDate, Bytes("added"))
          .AddDelete(nth("sub\\gone", i), {}, {}, 0);
    }
  }
  const std::string normal_file = Upd(normal, "normal.upd"), all_file = Upd(all_or_nothing, "all.upd");
  const auto outside_before = SnapshotTree(outside.path());
  const std::string sub = T("sub"), away = T("sub.away");

  int rounds = 0;
  for (int round = 0; round < 2 * kRoundsEach; ++round) {
    std::filesystem::remove_all(sub);
    std::filesystem::remove_all(away);
    std::filesystem::create_directory(sub);
    for (int i = 0; i < kFiles; ++i) {
      WriteFile(T(nth("sub/f", i) + ".txt"), kOld);
      WriteFile(T(nth("sub/gone", i)), "inside");
    }
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
      while (!stop.load()) {
        if (::rename(sub.c_str(), away.c_str()) != 0) continue;
        ::symlink(outside.path().c_str(), sub.c_str());
        std::this_thread::yield();
        ::unlink(sub.c_str());
        ::rename(away.c_str(), sub.c_str());
      }
    });
    run.ApplyUpdateFile(round % 2 == 0 ? normal_file : all_file);
    stop = true;
    swapper.join();
    ++rounds;
    ASSERT_EQ(SnapshotTree(outside.path()), outside_before) << "round " << round;
  }
  EXPECT_EQ(rounds, 2 * kRoundsEach);
}

}  // namespace
}  // namespace rivelo::testing
