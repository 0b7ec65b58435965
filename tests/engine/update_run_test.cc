#include <algorithm>
#include <cstring>
#include <sys/stat.h>

#include <filesystem>
#include <random>

#include "engine/errors.h"
#include "codecs/lh5_decoder.h"
#include "engine/file_operations.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/held_file.h"

namespace rivelo::testing {
namespace {

constexpr const char* kOld = "the old version of a file, with some text that stays the same across versions";
constexpr const char* kNew = "the new version of a file, with some more text that stays the same across versions!";

TEST_F(EngineTest, EachOperationAppliesAndLogsItsSuccessLine) {
  WriteFile(T("doc.txt"), kOld);
  WriteFile(T("gone.txt"), "obsolete");
  std::filesystem::create_directory(T("sub"));
  UpdateFileWriter w;
  w.SetLabels("1.0", "2.0")
      .AddDifference("doc.txt", Fp(kOld), Fp(kNew), kDate, Bytes(Diff(kOld, kNew)))
      .AddContent("sub\\added.bin", {}, Fp("fresh bytes"), kDate, Bytes("fresh bytes"))
      .AddContent("empty.txt", {}, Fp(""), kDate, {})
      .AddDelete("gone.txt", {}, {}, 0);
  run.ApplyUpdateFile(Upd(w));

  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "Updated file to version \"2.0\":", "   " + T("doc.txt"), "",
                         "Added new file:", "   " + T("sub/added.bin"), "",
                         "Added new file:", "   " + T("empty.txt"), "",
                         "Deleted obsolete file:", "   " + T("gone.txt"), ""}));
  EXPECT_EQ(SnapshotTree(target.path()), (std::map<std::string, std::string>{
                                             {"doc.txt", kNew}, {"sub/", "<dir>"}, {"sub/added.bin", "fresh bytes"},
                                             {"empty.txt", ""}}));
  struct stat st;
  ASSERT_EQ(::stat(T("doc.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, *DosDateTimeToUnix(kDate));
  EXPECT_FALSE(state.UpdateFailed);
  EXPECT_EQ(progress.shows, 1);
  EXPECT_FALSE(progress.Visible());
  EXPECT_FALSE(shell.busy());
  EXPECT_EQ(result.modal_shows, 1);
  EXPECT_EQ(result.shown_captions[0], "Update abgeschlossen");
}

// One entry of each failing kind, run without all-or-nothing; the message is
// what follows the skip line's indented path.
TEST_F(EngineTest, FailureMessagesOfTheFileOperations) {
  const std::string other = "a third version that matches neither fingerprint";
  WriteFile(T("other.txt"), other);
  WriteFile(T("done.txt"), kNew);
  WriteFile(T("doc.txt"), kOld);
  WriteFile(T("crc.txt"), kOld);
  WriteFile(T("apply.txt"), kOld);
  WriteFile(T("result.txt"), kOld);
  std::string bad_crc_data;
  {
    auto d = DifferenceEntryData(Bytes(Diff(kOld, kNew)));
    d.back() ^= 1;  // the stored CRC of the difference data
    bad_crc_data.assign(d.begin(), d.end());
  }
  const std::string four = std::string("\x04\0\0\0", 4) + "abcd";
  // A stream made from other old bytes: its patched block's old CRC does not
  // match the file, although the file's fingerprint does.
  std::string other_old = kOld;
  other_old[10] ^= 0x20;
  const std::string wrong_old = Diff(other_old, kNew);

  UpdateFileWriter w;
  w.SetLabels("1.0", "2.0")
      .AddDifference("missing.txt", Fp(kOld), Fp(kNew), kDate, Bytes(Diff(kOld, kNew)))
      .AddDifference("done.txt", Fp(kOld), Fp(kNew), kDate, Bytes(Diff(kOld, kNew)))
      .AddDifference("other.txt", Fp(kOld), Fp(kNew), kDate, Bytes(Diff(kOld, kNew)))
      .AddEntry({"doc.txt", Fp(kOld), Fp(kNew), kDate, kOpUpdateByDifference},
                std::vector<std::uint8_t>(four.begin(), four.end()))
      .AddEntry({"crc.txt", Fp(kOld), Fp(kNew), kDate, kOpUpdateByDifference},
                std::vector<std::uint8_t>(bad_crc_data.begin(), bad_crc_data.end()))
      .AddDifference("apply.txt", Fp(kOld), Fp(kNew), kDate, Bytes(wrong_old))
      .AddDifference("result.txt", Fp(kOld), Fp("something else"), kDate, Bytes(Diff(kOld, kNew)))
      .AddContent("added.txt", {}, Fp("abcdefghijk"), kDate, Bytes("the content"))
      .AddContent("no-such-folder\\x.txt", {}, Fp("x"), kDate, Bytes("x"))
      .AddDelete("never-there.txt", {}, {}, 0);
  run.ApplyUpdateFile(Upd(w));

  const std::pair<const char*, std::string> expected[] = {
      {"missing.txt", "File not found."},
      {"done.txt", "File already updated to version \"2.0\""},
      {"other.txt", "File is not expected version \"1.0\""},
      {"doc.txt", "Invalid changes. The Update File may be corrupt."},
      {"crc.txt", "Invalid changes. The Update File may be corrupt."},
      {"apply.txt", "Error applying changes."},
      {"result.txt", "Updated file fails CRC check."},
      {"added.txt", "Added file fails CRC check."},
      {"no-such-folder/x.txt",
       "Cannot replace file. The file may be read-only. If so, change the attribute and try again."},
      {"never-there.txt", "File not found."},
  };
  std::vector<std::string> want;
  for (const auto& [name, message] : expected) {
    want.push_back("Skipping file: " + T(name));
    want.push_back("   " + message);
    want.push_back("");
  }
  EXPECT_EQ(Lines(), want);
  EXPECT_TRUE(state.UpdateFailed);
  // Nothing was changed and no working file is left.
  EXPECT_EQ(ReadFile(T("doc.txt")), kOld);
  EXPECT_EQ(ReadFile(T("result.txt")), kOld);
  EXPECT_EQ(SnapshotTree(target.path()).size(), 6u);
}

// The old file's version is judged on the whole file even where the
// difference stream reads only its beginning, and also when its size is that
// of the expected version.
TEST_F(EngineTest, VersionIsJudgedOnTheWholeOldFile) {
  const std::string old_text = kOld;
  const std::string head = old_text.substr(0, old_text.size() - 10);  // what the stream reads
  std::string changed_tail = old_text;
  changed_tail.back() ^= 0x20;
  std::string same_size_new = old_text;
  same_size_new[3] ^= 0x20;
  WriteFile(T("tail-intact.txt"), old_text);
  WriteFile(T("tail-changed.txt"), changed_tail);
  WriteFile(T("same-size-done.txt"), same_size_new);

  UpdateFileWriter w;
  w.SetLabels("1.0", "2.0")
      .AddDifference("tail-intact.txt", Fp(kOld), Fp(kNew), kDate, Bytes(Diff(head, kNew)))
      .AddDifference("tail-changed.txt", Fp(kOld), Fp(kNew), kDate, Bytes(Diff(head, kNew)))
      .AddDifference("same-size-done.txt", Fp(kOld), Fp(same_size_new), kDate, Bytes(Diff(kOld, same_size_new)));
  run.ApplyUpdateFile(Upd(w));

  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "Updated file to version \"2.0\":", "   " + T("tail-intact.txt"), "",
                         "Skipping file: " + T("tail-changed.txt"), "   File is not expected version \"1.0\"", "",
                         "Skipping file: " + T("same-size-done.txt"),
                         "   File already updated to version \"2.0\"", ""}));
  EXPECT_EQ(ReadFile(T("tail-intact.txt")), kNew);
  EXPECT_EQ(ReadFile(T("tail-changed.txt")), changed_tail);
  EXPECT_EQ(SnapshotTree(target.path()).size(), 3u);
}

TEST_F(EngineTest, HarmlessMissingDeleteDoesNotFailTheRun) {
  UpdateFileWriter w;
  w.SetAllOrNothing(true).AddDelete("never-there.txt", {}, {}, 0).AddContent("a.txt", {}, Fp("A"), kDate, Bytes("A"));
  run.ApplyUpdateFile(Upd(w));
  EXPECT_EQ(Lines(), (std::vector<std::string>{"Skipping file: " + T("never-there.txt"), "   File not found.", "",
                                               "Added new file:", "   " + T("a.txt"), ""}));
  EXPECT_FALSE(state.UpdateFailed);
}

TEST_F(EngineTest, FileHeldByAnotherProcessIsReportedWithTheOpenError) {
  WriteFile(T("held.txt"), kOld);
  UpdateFileWriter w;
  w.AddDifference("held.txt", Fp(kOld), Fp(kNew), kDate, Bytes(Diff(kOld, kNew)));
  {
    FileHeldByAnotherProcess other(T("held.txt"));
    run.ApplyUpdateFile(Upd(w));
  }
  EXPECT_EQ(Lines(), (std::vector<std::string>{"Skipping file: " + T("held.txt"),
                                               "   Datei " + T("held.txt") + " kann nicht ge\xC3\xB6" "ffnet werden",
                                               "File may be in use by another process or may be marked read-only.",
                                               ""}));
}

TEST_F(EngineTest, WorkingFileThatCannotBeCreatedIsReportedWithTheCreateError) {
  UpdateFileWriter w;
  w.AddContent("a.txt", {}, Fp("A"), kDate, Bytes("A"));
  faulty.FailNth(FsCall::kCreate, 2);  // the first one makes the run's journal
  run.ApplyUpdateFile(Upd(w));
  ASSERT_EQ(Lines().size(), 4u);
  EXPECT_TRUE(Lines()[1].starts_with("   Datei " + target.path() + "Riv")) << Lines()[1];
  EXPECT_TRUE(MatchesMask(Lines()[1], "*.TMP kann nicht erstellt werden", /*ignore_case=*/true)) << Lines()[1];
  EXPECT_EQ(Lines()[2], "File may be in use by another process or may be marked read-only.");
}

class ThreeEntries : public EngineTest {
 protected:
  // Entry 2 meets a file of another version.
  std::string Make(bool all_or_nothing) {
    WriteFile(T("one.txt"), kOld);
    WriteFile(T("two.txt"), "not the expected version");
    WriteFile(T("three.txt"), kOld);
    UpdateFileWriter w;
    w.SetLabels("1.0", "2.0").SetAllOrNothing(all_or_nothing);
    for (const char* name : {"one.txt", "two.txt", "three.txt"}) {
      w.AddDifference(name, Fp(kOld), Fp(kNew), kDate, Bytes(Diff(kOld, kNew)));
    }
    return Upd(w);
  }
};

TEST_F(ThreeEntries, WithoutAllOrNothingTheOthersAreApplied) {
  run.ApplyUpdateFile(Make(false));
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "Updated file to version \"2.0\":", "   " + T("one.txt"), "",
                         "Skipping file: " + T("two.txt"), "   File is not expected version \"1.0\"", "",
                         "Updated file to version \"2.0\":", "   " + T("three.txt"), ""}));
  EXPECT_EQ(ReadFile(T("one.txt")), kNew);
  EXPECT_EQ(ReadFile(T("three.txt")), kNew);
  EXPECT_TRUE(state.UpdateFailed);
}

TEST_F(ThreeEntries, AllOrNothingUndoesAndStops) {
  const std::string upd = Make(true);
  const auto before = SnapshotTree(target.path());
  run.ApplyUpdateFile(upd);
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "Updated file to version \"2.0\":", "   " + T("one.txt"), "",
                         "Skipping file: " + T("two.txt"), "   File is not expected version \"1.0\"", "",
                         "Undoing changes because this update must be \"all or nothing.\"",
                         "Updates not applied.", ""}));
  EXPECT_EQ(SnapshotTree(target.path()), before);
  EXPECT_TRUE(state.UpdateFailed);
}

TEST_F(EngineTest, AllOrNothingSuccessRemovesSavedOriginalsReadOnlyIncluded) {
  WriteFile(T("ro.txt"), kOld);
  ::chmod(T("ro.txt").c_str(), 0444);
  WriteFile(T("del.txt"), "x");
  UpdateFileWriter w;
  w.SetAllOrNothing(true)
      .AddDifference("ro.txt", Fp(kOld), Fp(kNew), kDate, Bytes(Diff(kOld, kNew)))
      .AddDelete("del.txt", {}, {}, 0);
  run.ApplyUpdateFile(Upd(w));
  EXPECT_EQ(SnapshotTree(target.path()), (std::map<std::string, std::string>{{"ro.txt", kNew}}));
  EXPECT_FALSE(state.UpdateFailed);
}

TEST_F(EngineTest, ReadOnlyTargetWithoutListCannotBeDeleted) {
  WriteFile(T("ro.txt"), kOld);
  ::chmod(T("ro.txt").c_str(), 0444);
  UpdateFileWriter w;
  w.AddDifference("ro.txt", Fp(kOld), Fp(kNew), kDate, Bytes(Diff(kOld, kNew)));
  run.ApplyUpdateFile(Upd(w));
  EXPECT_EQ(Lines()[1],
            "   Cannot delete old file. The file may be read-only. If so, change the attribute and try again.");
  EXPECT_EQ(SnapshotTree(target.path()), (std::map<std::string, std::string>{{"ro.txt", kOld}}));
}

TEST_F(EngineTest, SameFileTwiceInAllOrNothingIsUndoneToTheTrueOriginal) {
  const std::string mid = "an intermediate version of the file in between the two others";
  WriteFile(T("f.txt"), kOld);
  WriteFile(T("g.txt"), "unexpected");
  UpdateFileWriter w;
  w.SetAllOrNothing(true)
      .AddDifference("f.txt", Fp(kOld), Fp(mid), kDate, Bytes(Diff(kOld, mid)))
      .AddDifference("f.txt", Fp(mid), Fp(kNew), kDate, Bytes(Diff(mid, kNew)))
      .AddDelete("f.txt", {}, {}, 0)
      .AddContent("f.txt", {}, Fp("re-added"), kDate, Bytes("re-added"))
      .AddDifference("g.txt", Fp(kOld), Fp(kNew), kDate, Bytes(Diff(kOld, kNew)));
  const auto before = SnapshotTree(target.path());
  run.ApplyUpdateFile(Upd(w));
  EXPECT_EQ(SnapshotTree(target.path()), before);
  EXPECT_EQ(Lines().back(), "");
  EXPECT_EQ(Lines()[Lines().size() - 2], "Updates not applied.");
}

TEST_F(EngineTest, FramingUnknownOperationsTrailingRestAndEmptyPayloads) {
  UpdateFileWriter w;
  w.AddOther("x", {}, {}, 0, 0, Bytes("0123456789"))
      .AddOther("y", {}, {}, 0, 4, Bytes(""))
      .AddContent("a.txt", {}, Fp("A"), kDate, Bytes("A"))
      .AppendRaw(Bytes(std::string(284, 'r')));
  run.ApplyUpdateFile(Upd(w));
  EXPECT_EQ(Lines(), (std::vector<std::string>{"Added new file:", "   " + T("a.txt"), ""}));

  UpdateFileWriter only_unknown;
  only_unknown.AddOther("x", {}, {}, 0, 9, Bytes("abc"));
  run.ApplyUpdateFile(Upd(only_unknown));
  EXPECT_EQ(Lines(), (std::vector<std::string>{"There are no messages to report."}));

  run.ApplyUpdateFile(Upd(UpdateFileWriter()));
  EXPECT_EQ(Lines(), (std::vector<std::string>{"There are no messages to report."}));
  EXPECT_FALSE(state.UpdateFailed);
}

TEST_F(EngineTest, RebuildOfMissingFileFailsBeforeItsSizeFieldAndTheWalkGoesOn) {
  UpdateFileWriter w;
  w.AddDifference("missing.txt", Fp(kOld), Fp(kNew), kDate, Bytes(Diff(kOld, kNew)))
      .AddContent("a.txt", {}, Fp("A"), kDate, Bytes("A"));
  run.ApplyUpdateFile(Upd(w));
  EXPECT_EQ(Lines().size(), 6u);
  EXPECT_EQ(Lines()[3], "Added new file:");
}

TEST_F(EngineTest, BackwardLengthsEndTheWalkInsteadOfLooping) {
  std::vector<std::uint8_t> minus(4);
  const std::int32_t back = -300;
  std::memcpy(minus.data(), &back, 4);
  UpdateFileWriter w;
  w.AddContent("a.txt", {}, Fp("A"), kDate, Bytes("A"))
      .AddEntry({"x", {}, {}, 0, 7}, minus)
      .AddContent("b.txt", {}, Fp("B"), kDate, Bytes("B"));
  run.ApplyUpdateFile(Upd(w));
  // The walk goes no further, and an unknown operation's impossible length
  // is the file's failure.
  EXPECT_EQ(Lines(), (std::vector<std::string>{"Added new file:", "   " + T("a.txt"), "", "Updates not applied.",
                                               "The entry x (operation 7) declares -300 bytes of data, but the "
                                               "payload holds 286 more bytes: the Update File is corrupt."}));
  EXPECT_TRUE(state.UpdateFailed);
  EXPECT_FALSE(PathExists(T("b.txt")));
}

TEST_F(EngineTest, NamesLeadingOutsideTheTargetAreRefused) {
  for (const char* name : {"..\\escape.txt", "sub\\..\\..\\escape.txt", "\\abs.txt", "/abs.txt", "C:\\x.txt"}) {
    UpdateFileWriter w;
    w.AddContent(name, {}, Fp("evil"), kDate, Bytes("evil")).AddContent("ok.txt", {}, Fp("ok"), kDate, Bytes("ok"));
    run.ApplyUpdateFile(Upd(w));
    ASSERT_EQ(Lines().size(), 6u) << name;
    EXPECT_EQ(Lines()[1], "   The file name leads outside the target folder; the entry is refused.");
    EXPECT_EQ(Lines()[3], "Added new file:");
    ::unlink(T("ok.txt").c_str());
  }
  EXPECT_FALSE(PathExists(updates / "escape.txt"));
  EXPECT_FALSE(PathExists("/abs.txt"));
  EXPECT_TRUE(LeadsOutsideTarget(std::string("a\0b", 3)));
  EXPECT_FALSE(LeadsOutsideTarget("a..b\\c.txt"));
}

// The first entry's data decodes fine and its block ends; the next block's
// code table is damaged.  Decoded into memory or streamed, the run stops
// before any file changes, with nothing logged.
TEST_F(EngineTest, DamagedCodeTableAfterTheFirstEntryStopsTheRunBeforeAnyChange) {
  UpdateFileWriter first;
  first.AddContent("a.txt", {}, Fp("A"), kDate, Bytes("A"));
  const auto payload = first.BuildPayload();
  auto bits = Lh5Encode(payload);
  bits.insert(bits.end(), 64, 0xFF);  // the next block: a count field of 31 for 19 symbols
  UpdateFileWriter w;
  w.OverrideCompressed(bits).OverrideOriginalSize(static_cast<std::int32_t>(payload.size() + 600));
  const std::string upd = Upd(w);
  for (const std::int64_t limit : {std::int64_t{0}, kInMemoryPayloadLimit}) {
    run.Engine().SetInMemoryPayloadLimit(limit);
    const auto before = SnapshotTree(target.path());
    EXPECT_THROW(run.ApplyUpdateFile(upd), DamagedCodeTable) << limit;
    EXPECT_EQ(SnapshotTree(target.path()), before) << limit;
    EXPECT_TRUE(Lines().empty()) << limit;
    EXPECT_EQ(progress.shows, 0) << limit;
  }
  // With its stored CRC-32 wrong as well, the file is reported as corrupt:
  // the CRC speaks first, also when one pass checks both.
  std::string bytes = ReadFile(upd);
  bytes[80] ^= 1;
  WriteFile(upd, bytes);
  for (const std::int64_t limit : {std::int64_t{0}, kInMemoryPayloadLimit}) {
    run.Engine().SetInMemoryPayloadLimit(limit);
    const auto before = SnapshotTree(target.path());
    run.ApplyUpdateFile(upd);
    EXPECT_NE(std::find(Lines().begin(), Lines().end(), "Invalid changes. The Update File may be corrupt."),
              Lines().end())
        << limit;
    EXPECT_EQ(SnapshotTree(target.path()), before) << limit;
  }
}

// A streamed payload is checked beside the walk: an entry whose own data
// decodes fine is built, but neither put in place nor deleted, until the
// check has passed the whole payload.  With the damage 700 KB after the
// entry, the walk's own decoder is still far from it when the entry would
// change the folder; the run ends as if the damage had been found first.
TEST_F(EngineTest, StreamedPayloadChangesNothingBeforeItsWholeCodingIsChecked) {
  const std::string big(300000, 'x');
  std::string filler;
  for (int i = 0; filler.size() < 700000; ++i) filler += std::to_string(i * 7919) + ' ';
  struct Case {
    const char* what;
    bool batched;
    bool deletes;
  };
  for (const Case& c : {Case{"add on its own", false, false}, Case{"add in a batch", true, false},
                        Case{"delete", false, true}}) {
    WriteFile(T("old.txt"), "old");
    UpdateFileWriter first;
    if (c.deletes) {
      first.AddDelete("old.txt", Fp("old"), {}, kDate);
    } else {
      first.AddContent("big.bin", {}, Fp(big), kDate, Bytes(big));
    }
    first.AddOther("filler", {}, {}, kDate, 9, Bytes(filler));  // decoded, then passed over
    const auto payload = first.BuildPayload();
    auto bits = Lh5Encode(payload);
    bits.insert(bits.end(), 64, 0xFF);  // the next block: a count field of 31 for 19 symbols
    UpdateFileWriter w;
    w.OverrideCompressed(bits).OverrideOriginalSize(static_cast<std::int32_t>(payload.size() + 600));
    const std::string upd = Upd(w);
    run.Engine().SetInMemoryPayloadLimit(0);
    PlacementBatch::Limits limits;
    if (!c.batched) limits.max_entries = 1;
    run.Engine().SetPlacementBatchLimits(limits);
    const auto before = SnapshotTree(target.path());
    EXPECT_THROW(run.ApplyUpdateFile(upd), DamagedCodeTable) << c.what;
    EXPECT_TRUE(SnapshotTree(target.path()) == before) << c.what;  // not printed: 300 KB
    EXPECT_TRUE(Lines().empty()) << c.what;
    EXPECT_EQ(progress.shows, 0) << c.what;
  }
}

// The block starts of a framed stream at which its pulled decoding begins
// a piece, in order, the start of the bit stream first.
std::vector<Lh5ResumePoint> PieceStarts(const std::vector<std::uint8_t>& framed) {
  MemoryStream in(framed);
  Lh5DecodeStream pulled(in);
  std::vector<Lh5ResumePoint> starts;
  std::vector<std::uint8_t> piece(4096);
  while (const auto point = pulled.ResumePoint()) {
    if (starts.empty() || !(starts.back() == *point)) starts.push_back(*point);
    if (pulled.ReadUpTo(piece.data(), piece.size()) == 0) break;
  }
  return starts;
}

// Wherever a streamed payload's coding is damaged, nothing changes and
// nothing is logged: in a block the walk's own decoder reaches before the
// first change (the first, one in the middle) or one that only the check of
// the rest reads (near the end, after the end of the encoded data), whether
// a large add is put in place on its own or many small adds wait in batches.
// The same payloads undamaged apply, also when the walk has decoded every
// block before its one change.
TEST_F(EngineTest, StreamedPayloadDamagedAnywhereChangesNothing) {
  std::mt19937 random(5);
  const auto text = [&](std::size_t n) {
    std::string s;
    while (s.size() < n) s += std::to_string(random() % 100000) + ' ';
    s.resize(n);
    return s;
  };
  Lh5EncoderOptions small_blocks;
  small_blocks.block_symbols = 2000;
  struct Layout {
    const char* what;
    int files;
    std::size_t file_size;
    bool filler;  // a long entry after the files that changes nothing
  };
  for (const Layout& layout : {Layout{"one big add", 1, 1'500'000, false},
                               Layout{"one big add, then more", 1, 1'500'000, true},
                               Layout{"many adds batched", 200, 8000, true}}) {
    UpdateFileWriter w;
    std::vector<std::string> names;
    for (int i = 0; i < layout.files; ++i) {
      const std::string data = text(layout.file_size);
      names.push_back("f" + std::to_string(i) + ".txt");
      w.AddContent(names.back(), {}, Fp(data), kDate, Bytes(data));
    }
    if (layout.filler) w.AddOther("filler", {}, {}, kDate, 9, Bytes(std::string(400'000, 'z')));
    const auto payload = w.BuildPayload();
    const auto framed = Lh5EncodeFramed(payload, small_blocks);
    const std::vector<std::uint8_t> sound(framed.begin() + 4, framed.end());
    const auto starts = PieceStarts(framed);
    ASSERT_GT(starts.size(), 4u) << layout.what;
    const auto damaged_at = [&](const Lh5ResumePoint& block) {
      auto bits = sound;
      const std::int64_t header = (block.byte - 4) * 8 + block.bit;
      for (std::int64_t at = header + 16; at < header + 21; ++at) bits[at / 8] |= 0x80 >> (at % 8);  // 31 of 19
      return bits;
    };
    auto past_the_end = sound;
    past_the_end.insert(past_the_end.end(), 64, 0xFF);
    struct Damage {
      const char* where;
      std::vector<std::uint8_t> bits;
      std::int32_t size;
    };
    const auto size = static_cast<std::int32_t>(payload.size());
    for (const Damage& d : {Damage{"first block", damaged_at(starts.front()), size},
                            Damage{"middle", damaged_at(starts[starts.size() / 2]), size},
                            Damage{"last piece", damaged_at(starts.back()), size},
                            Damage{"past the last block", past_the_end, size + 600}}) {
      UpdateFileWriter damaged;
      damaged.OverrideCompressed(d.bits).OverrideOriginalSize(d.size);
      const std::string upd = Upd(damaged);
      run.Engine().SetInMemoryPayloadLimit(0);
      PlacementBatch::Limits limits;
      if (layout.files == 1) limits.max_entries = 1;
      run.Engine().SetPlacementBatchLimits(limits);
      const auto before = SnapshotTree(target.path());
      const int shows = progress.shows;
      EXPECT_THROW(run.ApplyUpdateFile(upd), DamagedCodeTable) << layout.what << ", " << d.where;
      EXPECT_TRUE(SnapshotTree(target.path()) == before) << layout.what << ", " << d.where;
      EXPECT_TRUE(Lines().empty()) << layout.what << ", " << d.where;
      EXPECT_EQ(progress.shows, shows) << layout.what << ", " << d.where;
    }
    UpdateFileWriter undamaged;
    undamaged.OverrideCompressed(sound).OverrideOriginalSize(size);
    run.ApplyUpdateFile(Upd(undamaged));
    EXPECT_FALSE(state.UpdateFailed) << layout.what;
    EXPECT_EQ(Lines().size(), 3u * names.size()) << layout.what;
    for (const auto& name : names) {
      EXPECT_TRUE(PathExists(T(name))) << layout.what << ", " << name;
      std::filesystem::remove(T(name));
    }
  }
}

TEST_F(EngineTest, HeaderFailureIsLoggedAndTheProgressWindowNeverShown) {
  UpdateFileWriter w;
  w.OverrideIdLabel("RIVELO-32  1.02");
  run.ApplyUpdateFile(Upd(w));
  EXPECT_EQ(Lines()[0], "Updates not applied.");
  EXPECT_EQ(Lines()[1], "The file");
  EXPECT_EQ(progress.shows, 0);
  EXPECT_TRUE(state.UpdateFailed);
}

// The error still reaches the caller, but not before the run was counted as
// failed and the log named it.
TEST_F(EngineTest, PayloadEndingInsideASizeFieldIsAnErrorTheRunDoesNotHandle) {
  UpdateFileWriter w;
  w.AddContent("a.txt", {}, Fp("A"), kDate, Bytes("A")).AddEntry({"x", {}, {}, 0, 9}, std::vector<std::uint8_t>{1, 2});
  EXPECT_THROW(run.ApplyUpdateFile(Upd(w)), ReadError);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"Added new file:", "   " + T("a.txt"), "", "Updates not applied.",
                                               "Stream-Read-Fehler"}));
  EXPECT_EQ(result.modal_shows, 1);  // the log is still presented
  EXPECT_TRUE(state.UpdateFailed);
}

TEST_F(EngineTest, SaveRunLogNamesAndCaption) {
  state.CommandLineMode = true;
  UpdateFileWriter ok;
  ok.AddContent("a.txt", {}, Fp("A"), kDate, Bytes("A"));
  run.ApplyUpdateFile(Upd(ok, "patch004.upd"));
  EXPECT_EQ(ReadFile(T("patch004.log")), "Added new file:\r\n   " + T("a.txt") + "\r\n\r\n");
  EXPECT_EQ(result.modal_shows, 0);

  run.ApplyUpdateFile(Upd(ok, "noext"));  // a.txt exists now: added again over it
  EXPECT_TRUE(PathExists(T("noext.log")));
  run.ApplyUpdateFile(Upd(ok, "two.dots.upd"));
  EXPECT_TRUE(PathExists(T("two.dots.log")));

  UpdateFileWriter bad;
  bad.AddDifference("missing.txt", Fp(kOld), Fp(kNew), kDate, Bytes(Diff(kOld, kNew)));
  run.ApplyUpdateFile(Upd(bad, "patch005.upd"));
  EXPECT_EQ(ReadFile(T("patch005.err")), "Skipping file: " + T("missing.txt") + "\r\n   File not found.\r\n\r\n");
  EXPECT_EQ(result.modal_shows, 1);
  EXPECT_EQ(result.shown_captions.back(), "Error in Update !");
  EXPECT_EQ(LogFileName("/x/y.z/name", ".log"), "name.log");
}

// A log that cannot be saved, for lack of room or of its folder, is shown
// whole with the reason, and the error still ends the run as before.
TEST_F(EngineTest, ALogThatCannotBeSavedIsShownWhole) {
  UpdateFileWriter bad;
  bad.AddDifference("missing.txt", Fp(kOld), Fp(kNew), kDate, Bytes(Diff(kOld, kNew)));
  const std::string failing = Upd(bad, "v.upd");
  UpdateFileWriter ok;
  ok.AddContent("a.txt", {}, Fp("A"), kDate, Bytes("A"));
  const std::string succeeding = Upd(ok, "w.upd");
  const std::vector<std::string> skipped = {"Skipping file: " + T("missing.txt"), "   File not found.", ""};

  // No room: nothing can be written into the log file.
  run.ApplyUpdateFile(failing);  // in window mode, so that only the saving below meets the fault
  state.CommandLineMode = true;
  faulty.Reset();
  faulty.FailNth(FsCall::kWrite, 1);
  EXPECT_THROW(run.SaveRunLog(failing), WriteError);
  std::vector<std::string> want = skipped;
  want.insert(want.end(), {"This log could not be saved as", "   " + T("v.err"), "Stream-Write-Fehler"});
  EXPECT_EQ(Lines(), want);
  EXPECT_EQ(result.modal_shows, 2);
  EXPECT_EQ(result.shown_captions.back(), "Error in Update !");

  // The folder is gone: the log of a successful run is shown too.
  faulty.Reset();
  state.UpdateFailed = false;
  std::filesystem::create_directory(T("w.log"));  // stands where the log should go
  EXPECT_THROW(run.ApplyUpdateFile(succeeding), EFCreateError);
  ASSERT_EQ(Lines().size(), 6u) << ::testing::PrintToString(Lines());
  EXPECT_EQ(Lines()[0], "Added new file:");
  EXPECT_EQ(Lines()[3], "This log could not be saved as");
  EXPECT_EQ(result.modal_shows, 3);
}

// Whatever stands under the log's name, or under the name it is written
// under first, is replaced as a name and never written through: a hard link
// to someone else's file keeps that file as it was.
TEST_F(EngineTest, ALogNameThatIsAHardLinkLeavesTheLinkedFileAlone) {
  state.CommandLineMode = true;
  const std::string outside = updates / "outside.txt";
  WriteFile(outside, "someone else's file");
  UpdateFileWriter ok;
  ok.AddContent("a.txt", {}, Fp("A"), kDate, Bytes("A"));
  const std::string upd = Upd(ok, "v.upd");
  for (const char* planted : {"v.log", "v.log.new"}) {
    SCOPED_TRACE(planted);
    std::filesystem::remove(T("a.txt"));
    std::filesystem::remove(T("v.log"));
    std::filesystem::create_hard_link(outside, T(planted));
    run.ApplyUpdateFile(upd);
    EXPECT_EQ(ReadFile(outside), "someone else's file");
    EXPECT_EQ(std::filesystem::hard_link_count(outside), 1u);
    EXPECT_EQ(ReadFile(T("v.log")), "Added new file:\r\n   " + T("a.txt") + "\r\n\r\n");
    EXPECT_EQ(SnapshotTree(target.path()).size(), 2u) << "nothing but the file and its log";
  }
  // An entry cannot claim the name the log is written under.
  UpdateFileWriter claim;
  claim.AddContent("v.log.new", {}, Fp("entry"), kDate, Bytes("entry"));
  run.ApplyUpdateFile(Upd(claim, "v.upd"));
  EXPECT_FALSE(PathExists(T("v.log.new")));
  EXPECT_NE(ReadFile(T("v.err")).find("keeps for itself"), std::string::npos);
}

}  // namespace
}  // namespace rivelo::testing

namespace rivelo::testing {
namespace {

// A changed version that cannot be deleted (another program holds it) blocks
// its restore; the next record is undone all the same, and the log names
// both paths.
TEST_F(EngineTest, UndoReportsWhatItCannotRestoreAndGoesOn) {
  WriteFile(T("a.txt"), "changed a");
  WriteFile(T("RivAAAA.TMP"), "original a");
  WriteFile(T("RivBBBB.TMP"), "original b");
  WriteFile(T("b.txt"), "changed b");
  const FileHeldByAnotherProcess held(T("a.txt"));
  UndoList list = {{T("a.txt"), T("RivAAAA.TMP")}, {T("b.txt"), T("RivBBBB.TMP")}, {"", ""}};
  RunContext context;
  context.TargetDir = state.TargetDir;
  RunEvents events;
  FileOperations ops(faulty, result.Log(), events, context);
  ops.UndoChanges(list);
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "Undoing changes because this update must be \"all or nothing.\"",
                         "Cannot delete changed version of file", "   " + T("a.txt"),
                         "Cannot restore original file", "   " + T("a.txt"), "which had been temporarily renamed",
                         "   " + T("RivAAAA.TMP")}));
  EXPECT_EQ(ReadFile(T("b.txt")), "original b");
  EXPECT_FALSE(PathExists(T("RivBBBB.TMP")));
  EXPECT_EQ(ReadFile(T("RivAAAA.TMP")), "original a");
}

}  // namespace
}  // namespace rivelo::testing

namespace rivelo::testing {
namespace {

// An unknown operation whose length cannot be is a damaged file: the run
// fails and says so, the entries after it are not applied, and an
// all-or-nothing run is undone.  A sane length is still passed over.
TEST_F(EngineTest, AnUnknownOperationsImpossibleLengthFailsTheFile) {
  state.CommandLineMode = true;
  struct Case {
    std::int32_t n;
    bool damaged;
  };
  for (const Case c : {Case{-1, true}, Case{-2147483647 - 1, true}, Case{1000, true}, Case{0, false}}) {
    for (const bool all_or_nothing : {false, true}) {
      SCOPED_TRACE(std::to_string(c.n) + (all_or_nothing ? " all or nothing" : ""));
      for (const auto& e : std::filesystem::directory_iterator(target.path())) std::filesystem::remove_all(e.path());
      state.UpdateFailed = false;
      UpdateFileWriter w;
      w.SetAllOrNothing(all_or_nothing);
      w.AddContent("before.txt", {}, Fp("before"), kDate, Bytes("before"));
      std::vector<std::uint8_t> n(4);
      std::memcpy(n.data(), &c.n, 4);
      w.AddEntry({"odd", {}, {}, 0, 9}, n);
      w.AddContent("after.txt", {}, Fp("after"), kDate, Bytes("after"));
      run.ApplyUpdateFile(Upd(w, "v.upd"));
      EXPECT_EQ(state.UpdateFailed, c.damaged);
      auto tree = SnapshotTree(target.path());
      if (!c.damaged) {
        EXPECT_EQ(tree["after.txt"], "after");
        continue;
      }
      EXPECT_EQ(tree.count("after.txt"), 0u);
      EXPECT_EQ(tree.count("before.txt"), all_or_nothing ? 0u : 1u);
      EXPECT_NE(tree["v.err"].find("Updates not applied.\r\nThe entry odd (operation 9) declares " +
                                   std::to_string(c.n) + " bytes of data"),
                std::string::npos)
          << tree["v.err"];
    }
  }
}

// An 88-byte file that claims a payload of 2^31-1 bytes and holds no data
// decodes to millions of empty entries, each of which fails: the run stops
// after a bounded number of them, with a bounded log, and says why.
TEST_F(EngineTest, AFileOfMillionsOfFailingEntriesStopsEarly) {
  state.CommandLineMode = true;
  UpdateFileWriter w;
  w.OverrideOriginalSize(0x7FFFFFFF).OverrideCompressed({});
  ASSERT_EQ(w.Build().size(), 88u);
  run.ApplyUpdateFile(Upd(w, "bomb.upd"));
  EXPECT_TRUE(state.UpdateFailed);
  ASSERT_FALSE(Lines().empty());
  EXPECT_EQ(Lines().back(),
            "The update was stopped after 10000 entries had failed; the rest of the Update File was not applied.");
  EXPECT_LE(Lines().size(), 3u * 10000 + 2);
  EXPECT_EQ(SnapshotTree(target.path()).size(), 1u) << "the log alone";
}

}  // namespace
}  // namespace rivelo::testing
