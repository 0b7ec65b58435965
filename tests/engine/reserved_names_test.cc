// Names a run keeps for itself (its working names, its journal, its log
// file) are never given to an entry: such an entry fails with a message of its
// own, and nothing of the product's or of the run's own is lost.
#include <cstdio>
#include <filesystem>

#include "engine/undo_journal.h"
#include "platform/paths.h"
#include "tests/engine/engine_fixture.h"

namespace rivelo::testing {
namespace {

constexpr const char* kRefused = "The file name is one the updater keeps for itself";

std::size_t Refusals(const std::vector<std::string>& lines) {
  std::size_t n = 0;
  for (const auto& line : lines) n += line.find(kRefused) != std::string::npos;
  return n;
}

TEST_F(EngineTest, EntriesNamedLikeTheRunsOwnFilesAreRefused) {
  state.CommandLineMode = true;
  std::filesystem::create_directory(T("sub"));
  WriteFile(T("v.log"), "the product's own v.log");
  UpdateFileWriter w;
  const std::vector<std::string> kept = {"v.log", "v.err", "./v.err", "Rivelo.journal", "sub\\..\\Rivelo.journal",
                                         "Riv0001.TMP", "rivabcd.tmp", "sub\\Riv1234.TMP", "Riv12345.TMP"};
  for (const auto& name : kept) w.AddContent(name, {}, Fp(name + " entry"), kDate, Bytes(name + " entry"));
  w.AddContent("ok.txt", {}, Fp("ok"), kDate, Bytes("ok"));
  // Another spelling is another name only where names keep their case.
  w.AddContent("V.Log", {}, Fp("upper"), kDate, Bytes("upper"));
  run.ApplyUpdateFile(Upd(w, "v.upd"));

  EXPECT_TRUE(state.UpdateFailed);
  // "sub\..\" leads outside by its form and is refused as such.
  const std::size_t by_case = kCaseInsensitiveNames ? 1 : 0;
  EXPECT_EQ(Refusals(Lines()), kept.size() - 1 + by_case) << ::testing::PrintToString(Lines());
  auto tree = SnapshotTree(target.path());
  EXPECT_EQ(tree["ok.txt"], "ok");
  EXPECT_EQ(tree.count("V.Log"), 1 - by_case);
  EXPECT_EQ(tree.count(kJournalName), 0u);
  // The log is the run's, not an entry's content; nothing else lies there.
  EXPECT_NE(tree["v.err"].find(kRefused), std::string::npos);
  tree.erase("v.err");
  tree.erase("ok.txt");
  tree.erase("V.Log");
  tree.erase("v.log");
  tree.erase("sub/");
  EXPECT_EQ(tree, (std::map<std::string, std::string>{})) << ::testing::PrintToString(tree);
}

// An update adding files named as the run's working names used to report
// success while losing some of them to its own clean-up; now each is refused
// and every other file arrives whole, in a batch or one by one.
TEST_F(EngineTest, AnUpdateOfWorkingNamesLosesNothing) {
  for (const bool all_or_nothing : {false, true}) {
    SCOPED_TRACE(all_or_nothing ? "all or nothing" : "normal");
    for (const auto& e : std::filesystem::directory_iterator(target.path())) std::filesystem::remove_all(e.path());
    WriteFile(T("f0.txt"), "old");
    UpdateFileWriter w;
    w.SetAllOrNothing(all_or_nothing);
    std::map<std::string, std::string> want{{"f0.txt", "old"}};
    for (int i = 0; i < 300; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "Riv%04X.TMP", i + 1);
      w.AddContent(name, {}, Fp(name), kDate, Bytes(name));
      char file_name[16];
      std::snprintf(file_name, sizeof file_name, "f%d.txt", i);
      const std::string file = file_name;
      w.AddContent(file, {}, Fp(file + ", new"), kDate, Bytes(file + ", new"));
      if (!all_or_nothing) want[file] = file + ", new";
    }
    run.ApplyUpdateFile(Upd(w));
    EXPECT_TRUE(state.UpdateFailed);
    EXPECT_EQ(Refusals(Lines()), all_or_nothing ? 1u : 300u);
    EXPECT_EQ(SnapshotTree(target.path()), want);
    state.UpdateFailed = false;
  }
}

}  // namespace
}  // namespace rivelo::testing

namespace rivelo::testing {
namespace {

// Another spelling of a kept name (a trailing separator, "." parts, empty
// parts) is the kept name itself once the file system has resolved it, and
// is refused like it; so is a name that resolves to the target folder.
TEST_F(EngineTest, SpellingsThatResolveToKeptNamesAreRefused) {
  state.CommandLineMode = true;
  std::filesystem::create_directory(T("sub"));
  const std::vector<std::string> aliases = {
      "Riv0001.TMP\\",        "Riv0001.TMP\\.", "Riv0001.TMP/./",    ".\\Rivelo.journal\\",
      "sub\\\\Riv00AB.TMP",   ".\\v.err\\.",    "v.log/",            "v.log.new\\",
      ".",                    ".\\",            ".\\.\\"};
  for (const bool delete_them : {false, true}) {
    SCOPED_TRACE(delete_them ? "deletes" : "adds");
    UpdateFileWriter w;
    for (const auto& name : aliases) {
      if (delete_them) {
        w.AddDelete(name, {}, {}, kDate);
      } else {
        w.AddContent(name, {}, Fp("entry"), kDate, Bytes("entry"));
      }
    }
    state.UpdateFailed = false;
    run.ApplyUpdateFile(Upd(w, "v.upd"));
    EXPECT_TRUE(state.UpdateFailed);
    // The names that reach the folder itself are refused as outside it, the
    // others as the run's own.
    EXPECT_EQ(Refusals(Lines()), aliases.size() - 3) << ::testing::PrintToString(Lines());
    auto tree = SnapshotTree(target.path());
    tree.erase("v.err");
    EXPECT_EQ(tree, (std::map<std::string, std::string>{{"sub/", "<dir>"}}));
  }
}

// An all-or-nothing update whose deletes name the working files by another
// spelling cannot delete the original it set aside: the failing entry at the
// end undoes everything, and the product's file is as it was.
TEST_F(EngineTest, AliasesOfWorkingNamesCannotLoseASetAsideOriginal) {
  WriteFile(T("keep.txt"), "original");
  UpdateFileWriter w;
  w.SetAllOrNothing(true);
  w.AddContent("keep.txt", {}, Fp("new"), kDate, Bytes("new"));
  for (unsigned number = 1; number <= 0xFFFF; ++number) {
    char name[24];
    std::snprintf(name, sizeof name, number % 2 != 0 ? "Riv%04X.TMP\\" : "Riv%04X.TMP\\.", number);
    w.AddDelete(name, {}, {}, kDate);
  }
  w.AddDifference("missing.txt", Fp("a"), Fp("b"), kDate, Bytes(Diff("a", "b")));
  run.ApplyUpdateFile(Upd(w));
  EXPECT_TRUE(state.UpdateFailed);
  EXPECT_EQ(SnapshotTree(target.path()), (std::map<std::string, std::string>{{"keep.txt", "original"}}));
}

// Names with control characters are refused, and the log shows them with
// those bytes escaped, so that no name can add a line of its own to it.
TEST_F(EngineTest, NamesWithControlCharactersAreRefusedAndShownEscaped) {
  state.CommandLineMode = true;
  const std::string forged = "a.txt\r\nUpdated file to version \"9\":\r\n   /etc/passwd";
  UpdateFileWriter w;
  for (const std::string& name : {forged, std::string("tab\there"), std::string("esc\x1B[2J"),
                                  std::string("del\x7F"), std::string("nul\0x", 5)}) {
    w.AddContent(name, {}, Fp("x"), kDate, Bytes("x"));
  }
  w.AddContent("ok.txt", {}, Fp("ok"), kDate, Bytes("ok"));
  run.ApplyUpdateFile(Upd(w, "v.upd"));
  EXPECT_TRUE(state.UpdateFailed);
  const std::string refused = "   The file name holds control characters, which no file name of a product has; "
                              "the entry is refused.";
  const std::string outside = "   The file name leads outside the target folder; the entry is refused.";
#ifdef _WIN32
  const std::string blanks;  // Windows drops the blanks that end a part of a name
#else
  const std::string blanks = "   ";
#endif
  const std::vector<std::string> want = {
      "Skipping file: " + T("a.txt\\x0D\\x0AUpdated file to version \"9\":\\x0D\\x0A" + blanks + "/etc/passwd"),
      refused, "",
      "Skipping file: " + T("tab\\x09here"), refused, "",
      "Skipping file: " + T("esc\\x1B[2J"), refused, "",
      "Skipping file: " + T("del\\x7F"), refused, "",
      "Skipping file: " + T("nul\\x00x"), outside, "",  // a NUL byte cuts the name short: it leads elsewhere
      "Added new file:", "   " + T("ok.txt"), ""};
  EXPECT_EQ(Lines(), want);
  EXPECT_EQ(SnapshotTree(target.path()),
            (std::map<std::string, std::string>{{"ok.txt", "ok"}, {"v.err", ReadFile(T("v.err"))}}));
}

}  // namespace
}  // namespace rivelo::testing
