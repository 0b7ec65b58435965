// The console front end, for the command-line mode without a display and for
// servers.  Everything goes to one output (standard error): message boxes and
// the result window are written out (caption, then the text, line breaks as
// lines) and nothing waits for a key.  When the output is a terminal, the
// progress window is a single line (file name, file and total percentage)
// redrawn at most ten times a second; otherwise it writes nothing.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "ui/progress_window.h"
#include "ui/result_window.h"
#include "ui/shell.h"

namespace rivelo {

// The text of a message as lines for a terminal: "\r\n" and "\n\r" pairs and
// single "\r" or "\n" all become "\n".
std::string ToTerminalLines(const std::string& message);

class ConsoleProgressWindow final : public ProgressWindow {
 public:
  ConsoleProgressWindow(std::FILE* out, bool is_terminal) : out_(out), is_terminal_(is_terminal) {}

 protected:
  void OnChanged() override { Redraw(false); }
  void OnShow() override { Redraw(true); }
  void OnHide() override;

 private:
  void Redraw(bool force);

  std::FILE* out_;
  bool is_terminal_;
  bool drawn_ = false;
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
  explicit ConsoleShell(std::FILE* out) : out_(out) {}
  void SetBusyCursor(bool) override {}
  void ShowError(const std::string& caption, const std::string& message) override;
  void ReportFatal(const std::string& line) override;

 private:
  std::FILE* out_;
};

}  // namespace rivelo
