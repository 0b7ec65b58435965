// The windows of the Windows front end: the progress window, the result
// window, the shell's busy cursor and error box, and the main window over
// UpdateForm.  Laid out in fixed client areas, in pixels, with the system's
// dialog font; common controls of version 6 (the program's manifest).
#pragma once

#include <exception>
#include <string>
#include <vector>

#include "ui/progress_window.h"
#include "ui/result_window.h"
#include "ui/shell.h"
#include "ui/update_form.h"
#include "ui/win32/path_dialog.h"
#include "ui/win32/windows_ui.h"

namespace rivelo::win32 {

class Win32Shell final : public Shell {
 public:
  void SetBusyCursor(bool busy) override;
  void ShowError(const std::string& caption, const std::string& message) override;
  // The windows show the hourglass over themselves while this is true.
  bool Busy() const { return busy_depth_ > 0; }

 private:
  int busy_depth_ = 0;
};

// A form of this front end: dialog colours, the busy cursor, coloured labels.
class Form : public Window {
 public:
  Form(const Fonts& fonts, const Win32Shell& shell, Icons icons = {}) : fonts_(fonts), shell_(shell), icons_(icons) {}

 protected:
  LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
  // The text colour of a label (black unless given).
  void SetLabelColour(HWND label, COLORREF colour) { colours_.emplace_back(label, colour); }

  const Fonts& fonts_;
  const Win32Shell& shell_;

 private:
  Icons icons_;
  std::vector<std::pair<HWND, COLORREF>> colours_;
};

// The run windows make their controls when first shown: a command-line run
// that is refused never pays for them.
class Win32ProgressWindow final : public ProgressWindow {
 public:
  Win32ProgressWindow(const Fonts& fonts, const Win32Shell& shell, Icons icons = {})
      : view_(*this, fonts, shell, icons) {}
  HWND Handle() const { return view_.Handle(); }

 protected:
  void OnChanged() override;
  void OnShow() override;
  void OnHide() override;
  void ProcessPendingMessages() override { win32::ProcessPendingMessages(); }

 private:
  class View final : public Form {
   public:
    View(Win32ProgressWindow& model, const Fonts& fonts, const Win32Shell& shell, Icons icons)
        : Form(fonts, shell, icons), model_(model) {}
    void Build();
    void Update();

   protected:
    LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

   private:
    Win32ProgressWindow& model_;
    HWND file_name_label_ = nullptr;
    Gauge progress_bar_;
    Gauge general_progress_bar_;
    std::string shown_caption_;
    std::string shown_file_name_;
  };
  View view_;
};

class Win32ResultWindow final : public ResultWindow {
 public:
  Win32ResultWindow(const Fonts& fonts, const Win32Shell& shell, Icons icons = {})
      : view_(*this, fonts, shell, icons) {}
  // Fills the text box with the log and shows the window modally; OK,
  // Enter and the close box end it.
  void ShowModal() override;
  void Hide() override;
  HWND Handle() const { return view_.Handle(); }

 private:
  class View final : public Form {
   public:
    View(Win32ResultWindow& model, const Fonts& fonts, const Win32Shell& shell, Icons icons)
        : Form(fonts, shell, icons), model_(model) {}
    void ShowModal();

   protected:
    LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

   private:
    void Build();
    Win32ResultWindow& model_;
    HWND log_message_ = nullptr;
    HWND ok_ = nullptr;
    bool done_ = false;
  };
  View view_;
};

// The main window.  Every button is disabled while a run is in progress (its
// events are processed during the run), and closing is refused meanwhile.
class UpdateFormWindow final : public Form {
 public:
  UpdateFormWindow(UpdateForm& form, const Fonts& fonts, Win32Shell& shell, Icons icons, std::string title,
                   std::vector<std::string> args);

  // Makes the window and its controls (hidden), with `picture` as Image1;
  // then Show runs it.
  void Build(HICON picture);
  // Shows it; with an argument, applies that and ends the program.
  void Show();
  // A damaged code table met during an event; the window loop ends then.
  std::exception_ptr Fatal() const { return fatal_; }

  void SpeedButton1Click();
  void SpeedButton2Click();
  void SpeedButton3Click();

 protected:
  LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  void FormShow();
  // Runs a command; errors it raises are reported in an error box and the
  // program goes on.
  template <typename F>
  void Guarded(F&& command);
  void SetButtonsEnabled(bool enabled);
  void ShowState();
  void AddTooltip(HWND control, const wchar_t* text);

  HICON small_icon_;
  UpdateForm& form_;
  Win32Shell& shell_;
  std::string title_;
  std::vector<std::string> args_;
  PathDialog path_dialog_;
  HICON picture_ = nullptr;
  HWND label1_ = nullptr;
  HWND label2_ = nullptr;
  HWND speed_button_[4] = {};
  HWND tooltips_ = nullptr;
  bool busy_ = false;
  std::exception_ptr fatal_;
};

}  // namespace rivelo::win32
