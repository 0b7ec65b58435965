// The main window: choose the product folder and an update file, apply it.
#include <array>

#include "engine/version.h"
#include "platform/errors.h"
#include "ui/win32/win32_windows.h"

namespace rivelo::win32 {
namespace {

constexpr int kClientWidth = 371;
constexpr int kClientHeight = 190;
constexpr COLORREF kNavy = RGB(0, 0, 128);
constexpr COLORREF kGray = RGB(128, 128, 128);
// No sizing border and no maximize box, so the user cannot resize the window; the controls sit at
// fixed pixel positions and are never laid out again.
constexpr DWORD kMainStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;

// Control identifiers (tests find the controls by them): the picture, the
// four buttons, the two path labels.
constexpr int kImage1 = 100;
// First of four consecutive numbers, 101 to 104. Build adds the array index to it and OnMessage
// matches the same sums, so the button order must agree in both.
constexpr int kSpeedButton1 = 101;
constexpr int kLabel1 = 111;
constexpr int kLabel2 = 112;
// Posted to itself once shown: the single argument is applied from the loop.
constexpr UINT kFormShow = WM_APP + 1;

// The pictures of the buttons: small icons of the shell's own, by their
// numbers in its resources (the same on Windows and Wine); none where the
// system has no such picture.
HICON ShellIcon(int number) {
  // GetModuleHandleW finds the library only if it is already loaded and adds no reference, so
  // there is nothing to free.
  HMODULE shell = ::GetModuleHandleW(L"shell32.dll");
  if (shell == nullptr) return nullptr;
  // With LR_SHARED the system owns the icon: it must not be destroyed here, and repeated loads
  // share one handle.
  return static_cast<HICON>(::LoadImageW(shell, MAKEINTRESOURCEW(number), IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
                                         ::GetSystemMetrics(SM_CYSMICON), LR_SHARED));
}
constexpr int kShellFolderOpen = 5;
constexpr int kShellDocument = 1;
constexpr int kShellShutDown = 28;

}  // namespace

// The shell is kept here as well as in Form, whose reference is const, because Guarded calls the
// non-const ShowError. The form is held by reference and must outlive the window.
UpdateFormWindow::UpdateFormWindow(UpdateForm& form, const Fonts& fonts, Win32Shell& shell, Icons icons,
                                   std::string title, std::vector<std::string> args)
    : Form(fonts, shell, icons), small_icon_(icons.small), form_(form), shell_(shell), title_(std::move(title)), args_(std::move(args)) {
  path_dialog_.Title = std::string(msg::kFolderPickerTitle);
  path_dialog_.Options = PathOptions{PathOption::poStatusText};
  path_dialog_.SetEnableOk(true);
}

void UpdateFormWindow::Build(HICON picture) {
  // A second call changes nothing, not even the picture.
  if (hwnd_ != nullptr) return;
  CreateForm(FromMessage(msg::kMainTitle).c_str(), kMainStyle, kClientWidth, kClientHeight, nullptr);
  if (hwnd_ == nullptr) throw Error("The main window cannot be created.");
  // The picker was constructed without an owner; it gets one here so that the folder browser is
  // modal to this window.
  path_dialog_.SetOwner(hwnd_);
  picture_ = picture;
  const HFONT font = fonts_.Plain();
  ::SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);

  MakeControl(hwnd_, L"STATIC", L"", SS_OWNERDRAW, 4, 4, 57, 57, font, kImage1);
  MakeLabel(hwnd_, FromMessage(msg::kMainHeading).c_str(), 64, 4, font);
  struct Button {
    std::wstring caption;
    std::wstring tooltip;  // none when empty
    RECT place;  // left, top, width, height
    HICON picture;
  } const buttons[4] = {
      {FromMessage(msg::kTargetFolderButton), FromMessage(msg::kTargetFolderHint), {64, 32, 129, 21}, ShellIcon(kShellFolderOpen)},
      {FromMessage(msg::kUpdateFileButton), FromMessage(msg::kUpdateFileHint), {64, 80, 129, 21}, ShellIcon(kShellDocument)},
      {FromMessage(msg::kApplyButton), FromMessage(msg::kApplyHint), {64, 128, 129, 25}, small_icon_},
      {FromMessage(msg::kQuitButton), {}, {280, 144, 89, 25}, ShellIcon(kShellShutDown)},
  };
  // If this window cannot be created, the buttons still work: AddTooltip returns early on a null
  // handle.
  tooltips_ = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd_, nullptr,
                                ::GetModuleHandleW(nullptr), nullptr);
  // The index ties three things together: the control number, the slot in speed_button_ and the
  // row above. For example, i = 2 is the apply button, number 103, which SetButtonsEnabled treats
  // specially.
  for (int i = 0; i < 4; ++i) {
    const Button& b = buttons[i];
    HWND button = MakeControl(hwnd_, L"BUTTON", b.caption.c_str(), WS_TABSTOP | BS_PUSHBUTTON | BS_FLAT, b.place.left,
                              b.place.top, b.place.right, b.place.bottom, font, kSpeedButton1 + i);
    // Without BS_ICON in the style, version 6 of the common controls draws the icon together with
    // the caption instead of replacing it.
    if (b.picture != nullptr) ::SendMessageW(button, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(b.picture));
    if (!b.tooltip.empty()) AddTooltip(button, b.tooltip.c_str());
    speed_button_[i] = button;
  }
  // The paths are shortened in the middle when they would run past the edge.
  const int line = TextSize(hwnd_, font, L"X").cy;
  // The width is 371 - 64 - 4 = 303 pixels. SS_NOPREFIX keeps an ampersand in a path from turning
  // into an underline.
  label1_ = MakeControl(hwnd_, L"STATIC", L" ", SS_LEFT | SS_NOPREFIX, 64, 60,
                        kClientWidth - 64 - 4, line, font, kLabel1);
  SetLabelColour(label1_, kNavy);
  label2_ = MakeControl(hwnd_, L"STATIC", L"", SS_LEFT | SS_NOPREFIX, 64, 108,
                        kClientWidth - 64 - 4, line, font, kLabel2);
  SetLabelColour(label2_, kNavy);
  const std::wstring version = FromMessage(FormatMessage(msg::kVersionLabel, {ProgramVersion()}));
  SetLabelColour(MakeLabel(hwnd_, version.c_str(), 0, 176, font), kGray);
  HWND credit = MakeControl(hwnd_, L"STATIC", L"Rivelo · freie Software, 2026", SS_RIGHT | SS_NOPREFIX, 184, 176,
                            184, 13, font);
  SetLabelColour(credit, kGray);

  // The apply button starts disabled, whatever folder the registry gave: the
  // enabling rule runs only after a chooser.
  ShowState();
}

void UpdateFormWindow::AddTooltip(HWND control, const wchar_t* text) {
  if (tooltips_ == nullptr) return;
  TOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  // TTF_IDISHWND makes uId a window handle rather than a number; TTF_SUBCLASS lets the tooltip
  // watch the button's mouse messages itself, so the message loop need not relay them.
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = hwnd_;
  tool.uId = reinterpret_cast<UINT_PTR>(control);
  tool.lpszText = const_cast<wchar_t*>(text);
  ::SendMessageW(tooltips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

void UpdateFormWindow::Show() {
  CenterOnScreen(hwnd_);
  ::ShowWindow(hwnd_, SW_SHOW);
  ::UpdateWindow(hwnd_);  // on screen before anything else happens
  ::PostMessageW(hwnd_, kFormShow, 0, 0);
}

void UpdateFormWindow::ShowState() {
  // Must equal the label width given in Build, 303 pixels, or paths would be cut off or shortened
  // too early.
  const int room = kClientWidth - 64 - 4;
  ::SetWindowTextW(label1_, FittedText(hwnd_, fonts_.Plain(), FromText(form_.Label1()), room).c_str());
  ::SetWindowTextW(label2_, FittedText(hwnd_, fonts_.Plain(), FromText(form_.Label2()), room).c_str());
  SetButtonsEnabled(!busy_);
}

void UpdateFormWindow::SetButtonsEnabled(bool enabled) {
  ::EnableWindow(speed_button_[0], enabled);
  ::EnableWindow(speed_button_[1], enabled);
  ::EnableWindow(speed_button_[2], enabled && form_.ApplyEnabled());
  ::EnableWindow(speed_button_[3], enabled);
}

// The choosers do not go through Guarded, so an error from the picker or the form reaches the
// catch-all in OnMessage and ends the loop.
void UpdateFormWindow::SpeedButton1Click() {
  if (busy_) return;
  if (path_dialog_.Execute()) {
    form_.FolderChosen(path_dialog_.PathName());
  } else {
    // A cancelled dialog runs the enabling rule too, so the apply button can change state although
    // no new folder was chosen.
    form_.ApplyEnablingRule();
  }
  ShowState();
}

void UpdateFormWindow::SpeedButton2Click() {
  if (busy_) return;
  // Zero-filled because the dialog takes the buffer's initial content as the proposed file name;
  // an empty one proposes none.
  std::array<char, 4096> file{};
  OPENFILENAMEA dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = hwnd_;
  // Pairs of description and pattern, ended by an empty string: the written \0 and the literal's
  // own terminator together close the list.
  dialog.lpstrFilter = "Update files (*.upd)\0*.upd\0";
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  // A named copy, since the dialog structure holds just a pointer and the text must live until the
  // call returns.
  const std::string dialog_title(msg::kUpdateFileDialogTitle);
  dialog.lpstrTitle = dialog_title.c_str();
  dialog.lpstrDefExt = "Upd";
  dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_CREATEPROMPT;
  if (::GetOpenFileNameA(&dialog)) {
    form_.FileChosen(file.data());
  } else {
    form_.ApplyEnablingRule();
  }
  ShowState();
}

template <typename F>
void UpdateFormWindow::Guarded(F&& command) {
  // Set before the command starts, because events handled during the run come back into this
  // class; the click handlers and WM_CLOSE test it.
  busy_ = true;
  SetButtonsEnabled(false);
  try {
    command();
  } catch (const DamagedCodeTable&) {
    // Caught ahead of the other handlers so that it gets no error box: the exception is kept for
    // Fatal and the loop is told to quit with code 1.
    fatal_ = std::current_exception();
    ::PostQuitMessage(1);
  } catch (const Error& e) {
    // busy_ is still true while the error is shown, so clicks and closing stay refused until the
    // user dismisses it.
    shell_.ShowError(title_, e.Message());
  } catch (const std::exception& e) {
    shell_.ShowError(title_, e.what());
  }
  busy_ = false;
  if (hwnd_ != nullptr) ShowState();
}

void UpdateFormWindow::SpeedButton3Click() {
  if (busy_) return;
  Guarded([this] { form_.ApplyChosenFile(); });
}

void UpdateFormWindow::FormShow() {
  // With no argument, or an empty first one, the window simply stays open for the user.
  if (args_.empty() || args_[0].empty()) return;
  bool applied = false;
  Guarded([this, &applied] { applied = form_.ApplyArgument(args_); });
  // applied stays false if the command threw, so after a reported error the window remains. After
  // a fatal error the quit message is already posted, and destroying the window would post a
  // second one with code 0.
  if (applied && !fatal_) ::DestroyWindow(hwnd_);
}

LRESULT UpdateFormWindow::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  // Nothing may leave through the system's code: what the handlers do not
  // report themselves ends the loop and is raised after it.
  try {
    switch (message) {
      case WM_COMMAND:
        if (HIWORD(wparam) == BN_CLICKED) {
          switch (LOWORD(wparam)) {
            case kSpeedButton1: SpeedButton1Click(); return 0;
            case kSpeedButton1 + 1: SpeedButton2Click(); return 0;
            case kSpeedButton1 + 2: SpeedButton3Click(); return 0;
            // Quitting goes through WM_CLOSE, so the button obeys the same busy test as the close
            // box.
            case kSpeedButton1 + 3: ::PostMessageW(hwnd_, WM_CLOSE, 0, 0); return 0;
            default: break;
          }
        }
        break;
      case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
        if (item->CtlID != kImage1) break;
        ::DrawIconEx(item->hDC, 0, 0, picture_, 57, 57, 0, nullptr, DI_NORMAL);
        return TRUE;
      }
      case kFormShow:
        FormShow();
        return 0;
      case WM_CLOSE:
        // The run's own events are processed while it works; the window must
        // not go away under it.
        if (busy_) return 0;
        ::DestroyWindow(hwnd_);
        return 0;
      // Handled entirely here: Form::OnMessage does not see this message.
      case WM_DESTROY:
        ::PostQuitMessage(0);
        return 0;
      default:
        break;
    }
  } catch (...) {
    // An exception already stored by Guarded is kept, so the first cause is the one raised after
    // the loop.
    if (!fatal_) fatal_ = std::current_exception();
    // An exception of a type Guarded does not catch skips its own reset, which would leave
    // WM_CLOSE refused.
    busy_ = false;
    ::PostQuitMessage(1);
    return 0;
  }
  // Reached by whatever the switch breaks out of, such as button notifications other than clicks
  // and owner-drawn items other than the picture.
  return Form::OnMessage(message, wparam, lparam);
}

}  // namespace rivelo::win32
