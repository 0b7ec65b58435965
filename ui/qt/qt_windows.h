// The desktop windows: the progress window, the result window, the shell's
// busy cursor and error box, and the main window over UpdateForm.  Laid out
// in fixed client areas, in pixels, with the desktop's sans-serif font.
//
// Controls carry their names as object names (SpeedButton1, Label2, OKBtn,
// ...) so that tests and tools can find them.
#pragma once

#include <QDialog>
#include <QWidget>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/messages.h"
#include "ui/progress_window.h"
#include "ui/qt/path_dialog.h"
#include "ui/result_window.h"
#include "ui/shell.h"
#include "ui/update_form.h"

class QLabel;
class QPlainTextEdit;
class QToolButton;

namespace rivelo::qt {

// Text from the program's 8-bit strings (UTF-8 here) and back; paths go
// through the file-name codec so that any byte sequence survives.
QString FromText(std::string_view text);
QString FromPath(const std::string& path);
std::string ToPath(const QString& path);

// A percentage gauge: the value as a blue bar over white, the percentage as
// text on top.  Repaints only when the value changes.
class Gauge final : public QWidget {
 public:
  explicit Gauge(QWidget* parent);
  void SetValue(int percent);
  int Value() const { return value_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int value_ = 0;
};

// The two run windows make their controls when first shown (or asked for):
// a command-line run that is refused never pays for them.
class QtProgressWindow final : public ProgressWindow {
 public:
  QtProgressWindow();
  ~QtProgressWindow() override;
  QDialog& Dialog();

 protected:
  void OnChanged() override;
  void OnShow() override;
  void OnHide() override;
  void ProcessPendingMessages() override;

 private:
  void Build();

  std::unique_ptr<QDialog> dialog_;
  QLabel* file_name_label_ = nullptr;
  Gauge* progress_bar_ = nullptr;
  Gauge* general_progress_bar_ = nullptr;
  std::string shown_caption_;
  std::string shown_file_name_;
};

class QtResultWindow final : public ResultWindow {
 public:
  // `owner`: the main window, when there is one; the result window opens
  // over it while it is shown.
  explicit QtResultWindow(QWidget* owner = nullptr);
  ~QtResultWindow() override;
  // Fills the text box with the log and runs the window modally; OK, Enter
  // and the close box end it.  The user may edit the text: that changes
  // nothing in the log itself.
  void ShowModal() override;
  void Hide() override;
  QDialog& Dialog();

 private:
  void Build();

  QWidget* owner_;
  std::unique_ptr<QDialog> dialog_;
  QPlainTextEdit* log_message_ = nullptr;
};

class QtShell final : public Shell {
 public:
  ~QtShell() override;
  void SetBusyCursor(bool busy) override;
  void ShowError(const std::string& caption, const std::string& message) override;

 private:
  int busy_depth_ = 0;
};

// The main window.  Every button is disabled while a run is in progress (its
// events are processed during the run), and closing is refused meanwhile.
// Its controls are made when it is first shown or used: in command-line mode
// it never is, and a run does not pay for them.
class UpdateFormWindow final : public QWidget {
 public:
  UpdateFormWindow(UpdateForm& form, Shell& shell, std::vector<std::string> args);

  PathDialog& PathDialog1() { return path_dialog_; }

  void SpeedButton1Click();
  void SpeedButton2Click();
  void SpeedButton3Click();
  void setVisible(bool visible) override;

  // A damaged code table met during an event; the window loop ends then.
  std::exception_ptr Fatal() const { return fatal_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormShow();
  // Runs a command; errors it raises are reported in an error box and the
  // program goes on.
  template <typename F>
  void Guarded(F&& command);
  void SetButtonsEnabled(bool enabled);
  void ShowState();
  void EnsureControls();

  UpdateForm& form_;
  Shell& shell_;
  std::vector<std::string> args_;
  PathDialog path_dialog_;
  QLabel* label1_ = nullptr;
  QLabel* label2_ = nullptr;
  QToolButton* speed_button1_ = nullptr;
  QToolButton* speed_button2_ = nullptr;
  QToolButton* speed_button3_ = nullptr;
  QToolButton* speed_button4_ = nullptr;
  QString open_folder_;  // where the file dialog opens
  bool shown_once_ = false;
  bool busy_ = false;
  std::exception_ptr fatal_;
};

// The windows' font: the desktop's sans-serif at 8 points, which fits the
// fixed layouts.
QFont WindowFont(bool bold);
void CenterOnScreen(QWidget& window);
// Centred over `owner`, its top edge above the owner's (within the screen).
void PlaceAbove(QWidget& window, const QWidget& owner);

// The pictures drawn for this program: its emblem (window icon and the main
// window's picture).
QPixmap Emblem(int size);

}  // namespace rivelo::qt
