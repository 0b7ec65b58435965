// What a run tells its front end about how far it is: the new files' bytes
// written, a large added file's progress, and the number of entries of a
// payload, streamed or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/entry_count.h"
#include "engine/run_events.h"
#include "engine/update_log.h"
#include "engine/update_run.h"
#include "tests/engine/engine_fixture.h"

namespace rivelo::testing {
namespace {

class RecordingEvents final : public RunEvents {
 public:
  std::optional<std::int32_t> opened_count;
  std::vector<std::int32_t> known_counts;
  int entries_started = 0;
  int entries_started_when_known = -1;
  std::vector<std::pair<std::int32_t, std::int32_t>> progress;  // of the last entry started
  std::int64_t bytes_written = 0;

  void PayloadOpened(std::int64_t, std::optional<std::int32_t> entry_count) override { opened_count = entry_count; }
  void EntryCountKnown(std::int32_t entry_count) override {
    known_counts.push_back(entry_count);
    entries_started_when_known = entries_started;
  }
  void EntryStarted(const EntryStart&) override {
    ++entries_started;
    progress.clear();
  }
  void EntryProgress(std::int32_t done, std::int32_t total) override { progress.emplace_back(done, total); }
  void BytesWritten(std::int64_t bytes) override {
    EXPECT_GT(bytes, 0);
    bytes_written += bytes;
  }
};

std::string Pattern(std::size_t size, unsigned seed) {
  std::string s(size, '\0');
  unsigned x = seed;
  for (auto& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>('a' + (x >> 16) % 7);  // compresses, but not to nothing
  }
  return s;
}

class RunFigures : public EngineTest {
 protected:
  RecordingEvents Apply(const std::string& upd, std::int64_t in_memory_limit) {
    RecordingEvents events;
    UpdateLog log;
    UpdateRun engine(system, log, events);
    engine.SetInMemoryPayloadLimit(in_memory_limit);
    const RunOutcome outcome = engine.ApplyUpdateFile({upd, state.TargetDir, {}});
    EXPECT_FALSE(outcome.failed) << ::testing::PrintToString(log.Lines());
    return events;
  }
};

// A large added file's copy moves its entry's progress, piece by piece, up
// to the whole; the bytes written are the new files', whichever way the
// payload is read, and a rebuild's are its new file's (not the size of its
// small difference).
TEST_F(RunFigures, LargeAddMovesItsProgressAndBytesWrittenAreTheNewFiles) {
  const std::string big = Pattern(6 << 20, 1);  // above the size where the writes go to a second thread
  const std::string old_text = Pattern(300000, 2);
  std::string new_text = old_text;
  new_text.replace(1000, 5, "12345");
  for (const std::int64_t limit : {std::int64_t{0}, kInMemoryPayloadLimit}) {
    SCOPED_TRACE(limit);
    std::filesystem::remove_all(target.path());
    std::filesystem::create_directories(target.path());
    WriteFile(T("doc.txt"), old_text);
    UpdateFileWriter w;
    w.AddDifference("doc.txt", Fp(old_text), Fp(new_text), kDate, Bytes(Diff(old_text, new_text)))
        .AddContent("big.bin", {}, Fp(big), kDate, Bytes(big));
    const RecordingEvents events = Apply(Upd(w), limit);
    EXPECT_EQ(ReadFile(T("big.bin")), big);
    EXPECT_EQ(events.bytes_written, static_cast<std::int64_t>(big.size() + new_text.size()));
    // The add's own progress: many steps, never back, ending at the whole.
    const auto& p = events.progress;
    ASSERT_GE(p.size(), 10u);
    EXPECT_TRUE(std::is_sorted(p.begin(), p.end()));
    EXPECT_EQ(p.back(), std::make_pair(static_cast<std::int32_t>(big.size()), static_cast<std::int32_t>(big.size())));
    EXPECT_GT(p.front().first, 0);
    EXPECT_LT(p.front().first, p.back().first);
  }
}

// A streamed payload whose first entry is a large file shows its progress
// while that file is being built, once the payload's check has passed, not
// only after it (the check runs beside the walk; here it is given the time
// to pass while the first piece waits).
TEST_F(RunFigures, ALargeFirstFileOfAStreamedPayloadShowsItsProgressWhileItIsBuilt) {
  class Watching final : public RunEvents {
   public:
    int progress_before_accepted = 0;
    int progress_after_accepted = 0;
    bool accepted = false;
    void PayloadAccepted() override { accepted = true; }
    void EntryProgress(std::int32_t done, std::int32_t total) override {
      if (!accepted && progress_before_accepted++ == 0) std::this_thread::sleep_for(std::chrono::seconds(2));
      if (accepted && done < total) ++progress_after_accepted;
    }
  } events;
  const std::string big = Pattern(12 << 20, 4);
  UpdateFileWriter w;
  w.AddContent("big.bin", {}, Fp(big), kDate, Bytes(big));
  UpdateLog log;
  UpdateRun engine(system, log, events);
  engine.SetInMemoryPayloadLimit(0);
  ASSERT_FALSE(engine.ApplyUpdateFile({Upd(w), state.TargetDir, {}}).failed) << ::testing::PrintToString(log.Lines());
  EXPECT_TRUE(events.accepted);
  EXPECT_GT(events.progress_after_accepted, 0);
}

// Every payload gets its count: a payload held in memory when it opens; a
// streamed one once its counter is done, or at the latest as its last entry
// starts (here a large file last, which the counter is still decoding).
TEST_F(RunFigures, EveryPayloadGetsItsEntryCount) {
  struct Case {
    const char* what;
    int small_files;
    bool big_last;
    std::int64_t limit;
  };
  for (const Case& c : {Case{"in memory", 40, true, kInMemoryPayloadLimit}, Case{"streamed, small files", 300, false, 0},
                        Case{"streamed, a large file last", 40, true, 0}, Case{"streamed, one entry", 0, true, 0}}) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(target.path());
    std::filesystem::create_directories(target.path());
    UpdateFileWriter w;
    for (int i = 0; i < c.small_files; ++i) {
      const std::string text = Pattern(3000, static_cast<unsigned>(i));
      w.AddContent(std::to_string(i).append(".txt"), {}, Fp(text), kDate, Bytes(text));
    }
    const std::string big = Pattern(5 << 20, 9);
    if (c.big_last) w.AddContent("big.bin", {}, Fp(big), kDate, Bytes(big));
    const int entries = c.small_files + (c.big_last ? 1 : 0);
    const RecordingEvents events = Apply(Upd(w), c.limit);
    EXPECT_EQ(events.entries_started, entries);
    if (c.limit > 0) {
      EXPECT_EQ(events.opened_count, entries);
      EXPECT_TRUE(events.known_counts.empty());
    } else {
      EXPECT_EQ(events.opened_count, std::nullopt);
      EXPECT_EQ(events.known_counts, std::vector<std::int32_t>{entries});
      EXPECT_LT(events.entries_started_when_known, entries);  // before the last entry started
    }
  }
}

// The counter on its own, reading the update file at offsets: every entry
// of the payload, a delete (no data) included.
TEST_F(RunFigures, CounterCountsAStreamedPayloadsEntries) {
  UpdateFileWriter w;
  for (int i = 0; i < 25; ++i) w.AddContent(std::to_string(i), {}, Fp("x"), kDate, Bytes("x"));
  w.AddDelete("gone", Fp("y"), {}, kDate);
  const std::string upd = Upd(w);
  const auto file = system.OpenRead(upd);
  EntryCounter counter(*file, 84);
  EXPECT_EQ(counter.Await(), 26);
  EXPECT_EQ(counter.Count(), 26);
  // Stopped at once by its destructor: no wait for a count nobody reads.
  { EntryCounter dropped(*file, 84); }
}

}  // namespace
}  // namespace rivelo::testing
