// What the windows of ui/win32 share: the system headers included one way,
// text conversion, the dialog font, a window object behind every window
// handle, the message loops, the percentage gauge and the emblem.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After <windows.h>, in this order.
#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>
#include <shlobj.h>
// The system names its own FormatMessage by a macro; ours formats the
// program's messages (platform/messages.h).
#undef FormatMessage

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/messages.h"

namespace rivelo::win32 {

// Texts of the program (paths, log lines, messages) are in the system's
// 8-bit code page; the windows are given them as UTF-16.
std::wstring FromText(const std::string& text);
// The program's own texts (platform/messages), which are UTF-8.
std::wstring FromMessage(std::string_view text);

// The dialog font of the system ("MS Shell Dlg", 8 points), plain and bold;
// freed with the object.
class Fonts {
 public:
  Fonts();
  ~Fonts();
  Fonts(const Fonts&) = delete;
  Fonts& operator=(const Fonts&) = delete;
  HFONT Plain() const { return plain_; }
  HFONT Bold() const { return bold_; }

 private:
  HFONT plain_;
  HFONT bold_;
};

// An icon made by this program; destroyed with the object.
class UniqueIcon {
 public:
  explicit UniqueIcon(HICON icon = nullptr) : icon_(icon) {}
  UniqueIcon(UniqueIcon&& other) noexcept : icon_(std::exchange(other.icon_, nullptr)) {}
  UniqueIcon& operator=(UniqueIcon&& other) noexcept {
    std::swap(icon_, other.icon_);
    return *this;
  }
  ~UniqueIcon() {
    if (icon_ != nullptr) ::DestroyIcon(icon_);
  }
  HICON get() const { return icon_; }

 private:
  HICON icon_;
};

// The program's emblem, drawn at `size` pixels: a blue tile with a white
// arrow that brings a new version down into a tray (the desktop windows on
// Linux and the menu icon show the same).
UniqueIcon MakeEmblem(int size);

// The program's icon in the two sizes the system shows (caption, task bar).
struct Icons {
  HICON large = nullptr;
  HICON small = nullptr;
};

// The window classes of this front end, registered once per process by the
// front end (a second registration of the same class is harmless).
void RegisterWindowClasses(HINSTANCE instance);
inline constexpr const wchar_t* kFormClass = L"RiveloForm";
inline constexpr const wchar_t* kGaugeClass = L"RiveloGauge";

// The object behind a window of kFormClass or kGaugeClass: messages reach
// its OnMessage.  The window is destroyed with the object.
class Window {
 public:
  Window() = default;
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  HWND Handle() const { return hwnd_; }

  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

 protected:
  // A fixed-size top-level window of kFormClass whose client area is
  // `width` by `height`, hidden.
  void CreateForm(const std::wstring& caption, DWORD style, int width, int height, HWND owner);
  virtual LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam);

  HWND hwnd_ = nullptr;
};

// Controls of a form, placed in client pixels with the given font.
HWND MakeControl(HWND parent, const wchar_t* kind, const std::wstring& text, DWORD style, int x, int y, int width,
                 int height, HFONT font, int id = 0);
// A label sized to its text.
HWND MakeLabel(HWND parent, const std::wstring& text, int x, int y, HFONT font);
// The size of `text` in `font`.
SIZE TextSize(HWND window, HFONT font, const std::wstring& text);
// `text` as it fits into `room` pixels: whole, or with its middle replaced
// by "...", so that both the start and the name at the end of a path stay.
std::wstring FittedText(HWND window, HFONT font, const std::wstring& text, int room);
// Moves a top-level window to the middle of the screen's work area.
void CenterOnScreen(HWND window);

// Gives every pending message of this thread to its window, as the window
// loop would, and returns when none is left.  A request to end the program
// met on the way stays pending for the window loop.
void ProcessPendingMessages();
// The window loop: until the program is asked to end.
void RunWindowLoop();
// Shows `window` modally: the program's other windows are disabled until
// `done` becomes true (or the program is asked to end), then enabled again.
void RunModal(HWND window, const bool& done);

// A percentage gauge: the value as a blue bar over white with the
// percentage as text on top.  Repaints only when the value changes.
class Gauge final : public Window {
 public:
  void Create(HWND parent, int x, int y, int width, int height, HFONT font);
  void SetValue(int percent);
  int Value() const { return value_; }

 protected:
  LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  void Paint(HDC dc);
  int value_ = 0;
  HFONT font_ = nullptr;
};

}  // namespace rivelo::win32
