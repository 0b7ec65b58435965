// The Windows front end in its own process: the real shell folder browser
// driven through the picker's callback, the main window's layout and state,
// and the result window shown modally.  Under Wine these need a display;
// without one every window case is skipped.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "platform/file_system.h"
#include "platform/registry.h"
#include "ui/win32/win32_windows.h"

namespace rivelo::win32 {
namespace {

// Tries a one-pixel popup of the system's own STATIC class, so it works before any class of the
// program is registered. A null handle means that no window can be made here. The probe is never
// shown and is gone before the answer is returned.
bool CanShowWindows() {
  HWND probe = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  if (probe == nullptr) return false;
  ::DestroyWindow(probe);
  return true;
}

// A macro and not a function, because GTEST_SKIP returns from the function it is written in: it
// has to stand in the test body itself, before the test makes its first window.
#define REQUIRE_WINDOWS()                                          \
  do {                                                             \
    if (!CanShowWindows()) GTEST_SKIP() << "no display for windows"; \
  } while (false)

std::wstring TextOf(HWND window) {
  // Starts zeroed, so a null window or one without text gives an empty string. Text beyond 1023
  // characters is cut to leave room for the NUL.
  std::array<wchar_t, 1024> text{};
  ::GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
  return text.data();
}

// A control's place in its parent's client area: left, top, width, height.
std::array<int, 4> Place(HWND control) {
  // GetWindowRect answers in screen coordinates; both corners, the RECT read as two POINTs, are
  // then moved into the parent's client area. Edges at 64 and 193 become left 64 and width 129.
  RECT r;
  ::GetWindowRect(control, &r);
  ::MapWindowPoints(nullptr, ::GetParent(control), reinterpret_cast<POINT*>(&r), 2);
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

std::array<int, 2> ClientSize(HWND window) {
  // A client rectangle starts at 0,0, so its right and bottom are already the width and height.
  RECT r;
  ::GetClientRect(window, &r);
  return {r.right, r.bottom};
}

// Runs `act` from the message loop of whatever modal loop runs next, once.
class Later {
 public:
  explicit Later(std::function<void()> act) : act_(std::move(act)) {
    // A timer procedure gets no pointer of the caller's, so Tick finds the object through this
    // static. Only one Later may therefore be alive at a time.
    current_ = this;
    // Without a window the timer gets an id of its own, needed to kill it, and its message is
    // dispatched by whichever loop this thread runs next.
    id_ = ::SetTimer(nullptr, 0, 50, &Later::Tick);
  }
  // Matters when the modal loop ends before the timer fires: act_ may refer to locals of the
  // enclosing scope and must not run after it.
  ~Later() {
    ::KillTimer(nullptr, id_);
    current_ = nullptr;
  }

 private:
  // A timer repeats until killed, so it is killed before act_ runs; if act_ itself dispatches
  // messages, it is not entered a second time.
  static void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD) {
    ::KillTimer(nullptr, id);
    if (current_ != nullptr) current_->act_();
  }
  static inline Later* current_ = nullptr;
  std::function<void()> act_;
  UINT_PTR id_;
};

// The shell browser's controls, as the system numbers them.
constexpr int kBrowserTree = 0x3741;
constexpr int kBrowserStatus = 0x3743;

// Asks the tree for its caret item, then for that item's text. Returns an empty string when
// nothing is selected or the text cannot be had.
std::wstring SelectedItem(HWND browser) {
  HWND tree = ::GetDlgItem(browser, kBrowserTree);
  const auto item = reinterpret_cast<HTREEITEM>(::SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
  std::array<wchar_t, MAX_PATH> text{};
  TVITEMW tv{};
  tv.mask = TVIF_TEXT;
  tv.hItem = item;
  // The tree writes straight through this pointer, which works because the browser window belongs
  // to this process.
  tv.pszText = text.data();
  tv.cchTextMax = static_cast<int>(text.size());
  if (item == nullptr || !::SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv))) return L"";
  return text.data();
}

// The shell browser needs COM in a single-threaded apartment on the calling thread. Declared
// before the picker, it is closed down after the picker is destroyed.
struct Com {
  Com() { ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  ~Com() { ::CoUninitialize(); }
};

TEST(Win32PathDialog, TheShellBrowserGetsTitleSelectionStatusAndOkState) {
  REQUIRE_WINDOWS();
  Com com;
  // A folder that nothing changes meanwhile: the browser rebuilds a branch
  // of its tree when told that a folder in it changed, and drops the
  // selection (Wine).
  std::array<char, MAX_PATH> windows{};
  ASSERT_GT(::GetWindowsDirectoryA(windows.data(), MAX_PATH), 0u);
  const std::string folder = windows.data();
  // The tree shows a folder by its last part: "C:\Windows" is looked for as "Windows".
  const std::string name = folder.substr(folder.find_last_of('\\') + 1);

  PathDialog picker;
  picker.Title = "Quorvel Verzeichnis";
  picker.SetPathName(folder);
  picker.SetStatusText("Ordner des Programms");
  // A disabled button stops clicks, not messages: the IDOK command posted below goes to the dialog
  // itself and still completes the choice.
  picker.SetEnableOk(false);
  // Filled inside the callback and checked after Execute, since the browser's controls can be read
  // only while it is open.
  std::wstring status, selected, title;
  bool ok_enabled = true;
  int inits = 0;
  picker.OnInit = [&](PathDialog&) {
    ++inits;
    HWND browser = picker.BrowserWindow();
    ASSERT_NE(browser, nullptr);
    status = TextOf(::GetDlgItem(browser, kBrowserStatus));
    selected = SelectedItem(browser);
    ok_enabled = ::IsWindowEnabled(::GetDlgItem(browser, IDOK));
    // Choose what is selected.
    ::PostMessageW(browser, WM_COMMAND, IDOK, 0);
  };
  ASSERT_TRUE(picker.Execute());
  EXPECT_EQ(inits, 1);
  EXPECT_EQ(status, L"Ordner des Programms");
  // Windows folder names ignore case, and the shell may show another case than
  // GetWindowsDirectoryA gave, so the name and the path are compared without it.
  EXPECT_EQ(::CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, selected.c_str(), -1, FromText(name).c_str(), -1),
            CSTR_EQUAL)
      << "selected: " << std::string(selected.begin(), selected.end());
  EXPECT_FALSE(ok_enabled);
  EXPECT_EQ(::CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, picker.PathName().c_str(), -1, folder.c_str(), -1),
            CSTR_EQUAL)
      << picker.PathName();
  EXPECT_EQ(picker.BrowserWindow(), nullptr);

  // Cancelled: false, and the path stays.
  picker.OnInit = [&](PathDialog&) { ::PostMessageW(picker.BrowserWindow(), WM_COMMAND, IDCANCEL, 0); };
  // Taken after the first run, so it is the path chosen there that a cancelled run must keep.
  const std::string before = picker.PathName();
  EXPECT_FALSE(picker.Execute());
  EXPECT_EQ(picker.PathName(), before);
}

// Answers each read with the same path, whichever key is asked for, and drops writes, so the test
// does not depend on the machine's registry. The form is expected to show this path without its
// file name, "C:\Programme\Quorvel".
class NoRegistry final : public Registry {
 public:
  bool OpenKey(RegistryRoot, const std::string&, bool) override { return false; }
  std::optional<std::string> ReadString(RegistryRoot, const std::string&, const std::string&) override {
    return "C:\\Programme\\Quorvel\\quorvel.exe";
  }
  void WriteString(RegistryRoot, const std::string&, const std::string&, const std::string&) override {}
};

class NoActions final : public UpdateActions {
 public:
  void SetTargetFolder(const std::string&) override {}
  void ApplyUpdateFile(const std::string&) override {}
};

TEST(Win32MainWindow, LayoutCaptionsAndStartState) {
  REQUIRE_WINDOWS();
  // Done in each test that makes the program's windows, as either may be run alone.
  RegisterWindowClasses(::GetModuleHandleW(nullptr));
  NoRegistry registry;
  NoActions actions;
  UpdateForm form(registry, FileSystem::Default(), actions);
  form.FormCreate();
  Fonts fonts;
  Win32Shell shell;
  // Declared before the window, so the icon is destroyed only after the window that was given its
  // handle.
  UniqueIcon icon = MakeEmblem(32);
  UpdateFormWindow window(form, fonts, shell, Icons{icon.get(), icon.get()}, "Rivelo", {});
  window.Build(icon.get());
  HWND main = window.Handle();
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(TextOf(main), L"Quorvel Updater");
  EXPECT_EQ(ClientSize(main), (std::array<int, 2>{371, 190}));
  const LONG style = ::GetWindowLongW(main, GWL_STYLE);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & (WS_MAXIMIZEBOX | WS_THICKFRAME));  // a fixed size

  struct Button {
    int id;
    const wchar_t* caption;
    std::array<int, 4> place;
    bool enabled;
  } const buttons[] = {
      {101, L"   Zielverzeichnis", {64, 32, 129, 21}, true},
      {102, L"     Update Datei", {64, 80, 129, 21}, true},
      {103, L"Update ausführen", {64, 128, 129, 25}, false},  // even with a folder from the registry
      {104, L"Beenden", {280, 144, 89, 25}, true},
  };
  for (const auto& b : buttons) {
    HWND button = ::GetDlgItem(main, b.id);
    ASSERT_NE(button, nullptr) << b.id;
    EXPECT_EQ(TextOf(button), b.caption);
    EXPECT_EQ(Place(button), b.place) << b.id;
    // A BOOL may be any nonzero number for true, so it is turned into a bool before the
    // comparison.
    EXPECT_EQ(::IsWindowEnabled(button) != FALSE, b.enabled) << b.id;
  }
  EXPECT_EQ(Place(::GetDlgItem(main, 100)), (std::array<int, 4>{4, 4, 57, 57}));
  EXPECT_EQ(TextOf(::GetDlgItem(main, 111)), L"C:\\Programme\\Quorvel");  // as read
  EXPECT_EQ(TextOf(::GetDlgItem(main, 112)), L"");
  // The two texts start 28 pixels below the tops of buttons 101 and 102: 32 + 28 = 60 and 80 + 28
  // = 108.
  EXPECT_EQ(Place(::GetDlgItem(main, 111))[0], 64);
  EXPECT_EQ(Place(::GetDlgItem(main, 111))[1], 60);
  EXPECT_EQ(Place(::GetDlgItem(main, 112))[1], 108);
}

TEST(Win32RunWindows, ProgressAndResultWindows) {
  REQUIRE_WINDOWS();
  RegisterWindowClasses(::GetModuleHandleW(nullptr));
  Fonts fonts;
  Win32Shell shell;

  Win32ProgressWindow progress(fonts, shell);
  EXPECT_EQ(progress.Handle(), nullptr);  // made when first shown
  // Set while there is no window yet: the caption has to be kept until Show makes one.
  progress.SetCaption("Updating files in: C:\\Q\\");
  progress.Show();
  ASSERT_NE(progress.Handle(), nullptr);
  EXPECT_EQ(TextOf(progress.Handle()), L"Updating files in: C:\\Q\\");
  EXPECT_EQ(ClientSize(progress.Handle()), (std::array<int, 2>{394, 180}));
  EXPECT_TRUE(::IsWindowVisible(progress.Handle()));
  ::SendMessageW(progress.Handle(), WM_CLOSE, 0, 0);  // the close box only hides it
  EXPECT_FALSE(::IsWindowVisible(progress.Handle()));
  EXPECT_TRUE(::IsWindow(progress.Handle()));
  progress.Hide();

  Win32ResultWindow result(fonts, shell);
  result.Log().Append("Updated file to version \"1\":\r\n   C:\\Q\\a.txt\r\n");
  std::wstring text, focused_caption;
  std::array<int, 2> size{};
  {
    // ShowModal does not return until it is answered, so the checks of the open window and the
    // answer run from its own loop. The block ends the timer as soon as the window is done.
    Later answer([&] {
      HWND window = result.Handle();
      text = TextOf(::FindWindowExW(window, nullptr, L"EDIT", nullptr));
      // GetFocus answers for the calling thread; Tick runs on the thread that shows the window, so
      // it sees the window's focused button.
      focused_caption = TextOf(::GetFocus());
      size = ClientSize(window);
      ::PostMessageW(window, WM_COMMAND, IDOK, 0);
    });
    result.ShowModal();
  }
  EXPECT_EQ(text, L"Updated file to version \"1\":\r\n   C:\\Q\\a.txt\r\n");
  EXPECT_EQ(focused_caption, L"OK");
  EXPECT_EQ(size, (std::array<int, 2>{307, 165}));
  // Closing hides the window without destroying it, so its handle and caption can still be read.
  EXPECT_FALSE(::IsWindowVisible(result.Handle()));
  EXPECT_EQ(TextOf(result.Handle()), L"Update abgeschlossen");
}

}  // namespace
}  // namespace rivelo::win32
