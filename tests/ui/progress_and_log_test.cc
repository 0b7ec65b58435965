#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/file_system.h"
#include "tests/support/temp_dir.h"
#include "ui/console/console_front_end.h"
#include "ui/progress_window.h"
#include "engine/update_log.h"

namespace rivelo {
namespace {

TEST(MulDiv, RoundsHalvesAwayFromZero) {
  struct Case {
    std::int32_t a, b, c, expected;
  } cases[] = {
      {1, 100, 200, 1},        {1, 100, 201, 0},          {3, 100, 200, 2},  {-1, 100, 200, -1},
      {1, -100, 200, -1},      {2147483647, 100, 2147483647, 100},           {5, 100, 0, -1},
      {1, 1, 3, 0},            {2, 1, 3, 1},              {-2, 1, 3, -1},    {7, 100, -200, -4},
  };
  for (const auto& c : cases) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
}

class RecordingProgress final : public ProgressWindow {
 public:
  int processed = 0;

 protected:
  void ProcessPendingMessages() override { ++processed; }
};

TEST(ProgressWindow, GaugeArithmeticAndUntouchedRules) {
  RecordingProgress p;
  // No Total yet: the whole-file gauge is not touched; no CurrentTotal: nor is the file gauge.
  p.SetCompleted(50);
  p.SetCurrentCompleted(10);
  EXPECT_EQ(p.GeneralProgressBar(), 0);
  EXPECT_EQ(p.ProgressBar(), 0);
  EXPECT_EQ(p.processed, 2);

  p.SetTotal(200);  // MulDiv(Completed, 100, Total): 25
  EXPECT_EQ(p.GeneralProgressBar(), 25);
  EXPECT_EQ(p.processed, 2);  // setting Total lets nothing run

  ProgressBridge(p, 3, 4);  // CurrentTotal 4, CurrentCompleted 3
  EXPECT_EQ(p.ProgressBar(), 75);
  EXPECT_EQ(p.GeneralProgressBar(), 27);  // (50 + 3) * 100 / 200 = 26.5 -> 27

  p.SetCurrentCompleted(0);  // a new entry: the file gauge drops to 0
  EXPECT_EQ(p.ProgressBar(), 0);
  EXPECT_EQ(p.CurrentTotal(), 4);  // never reset

  p.SetCompleted(190);
  p.SetCurrentCompleted(4000);  // beyond both maxima: clamped to 100
  EXPECT_EQ(p.ProgressBar(), 100);
  EXPECT_EQ(p.GeneralProgressBar(), 100);
}

// A run of large files with small payload entries, as the engine drives the
// window: the whole-file gauge follows the payload and never goes backwards
// (the plain sum of file bytes and payload bytes showed 100% during the first
// file and 1% at the next).
TEST(ProgressWindow, WholeFileGaugeNeverGoesBackwards) {
  struct Entry {
    std::int32_t data_start, span, file_size;
  } entries[] = {{10, 400, 1'000'000}, {420, 0, 0}, {430, 560, 3'000'000}};
  RecordingProgress p;
  p.SetCompleted(900);  // left over from an earlier run
  p.SetTotal(1000);
  std::vector<int> shown;
  for (const auto& e : entries) {
    p.SetEntrySpan(e.span);
    p.SetCurrentCompleted(0);
    p.SetCompleted(e.data_start);
    shown.push_back(p.GeneralProgressBar());
    for (std::int32_t done = 0; e.file_size > 0 && done <= e.file_size; done += e.file_size / 4) {
      ProgressBridge(p, done, e.file_size);
      shown.push_back(p.GeneralProgressBar());
    }
  }
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << ::testing::PrintToString(shown);
  EXPECT_EQ(shown.front(), 1);
  EXPECT_EQ(shown[5], 41);   // the first file done: 10 + 400 of 1000 payload bytes
  EXPECT_EQ(shown.back(), 99);
  p.SetTotal(2000);  // a new run starts from its own figures
  p.SetEntrySpan(100);
  p.SetCurrentCompleted(0);
  p.SetCompleted(20);
  EXPECT_EQ(p.GeneralProgressBar(), 1);
}

TEST(UpdateLog, LineRulesAndSavedText) {
  UpdateLog log;
  log.Append("Added new file:\r\n   /t/a.txt\r\n");
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"Added new file:", "   /t/a.txt", ""}));
  log.Append("Updates not applied.\r\n");
  log.Append("one\nline\rstill");
  EXPECT_EQ(log.Lines().size(), 6u);
  EXPECT_EQ(log.Lines()[3], "Updates not applied.");
  EXPECT_EQ(log.Lines()[4], "");
  EXPECT_EQ(log.Lines()[5], "one\nline\rstill");

  testing::TempDir dir;
  FileSystem& fs = FileSystem::Default();
  testing::WriteFile(dir / "x.log", "old content that is longer than the new one ...........................");
  log.SaveToFile(fs, dir / "x.log");
  EXPECT_EQ(testing::ReadFile(dir / "x.log"),
            "Added new file:\r\n   /t/a.txt\r\n\r\nUpdates not applied.\r\n\r\none\nline\rstill\r\n");
  log.Clear();
  EXPECT_TRUE(log.Empty());
}

// Past its greatest length a log keeps its first lines and ends with one
// that says how many were left out; a cleared log starts afresh.
TEST(UpdateLog, KeepsItsFirstLinesUpToItsBound) {
  UpdateLog log(20);  // "abcdefgh\r\n" twice
  for (int i = 0; i < 2; ++i) {
    log.Append("abcdefgh");
    log.Append("abcdefgh\r\nijk");
    log.Append("lmn");
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"abcdefgh", "abcdefgh",
                                                     "This log has reached its greatest length; 2 further lines "
                                                     "were left out."}));
    EXPECT_LT(log.Text().size(), 20u + 100u);
    log.Clear();
  }
  EXPECT_EQ(UpdateLog::kMaxText, 16u << 20);
}

TEST(Console, MessagesBecomeTerminalLines) {
  EXPECT_EQ(ToTerminalLines("The first parameter:\n\rx.txt\n\ris not an .Upd-file."),
            "The first parameter:\nx.txt\nis not an .Upd-file.");
  EXPECT_EQ(ToTerminalLines("a\r\n   b\r\n"), "a\n   b\n");
}

// The engine's order per entry: label, then the file gauge reset, then the
// whole-file position; an entry with data of its own then moves the gauge.
void StartEntry(ProgressWindow& view, const std::string& name, std::int32_t position) {
  view.SetFileNameLabel(name);
  view.SetCurrentCompleted(0);
  view.SetCompleted(position);
}

TEST(Console, ProgressLineCountsEntriesAndShowsEachFilesOwnPercentage) {
  testing::TempDir dir;
  const std::string drawn_path = dir / "drawn";
  std::FILE* out = std::fopen(drawn_path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  {
    ConsoleProgressWindow view(out, /*is_terminal=*/true);
    view.SetTotal(1000);
    view.SetEntryCount(2);
    view.Show();
    StartEntry(view, "/t/a.bin", 0);
    ProgressBridge(view, 10, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(120));  // past the redraw limit
    StartEntry(view, "/t/b.bin", 500);
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    StartEntry(view, "/t/c\033]0;pwned\007\r\n", 600);  // a name that would retitle the terminal
    view.Hide();
  }
  std::fclose(out);
  const std::string drawn = testing::ReadFile(drawn_path);
  EXPECT_NE(drawn.find("[1/2]   0%  /t/a.bin"), std::string::npos) << drawn;
  EXPECT_NE(drawn.find("[2/2]   0%  /t/b.bin"), std::string::npos) << drawn;  // not a's 100%
  EXPECT_NE(drawn.find("/t/c\\x1B]0;pwned\\x07\\x0D\\x0A"), std::string::npos) << drawn;
  EXPECT_EQ(drawn.find("\033]"), std::string::npos);
  EXPECT_EQ(drawn.find("all files"), std::string::npos);
  EXPECT_EQ(drawn.substr(drawn.size() - 4), "\r\033[K");  // the line is gone at the end
}

// A rebuild of a large file from a small update file: the line tells the
// bytes written to the folder and their rate, not the update data read
// (18 kB here).  Entries started before the line shows (a streamed payload
// builds some before its check has passed) are counted, and a count that
// comes later is shown from then on.
TEST(Console, ProgressLineTellsTheBytesWrittenNotTheUpdateDataRead) {
  testing::TempDir dir;
  const std::string drawn_path = dir / "drawn";
  std::FILE* out = std::fopen(drawn_path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  {
    ConsoleProgressWindow view(out, /*is_terminal=*/true);
    view.SetTotal(18000);
    StartEntry(view, "/t/a.bin", 0);
    view.AddBytesWritten(1'000'000'000);
    view.Show();
    std::this_thread::sleep_for(std::chrono::milliseconds(120));  // past the redraw limit
    StartEntry(view, "/t/b.bin", 6000);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // past the time a rate needs
    view.SetEntryCount(4);
    view.AddBytesWritten(2'000'000'000);
    view.Hide();
  }
  std::fclose(out);
  const std::string drawn = testing::ReadFile(drawn_path);
  EXPECT_NE(drawn.find("[1]   0%  1.0 GB written  /t/a.bin"), std::string::npos) << drawn;
  EXPECT_NE(drawn.find("[2]   0%  1.0 GB written  /t/b.bin"), std::string::npos) << drawn;
  const auto last = drawn.find("[2/4]   0%  3.0 GB written, ");
  ASSERT_NE(last, std::string::npos) << drawn;
  // 2 GB in well under an hour: never the kB/s of the update data.
  const std::string rate = drawn.substr(last, drawn.find("  /t/b.bin", last) - last);
  EXPECT_TRUE(rate.ends_with(" MB/s") || rate.ends_with(" GB/s")) << rate;
}

TEST(Console, ProgressLineFitsTheTerminal) {
  EXPECT_EQ(FormatProgressLine(3, 7, 45, 3'000'000'000, 1.25e6, "/t/a.bin", 80),
            "[3/7]  45%  3.0 GB written, 1.2 MB/s  /t/a.bin");
  EXPECT_EQ(FormatProgressLine(2, 0, 130, 0, -1, "x", 80), "[2] 100%  x");
  // Too early for a rate, or nothing written yet (a deletion): left out.
  EXPECT_EQ(FormatProgressLine(2, 4, 73, 420'000'000, -1, "x", 80), "[2/4]  73%  420.0 MB written  x");
  EXPECT_EQ(FormatProgressLine(2, 4, 73, 0, 5.0, "x", 80), "[2/4]  73%  x");
  // The name loses its beginning, the line never exceeds the width.
  EXPECT_EQ(FormatProgressLine(1, 1, 0, 999, 999, "/folder/sub/file.txt", 41),
            "[1/1]   0%  999 B written, 999 B/s  ...xt");
  EXPECT_EQ(FormatProgressLine(1, 1, 0, 999, 999, "/folder/sub/file.txt", 37), "[1/1]   0%  999 B written, 999 B/s  ");
  EXPECT_EQ(FormatProgressLine(10, 12, 5, 0, -1, "name", 5), "[10/1");
}

}  // namespace
}  // namespace rivelo
