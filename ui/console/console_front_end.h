// The console front end, for the command-line mode without a display and for
// servers.  Everything goes to one output (standard error): message boxes and
// the result window are written out (caption, then the text, line breaks as
// lines) and nothing waits for a key.  When the output is a terminal, the
// progress window is a single line (entry N of COUNT, the current file's
// percentage, the new files' bytes written to the folder and their rate, the
// file name) redrawn at most ten times a second, and each finished update
// file leaves a summary line; otherwise neither writes anything.  The
// options --quiet, --no-progress and --summary change that, all in
// DecideConsoleOutput.
//
// The console does not show the total gauge of the progress model: the
// model keeps its values for the windows, but they mix the units of the
// payload and of the current file, so the entry count tells progress here.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include <memory>

#include "ui/front_end.h"
#include "ui/progress_window.h"
#include "ui/result_window.h"
#include "ui/shell.h"

namespace rivelo {

// The command line's wishes for what the console writes.
struct ConsoleOptions {
  bool quiet = false;        // silent when there is nothing to do or all went well
  bool no_progress = false;  // no progress line, even on a terminal
  bool summary = false;      // the summary lines, even off a terminal
};

// What the console writes besides failures and refusals, which it always
// writes (with the result window's log after a failed update file).
struct ConsoleOutput {
  bool progress_line = false;  // the redrawn progress line
  bool summaries = false;      // one summary line per finished update file
  bool nothing_to_do = true;   // the notice that a series has nothing newer to apply
};

// The one place that decides it: on a terminal the progress line and the
// summaries, off one neither; --no-progress drops the line, --summary adds
// the summaries anywhere, and --quiet drops all three (the summaries stay
// when --summary asks for them by name).
ConsoleOutput DecideConsoleOutput(bool is_terminal, const ConsoleOptions& options);

// The progress line, at most `width` characters:
//   "[3/7]  45%  420.0 MB written, 1.2 MB/s  NAME"
// (count 0, not known yet: "[3]"; nothing written yet: neither amount nor
// rate; rate below 0, too early to tell: left out); a name that does not fit
// loses its beginning to "...".
std::string FormatProgressLine(int entry, int count, int file_percent, std::int64_t bytes_written,
                               double bytes_per_second, const std::string& name, std::size_t width);

class ConsoleProgressWindow final : public ProgressWindow {
 public:
  ConsoleProgressWindow(std::FILE* out, bool is_terminal) : out_(out), is_terminal_(is_terminal) {}

 protected:
  void OnChanged() override;
  void OnFileNameSet() override;
  void OnBytesWritten() override;
  void OnShow() override;
  void OnHide() override;

 private:
  void Redraw(bool force);

  std::FILE* out_;
  bool is_terminal_;
  bool drawn_ = false;
  int entry_number_ = 0;
  // When an entry starts, the file gauge still shows the previous entry's
  // value until the engine resets it: show 0 until the gauge moves.
  bool gauge_stale_ = false;
  int stale_gauge_ = 0;
  std::chrono::steady_clock::time_point shown_at_{};
  std::int64_t written_at_show_ = 0;
  std::chrono::steady_clock::time_point last_draw_{};
};

class ConsoleResultWindow final : public ResultWindow {
 public:
  explicit ConsoleResultWindow(std::FILE* out) : out_(out) {}
  void ShowModal() override;

 private:
  std::FILE* out_;
};

class ConsoleShell final : public Shell {
 public:
  // Summaries and the nothing-to-do notice are written as `output` says.
  explicit ConsoleShell(std::FILE* out, ConsoleOutput output = {}) : out_(out), output_(output) {}
  void SetBusyCursor(bool) override {}
  void ShowError(const std::string& caption, const std::string& message) override;
  void ShowNothingToDo(const std::string& caption, const std::string& message) override;
  void ShowSummary(const std::string& line) override;
  void ReportFatal(const std::string& line) override;

 private:
  std::FILE* out_;
  ConsoleOutput output_;
};

// The console windows behind the front-end interface.  It has no main
// window: window mode needs a desktop, so RunMainWindow does nothing.
class ConsoleFrontEnd final : public FrontEnd {
 public:
  ConsoleFrontEnd(std::FILE* out, ConsoleOutput output) : out_(out), output_(output), shell_(out, output) {}

  Shell& GetShell() override { return shell_; }
  void SetTitle(const std::string&) override {}
  void CreateMainWindow(UpdateForm&, const std::vector<std::string>&) override {}
  void CreateResultWindow() override { result_ = std::make_unique<ConsoleResultWindow>(out_); }
  // The progress window draws its line only where the output wants one.
  void CreateProgressWindow() override {
    progress_ = std::make_unique<ConsoleProgressWindow>(out_, output_.progress_line);
  }
  ProgressWindow& Progress() override { return *progress_; }
  bool ShowsProgress() const override { return output_.progress_line; }
  ResultWindow& Result() override { return *result_; }
  void RunMainWindow() override {}

 private:
  std::FILE* out_;
  ConsoleOutput output_;
  ConsoleShell shell_;
  std::unique_ptr<ConsoleResultWindow> result_;
  std::unique_ptr<ConsoleProgressWindow> progress_;
};

}  // namespace rivelo
