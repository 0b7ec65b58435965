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

#include <memory>

#include "ui/front_end.h"
#include "ui/progress_window.h"
#include "ui/result_window.h"
#include "ui/shell.h"

namespace rivelo {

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

 private:
  std::FILE* out_;
};

// The console windows behind the front-end interface.  It has no main
// window: window mode needs a desktop, so RunMainWindow does nothing.
class ConsoleFrontEnd final : public FrontEnd {
 public:
  ConsoleFrontEnd(std::FILE* out, bool is_terminal) : out_(out), is_terminal_(is_terminal), shell_(out) {}

  Shell& GetShell() override { return shell_; }
  void SetTitle(const std::string&) override {}
  void CreateMainWindow(UpdateForm&, const std::vector<std::string>&) override {}
  void CreateResultWindow() override { result_ = std::make_unique<ConsoleResultWindow>(out_); }
  void CreateProgressWindow() override { progress_ = std::make_unique<ConsoleProgressWindow>(out_, is_terminal_); }
  ProgressWindow& Progress() override { return *progress_; }
  ResultWindow& Result() override { return *result_; }
  void RunMainWindow() override {}

 private:
  std::FILE* out_;
  bool is_terminal_;
  ConsoleShell shell_;
  std::unique_ptr<ConsoleResultWindow> result_;
  std::unique_ptr<ConsoleProgressWindow> progress_;
};

}  // namespace rivelo
