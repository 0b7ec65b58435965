// The progress window, the result window, the shell and the front end that
// creates them.
#include <memory>

#include "ui/win32/win32_front_end.h"
#include "ui/win32/win32_windows.h"

namespace rivelo::win32 {

// ---------------------------------------------------------------- shell

void Win32Shell::SetBusyCursor(bool busy) {
  // Calls nest: two true calls followed by one false leave the count at 1. A surplus false at zero
  // is ignored, so the count never goes negative and a later true still registers.
  if (busy) {
    ++busy_depth_;
  } else if (busy_depth_ > 0) {
    --busy_depth_;
  }
  ::SetCursor(::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(Busy() ? IDC_WAIT : IDC_ARROW)));
}

void Win32Shell::ShowError(const std::string& caption, const std::string& message) {
  // The box's own line breaks are CR LF; the series joins its pieces with LF CR.
  std::string text;
  for (char c : ToTerminalLines(message)) {
    if (c == '\n') text += '\r';
    text += c;
  }
  // GetActiveWindow returns null when no window of this thread is active. The box then has no
  // owner to disable, and MB_TASKMODAL blocks the thread's top-level windows instead.
  HWND owner = ::GetActiveWindow();
  ::MessageBoxW(owner, FromText(text).c_str(), FromText(caption).c_str(),
                MB_OK | MB_ICONERROR | (owner == nullptr ? MB_TASKMODAL : 0));
}

// ---------------------------------------------------------------- form

LRESULT Form::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    // The control's handle arrives in lparam and is looked up in colours_; a label without an
    // entry is drawn black, and the last entry wins if one is listed twice. The returned brush
    // fills the background and, being a system brush, must not be deleted.
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wparam);
      COLORREF colour = RGB(0, 0, 0);
      for (const auto& [label, c] : colours_) {
        if (label == reinterpret_cast<HWND>(lparam)) colour = c;
      }
      ::SetTextColor(dc, colour);
      ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
      return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
    }
    // Sent while the window is still being created, so hwnd_ has to be set before this message is
    // dispatched.
    case WM_CREATE:
      if (icons_.large != nullptr) ::SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icons_.large));
      if (icons_.small != nullptr) ::SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icons_.small));
      break;
    case WM_SETCURSOR:
      // The system asks for the cursor again on mouse moves, which would undo the one set by
      // SetBusyCursor. TRUE ends the processing; outside the client area the default handling
      // keeps the frame's own cursors.
      if (shell_.Busy() && LOWORD(lparam) == HTCLIENT) {
        ::SetCursor(::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT)));
        return TRUE;
      }
      break;
    default:
      break;
  }
  return Window::OnMessage(message, wparam, lparam);
}

// ---------------------------------------------------------------- progress

namespace {
constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
// The frame around the progress window's controls.
constexpr RECT kBevel1{8, 8, 8 + 377, 8 + 161};
}  // namespace

void Win32ProgressWindow::View::Build() {
  CreateForm(FromText(model_.Caption()), kDialogStyle, 394, 180, nullptr);
  if (hwnd_ == nullptr) return;
  shown_caption_ = model_.Caption();
  const HFONT bold = fonts_.Bold();
  ::SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(bold), FALSE);
  MakeLabel(hwnd_, FromMessage(msg::kProgressFile).c_str(), 24, 24, bold);
  // Starts with zero width and the height of one line; Update sizes it once there is a name.
  // SS_NOPREFIX shows an ampersand in a file name as it is instead of turning it into an
  // underline.
  file_name_label_ = MakeControl(hwnd_, L"STATIC", L"", SS_LEFT | SS_NOPREFIX, 40, 40, 0,
                                 TextSize(hwnd_, bold, L"X").cy, bold);
  progress_bar_.Create(hwnd_, 32, 64, 329, 25, bold);
  MakeLabel(hwnd_, FromMessage(msg::kProgressAll).c_str(), 24, 108, bold);
  general_progress_bar_.Create(hwnd_, 32, 128, 329, 25, bold);
  // Brings in whatever the model received before the window existed, since Update returns early
  // without a handle.
  Update();
}

void Win32ProgressWindow::View::Update() {
  if (hwnd_ == nullptr) return;
  progress_bar_.SetValue(model_.ProgressBar());
  general_progress_bar_.SetValue(model_.GeneralProgressBar());
  // The caption and the file name are compared with what was last shown, so that frequent progress
  // changes don't redraw unchanged text.
  if (model_.Caption() != shown_caption_) {
    shown_caption_ = model_.Caption();
    ::SetWindowTextW(hwnd_, FromText(shown_caption_).c_str());
  }
  if (model_.FileNameLabel() != shown_file_name_) {
    shown_file_name_ = model_.FileNameLabel();
    // Sized to its text, but a path longer than the frame is shortened in
    // the middle rather than cut off.
    const int room = kBevel1.right - 8 - 40;
    // The room is 385 - 8 - 40 = 337 pixels: the label starts at x = 40 and so ends at 377 at the
    // latest, 8 short of the frame's right edge.
    const std::wstring text = FittedText(hwnd_, fonts_.Bold(), FromText(shown_file_name_), room);
    const SIZE size = TextSize(hwnd_, fonts_.Bold(), text);
    ::SetWindowTextW(file_name_label_, text.c_str());
    ::SetWindowPos(file_name_label_, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::InvalidateRect(file_name_label_, nullptr, TRUE);
  }
}

LRESULT Win32ProgressWindow::View::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = ::BeginPaint(hwnd_, &paint);
      // DrawEdge takes a pointer to a modifiable RECT, so it gets a copy of the constant.
      RECT bevel = kBevel1;
      ::DrawEdge(dc, &bevel, BDR_SUNKENOUTER, BF_RECT);
      ::EndPaint(hwnd_, &paint);
      return 0;
    }
    case WM_CLOSE:  // the close box only hides it; the run goes on
      ::ShowWindow(hwnd_, SW_HIDE);
      // Returning here keeps the message from the default handling, which would destroy the
      // window; OnShow can then show the same one again.
      return 0;
    default:
      return Form::OnMessage(message, wparam, lparam);
  }
}

void Win32ProgressWindow::OnChanged() { view_.Update(); }

void Win32ProgressWindow::OnShow() {
  if (view_.Handle() == nullptr) view_.Build();
  // Creation failed: the progress stays invisible without an error, and the next OnShow tries
  // again.
  if (view_.Handle() == nullptr) return;
  view_.Update();
  // Centred only when coming up from hidden, so a repeated OnShow leaves a visible window where
  // the user moved it. The UpdateWindow below paints it at once, without waiting for a message
  // loop.
  if (!::IsWindowVisible(view_.Handle())) CenterOnScreen(view_.Handle());
  ::ShowWindow(view_.Handle(), SW_SHOW);
  ::UpdateWindow(view_.Handle());
}

void Win32ProgressWindow::OnHide() {
  if (view_.Handle() != nullptr) ::ShowWindow(view_.Handle(), SW_HIDE);
}

// ---------------------------------------------------------------- result

void Win32ResultWindow::View::Build() {
  CreateForm(FromText(model_.Caption()), kDialogStyle, 307, 165, nullptr);
  if (hwnd_ == nullptr) return;
  const HFONT bold = fonts_.Bold();
  log_message_ = ::CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                                   WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_HSCROLL | WS_VSCROLL | ES_MULTILINE |
                                       ES_AUTOHSCROLL | ES_AUTOVSCROLL,
                                   4, 4, 297, 129, hwnd_, nullptr, ::GetModuleHandleW(nullptr), nullptr);
  ::SendMessageW(log_message_, WM_SETFONT, reinterpret_cast<WPARAM>(bold), FALSE);
  // The IDOK identifier is what OnMessage recognises. The edit box is created with identifier 0,
  // so its own WM_COMMAND notifications don't end the modal loop.
  ok_ = MakeControl(hwnd_, L"BUTTON", L"OK", WS_TABSTOP | BS_DEFPUSHBUTTON, 224, 140, 77, 23, bold, IDOK);
}

// Builds the window on first use and refills the log and caption on each call. It blocks in
// RunModal until OnMessage sets done_; taking the window off the screen is left to Hide.
void Win32ResultWindow::View::ShowModal() {
  if (hwnd_ == nullptr) Build();
  if (hwnd_ == nullptr) return;
  std::string text;
  const auto& lines = model_.Log().Lines();
  // The separator goes between lines only: "a" and "b" become "a\r\nb". A multiline edit control
  // needs CR LF to break a line.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += lines[i];
  }
  ::SetWindowTextW(log_message_, FromText(text).c_str());
  ::SetWindowTextW(hwnd_, FromText(model_.Caption()).c_str());
  CenterOnScreen(hwnd_);
  // Must be cleared before RunModal, which watches it by reference; the true left from an earlier
  // showing would end the new one immediately.
  done_ = false;
  ::ShowWindow(hwnd_, SW_SHOW);
  ::SetFocus(ok_);
  RunModal(hwnd_, done_);
}

LRESULT Win32ResultWindow::View::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
      if (LOWORD(wparam) == IDOK) {
        done_ = true;
        return 0;
      }
      break;
    // Closing counts as OK. The window isn't destroyed, so the next ShowModal can reuse it.
    case WM_CLOSE:
      done_ = true;
      return 0;
    default:
      break;
  }
  return Form::OnMessage(message, wparam, lparam);
}

void Win32ResultWindow::ShowModal() { view_.ShowModal(); }

void Win32ResultWindow::Hide() {
  if (view_.Handle() != nullptr) ::ShowWindow(view_.Handle(), SW_HIDE);
}

// ---------------------------------------------------------------- front end

class Windows {
 public:
  // The member initialisers, fonts and icons included, have already run when this body starts.
  // com_ records success, S_FALSE included, because each successful CoInitializeEx needs its own
  // CoUninitialize.
  Windows() {
    // The shell's folder browser needs COM on this thread.
    com_ = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_BAR_CLASSES | ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&controls);
    RegisterWindowClasses(::GetModuleHandleW(nullptr));
  }
  // The windows go first, while COM is still up and the fonts, shell and icons they were given
  // still exist; those members are destroyed only after this body.
  ~Windows() {
    main_.reset();
    result_.reset();
    progress_.reset();
    if (com_) ::CoUninitialize();
  }
  Windows(const Windows&) = delete;
  Windows& operator=(const Windows&) = delete;

  bool com_ = false;
  Fonts fonts_;
  Win32Shell shell_;
  std::string title_;
  UniqueIcon icon_large_ = MakeEmblem(::GetSystemMetrics(SM_CXICON));
  UniqueIcon icon_small_ = MakeEmblem(::GetSystemMetrics(SM_CXSMICON));
  UniqueIcon picture_ = MakeEmblem(57);
  // Hands out bare handles without ownership; they stay valid only as long as this object.
  Icons Emblems() const { return {icon_large_.get(), icon_small_.get()}; }

  std::unique_ptr<UpdateFormWindow> main_;
  std::unique_ptr<Win32ResultWindow> result_;
  std::unique_ptr<Win32ProgressWindow> progress_;
};

}  // namespace rivelo::win32

namespace rivelo {

Win32FrontEnd::Win32FrontEnd() : windows_(std::make_unique<win32::Windows>()) {}

// Defined here because deleting through the unique_ptr needs the complete type win32::Windows.
Win32FrontEnd::~Win32FrontEnd() = default;

Shell& Win32FrontEnd::GetShell() { return windows_->shell_; }

void Win32FrontEnd::SetTitle(const std::string& title) { windows_->title_ = title; }

void Win32FrontEnd::CreateMainWindow(UpdateForm& form, const std::vector<std::string>& args) {
  windows_->main_ =
      std::make_unique<win32::UpdateFormWindow>(form, windows_->fonts_, windows_->shell_, windows_->Emblems(),
                                                windows_->title_, args);
}

void Win32FrontEnd::CreateResultWindow() {
  // On a repeated call the new window object is constructed before the assignment destroys the old
  // one, which invalidates references obtained from Result().
  windows_->result_ = std::make_unique<win32::Win32ResultWindow>(windows_->fonts_, windows_->shell_, windows_->Emblems());
}

void Win32FrontEnd::CreateProgressWindow() {
  windows_->progress_ = std::make_unique<win32::Win32ProgressWindow>(windows_->fonts_, windows_->shell_, windows_->Emblems());
}

// Requires an earlier CreateProgressWindow, as the pointer is dereferenced unchecked; Result()
// depends on CreateResultWindow in the same way.
ProgressWindow& Win32FrontEnd::Progress() { return *windows_->progress_; }

ResultWindow& Win32FrontEnd::Result() { return *windows_->result_; }

// Needs CreateMainWindow first, and returns when the window loop ends.
void Win32FrontEnd::RunMainWindow() {
  win32::UpdateFormWindow& main = *windows_->main_;
  main.Build(windows_->picture_.get());
  main.Show();
  win32::RunWindowLoop();
  // An exception can't safely unwind through the system's calls into a window procedure, so the
  // one kept by the main window is rethrown here, outside the loop, to reach the caller.
  if (main.Fatal()) std::rethrow_exception(main.Fatal());
}

}  // namespace rivelo
