/*
 * Wraps the Win32 calls beneath the windows: text conversion, fonts, the program's icon, window
 * creation, message loops and a percentage gauge. A Window passes itself to CreateWindowExW;
 * Window::Proc ties handle and object together at WM_NCCREATE, routes later messages to OnMessage
 * and cuts the tie at WM_NCDESTROY. RegisterWindowClasses has to run before a form or gauge is
 * created, since both use the classes it registers. The message loops share Dispatch, and the
 * nested ones post WM_QUIT again when they take it, so that the outermost loop ends too.
 */
#include <algorithm>
#include <cstdint>
#include <cwchar>

#include "ui/win32/windows_ui.h"

namespace rivelo::win32 {

// Reads the text in the system's ANSI code page: the first call asks for the length, the second
// fills the string. Empty input returns early because MultiByteToWideChar rejects a zero length; a
// failed first call gives an empty string.
std::wstring FromText(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int n = ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(std::max(n, 0)), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

// Same two steps as FromText, but for UTF-8. The view needs no terminator, since its size is
// passed.
std::wstring FromMessage(std::string_view text) {
  if (text.empty()) return std::wstring();
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(std::max(n, 0)), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

// ---------------------------------------------------------------- font

namespace {

HFONT DialogFont(bool bold) {
  HDC screen = ::GetDC(nullptr);
  const int dpi = screen != nullptr ? ::GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen != nullptr) ::ReleaseDC(nullptr, screen);
  // Zeroed, so the face name stays terminated: wcsncpy is given one place less than the array
  // holds.
  LOGFONTW font{};
  // A negative height asks for character height rather than cell height. At 96 dpi, 8 points are
  // 10.67 pixels, which MulDiv rounds to 11.
  font.lfHeight = -::MulDiv(8, dpi, 72);
  font.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  font.lfCharSet = DEFAULT_CHARSET;
  font.lfQuality = DEFAULT_QUALITY;
  // The name the system maps to its dialog font.
  std::wcsncpy(font.lfFaceName, L"MS Shell Dlg", LF_FACESIZE - 1);
  HFONT made = ::CreateFontIndirectW(&font);
  return made != nullptr ? made : static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
}

}  // namespace

Fonts::Fonts() : plain_(DialogFont(false)), bold_(DialogFont(true)) {}

Fonts::~Fonts() {
  ::DeleteObject(plain_);
  ::DeleteObject(bold_);
}

// ---------------------------------------------------------------- emblem

namespace {

// A 32-bit top-down picture that GDI can draw on and we can read.
class Canvas {
 public:
  // Pixel relies on the negative height set here: rows run from the top down, and 32-bit rows have
  // no padding, so y * size_ + x finds a pixel.
  Canvas(HDC screen, int size) : dc_(::CreateCompatibleDC(screen)), size_(size) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = size;
    info.bmiHeader.biHeight = -size;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    bitmap_ = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bits_ = static_cast<std::uint32_t*>(bits);
    // Kept because a bitmap has to be out of its device context before it is deleted; the
    // destructor puts this one back first.
    old_ = ::SelectObject(dc_, bitmap_);
  }
  ~Canvas() {
    ::SelectObject(dc_, old_);
    ::DeleteObject(bitmap_);
    ::DeleteDC(dc_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  // To be checked before Pixel, which reads through bits_ without a test.
  bool Valid() const { return bits_ != nullptr; }
  HDC Dc() const { return dc_; }
  // GDI may still hold drawing calls in a batch, so they are flushed before the memory is read.
  std::uint32_t Pixel(int x, int y) const {
    ::GdiFlush();
    return bits_[y * size_ + x];
  }

 private:
  HDC dc_;
  int size_;
  HBITMAP bitmap_ = nullptr;
  std::uint32_t* bits_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

// Draws the emblem on a 64-unit grid scaled by `s`: the tile into `picture`
// and its outline, white on black, into `coverage`.
void DrawEmblem(HDC picture, HDC coverage, int s) {
  auto at = [s](int v) { return v * s; };
  // One region shapes the coverage, the gradient's clip and the frame. SelectClipRgn works on a
  // copy, so tile stays usable until it is deleted.
  HRGN tile = ::CreateRoundRectRgn(at(2), at(2), at(62) + 1, at(62) + 1, at(24), at(24));
  HBRUSH white = static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
  ::FillRgn(coverage, tile, white);

  // The tile's gradient, from light blue at the top to dark blue below.
  ::SelectClipRgn(picture, tile);
  // TRIVERTEX channels are 16 bits wide, so 8-bit values are shifted up: 230 becomes 0xe600.
  TRIVERTEX ends[2] = {{0, at(2), 70 << 8, 130 << 8, 230 << 8, 0xff00},
                       {at(64), at(62), 20 << 8, 60 << 8, 160 << 8, 0xff00}};
  GRADIENT_RECT rect{0, 1};
  ::GradientFill(picture, ends, 2, &rect, 1, GRADIENT_FILL_RECT_V);
  ::SelectClipRgn(picture, nullptr);
  HBRUSH edge = ::CreateSolidBrush(RGB(15, 40, 110));
  ::FrameRgn(picture, tile, edge, at(2), at(2));
  ::DeleteObject(edge);
  ::DeleteObject(tile);

  // The arrow...
  const POINT arrow[] = {{at(26), at(10)}, {at(38), at(10)}, {at(38), at(28)}, {at(47), at(28)},
                         {at(32), at(43)}, {at(17), at(28)}, {at(26), at(28)}};
  HGDIOBJ old_brush = ::SelectObject(picture, white);
  HGDIOBJ old_pen = ::SelectObject(picture, ::GetStockObject(NULL_PEN));
  ::Polygon(picture, arrow, 7);
  // ... and the tray it goes into.
  LOGBRUSH stroke{BS_SOLID, RGB(255, 255, 255), 0};
  // Round ends and joins at this width need a geometric pen. It is deleted only after old_pen is
  // selected again.
  HPEN tray_pen = ::ExtCreatePen(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_ROUND | PS_JOIN_ROUND,
                                 static_cast<DWORD>(at(5)), &stroke, 0, nullptr);
  ::SelectObject(picture, tray_pen);
  const POINT tray[] = {{at(13), at(40)}, {at(13), at(51)}, {at(51), at(51)}, {at(51), at(40)}};
  ::Polyline(picture, tray, 4);
  ::SelectObject(picture, old_pen);
  ::SelectObject(picture, old_brush);
  ::DeleteObject(tray_pen);
}

}  // namespace

UniqueIcon MakeEmblem(int size) {
  // Drawn at eight times the size on a grid of 64 units, then shrunk by
  // averaging, which smooths the edges that GDI draws hard.
  constexpr int kScale = 8;
  const int units = 64;
  // Rounded up to whole pixels per unit. Size 32 gives 4 and a canvas of 256, so blocks of 8 by 8;
  // size 20 gives 3 and 192, so blocks 9 or 10 pixels wide.
  const int s = (size * kScale + units - 1) / units;  // pixels per unit, large
  const int big = units * s;
  HDC screen = ::GetDC(nullptr);
  Canvas picture(screen, big);
  Canvas coverage(screen, big);
  if (!picture.Valid() || !coverage.Valid()) {
    ::ReleaseDC(nullptr, screen);
    return UniqueIcon();
  }
  DrawEmblem(picture.Dc(), coverage.Dc(), s);

  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = size;
  info.bmiHeader.biHeight = size;  // bottom-up, as icons are
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP colour = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ::ReleaseDC(nullptr, screen);
  if (colour == nullptr) return UniqueIcon();
  auto* out = static_cast<std::uint32_t*>(bits);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // The block of large pixels behind this one.
      const int x0 = x * big / size, x1 = std::max(x0 + 1, (x + 1) * big / size);
      const int y0 = y * big / size, y1 = std::max(y0 + 1, (y + 1) * big / size);
      std::uint64_t r = 0, g = 0, b = 0, cover = 0, count = 0;
      for (int yy = y0; yy < y1; ++yy) {
        for (int xx = x0; xx < x1; ++xx) {
          const std::uint32_t c = coverage.Pixel(xx, yy) & 0xff;
          const std::uint32_t p = picture.Pixel(xx, yy);
          // Colours are weighted by coverage, so pixels outside the tile do not tint its edge.
          // With 16 of 64 pixels covered, alpha is 16 * 255 / 64 = 63, while the colour is the
          // average of those 16 alone.
          r += ((p >> 16) & 0xff) * c;
          g += ((p >> 8) & 0xff) * c;
          b += (p & 0xff) * c;
          cover += c;
          ++count;
        }
      }
      std::uint32_t pixel = 0;
      // A block wholly outside the tile stays 0, fully transparent, which also avoids dividing by
      // a zero cover.
      if (cover > 0) {
        const std::uint32_t alpha = static_cast<std::uint32_t>(cover / count);
        pixel = (alpha << 24) | static_cast<std::uint32_t>(r / cover) << 16 |
                static_cast<std::uint32_t>(g / cover) << 8 | static_cast<std::uint32_t>(b / cover);
      }
      // The colour bitmap is bottom-up, so the top row goes last in memory.
      out[(size - 1 - y) * size + x] = pixel;
    }
  }
  // The mask, for whoever draws without the alpha channel (a disabled
  // button, some systems): set where the emblem is mostly transparent.  Its
  // rows are top-down, in whole 16-bit words.
  const int stride = (size + 15) / 16 * 2;
  // At size 20 a row takes 4 bytes, because 20 bits need two 16-bit words.
  std::vector<std::uint8_t> transparent(static_cast<std::size_t>(stride * size), 0);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // The leftmost pixel is the high bit of its byte: x = 10 sets 0x20 in byte 1 of the row.
      if ((out[(size - 1 - y) * size + x] >> 24) < 128) transparent[y * stride + x / 8] |= 0x80 >> (x % 8);
    }
  }
  HBITMAP mask = ::CreateBitmap(size, size, 1, 1, transparent.data());
  ICONINFO icon{TRUE, 0, 0, mask, colour};
  // CreateIconIndirect copies both bitmaps, so they remain ours to delete.
  HICON made = ::CreateIconIndirect(&icon);
  ::DeleteObject(mask);
  ::DeleteObject(colour);
  return UniqueIcon(made);
}

// ---------------------------------------------------------------- windows

void RegisterWindowClasses(HINSTANCE instance) {
  WNDCLASSEXW form{};
  form.cbSize = sizeof form;
  form.lpfnWndProc = &Window::Proc;
  form.hInstance = instance;
  form.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  // This field takes a system colour index plus one, which keeps index 0 apart from a null brush.
  form.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  form.lpszClassName = kFormClass;
  ::RegisterClassExW(&form);
  WNDCLASSEXW gauge = form;
  gauge.hbrBackground = nullptr;  // it paints all of itself
  gauge.lpszClassName = kGaugeClass;
  ::RegisterClassExW(&gauge);
}

// The tie is cut before DestroyWindow, so the messages that call sends go to DefWindowProcW and
// not to an object whose derived part is already gone.
Window::~Window() {
  if (hwnd_ != nullptr) {
    ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    ::DestroyWindow(hwnd_);
  }
}

// Entry point for forms and gauges alike. Messages that arrive before WM_NCCREATE, or after the
// tie is cut, find no object and get the default handling.
LRESULT CALLBACK Window::Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<Window*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    // Set here and not from CreateWindowExW's result, because OnMessage already runs, and may use
    // hwnd_, while that call is still in progress.
    self->hwnd_ = hwnd;
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<Window*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self == nullptr) return ::DefWindowProcW(hwnd, message, wparam, lparam);
  if (message == WM_NCDESTROY) {
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    // A handle can go before its object, as when a parent window is destroyed with its children;
    // with hwnd_ null the destructor does not destroy it again. OnMessage does not see this
    // message.
    self->hwnd_ = nullptr;
    return ::DefWindowProcW(hwnd, message, wparam, lparam);
  }
  return self->OnMessage(message, wparam, lparam);
}

LRESULT Window::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  return ::DefWindowProcW(hwnd_, message, wparam, lparam);
}

void Window::CreateForm(const std::wstring& caption, DWORD style, int width, int height, HWND owner) {
  // width and height describe the client area. AdjustWindowRectEx grows the rectangle outwards and
  // can make left and top negative, so the outer size is taken as a difference. It needs the same
  // styles as the window itself.
  RECT frame{0, 0, width, height};
  ::AdjustWindowRectEx(&frame, style, FALSE, WS_EX_CONTROLPARENT);
  ::CreateWindowExW(WS_EX_CONTROLPARENT, kFormClass, caption.c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                    frame.right - frame.left, frame.bottom - frame.top, owner, nullptr,
                    ::GetModuleHandleW(nullptr), this);
}

HWND MakeControl(HWND parent, const wchar_t* kind, const std::wstring& text, DWORD style, int x, int y, int width,
                 int height, HFONT font, int id) {
  HWND control = ::CreateWindowExW(0, kind, text.c_str(), WS_CHILD | WS_VISIBLE | style, x, y, width, height, parent,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ::GetModuleHandleW(nullptr),
                                   nullptr);
  // The control does not take over the font, which has to live as long as the control uses it.
  if (control != nullptr) ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return control;
}

SIZE TextSize(HWND window, HFONT font, const std::wstring& text) {
  SIZE size{0, 0};
  HDC dc = ::GetDC(window);
  HGDIOBJ old = ::SelectObject(dc, font);
  // Empty text is measured as a space to get a line's height; its width is set to 0 below.
  const std::wstring measured = text.empty() ? L" " : text;
  ::GetTextExtentPoint32W(dc, measured.c_str(), static_cast<int>(measured.size()), &size);
  ::SelectObject(dc, old);
  ::ReleaseDC(window, dc);
  if (text.empty()) size.cx = 0;
  return size;
}

// Shortens both halves evenly, measuring after each dropped character: "abcdef" is tried as
// "abc...ef", "ab...ef", "ab...f" and so on. When nothing fits, the bare "..." comes back even if
// it is wider than room.
std::wstring FittedText(HWND window, HFONT font, const std::wstring& text, int room) {
  if (TextSize(window, font, text).cx <= room) return text;
  // Drops characters from the middle until it fits (the system's own path
  // ellipsis is not used: Wine's stops the program on some paths).
  std::wstring head = text.substr(0, text.size() / 2);
  std::wstring tail = text.substr(text.size() / 2);
  std::wstring fitted;
  while (!head.empty() || !tail.empty()) {
    if (head.size() > tail.size()) {
      head.pop_back();
    } else {
      tail.erase(0, 1);
    }
    fitted = head + L"..." + tail;
    if (TextSize(window, font, fitted).cx <= room) return fitted;
  }
  return L"...";
}

// Sized to the text given here, so code that changes the text later has to resize the label as
// well. SS_NOPREFIX shows an ampersand as it is.
HWND MakeLabel(HWND parent, const std::wstring& text, int x, int y, HFONT font) {
  const SIZE size = TextSize(parent, font, text);
  return MakeControl(parent, L"STATIC", text, SS_LEFT | SS_NOPREFIX, x, y, size.cx, size.cy, font);
}

// Centres within the primary monitor's work area, which leaves out the taskbar. SWP_NOSIZE makes
// the zero width and height ignored.
void CenterOnScreen(HWND window) {
  RECT area{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  RECT frame{};
  ::GetWindowRect(window, &frame);
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  ::SetWindowPos(window, nullptr, area.left + (area.right - area.left - width) / 2,
                 area.top + (area.bottom - area.top - height) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// ---------------------------------------------------------------- loops

namespace {

// Tab, Enter and the other dialog keys work in every window of ours.
void Dispatch(MSG& message) {
  // Messages without a window, such as those posted to the thread, skip the dialog handling.
  HWND root = message.hwnd != nullptr ? ::GetAncestor(message.hwnd, GA_ROOT) : nullptr;
  if (root != nullptr && ::IsDialogMessageW(root, &message)) return;
  ::TranslateMessage(&message);
  ::DispatchMessageW(&message);
}

}  // namespace

void ProcessPendingMessages() {
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    // Put back for the loop further out, which would otherwise never learn that it has to end.
    if (message.message == WM_QUIT) {
      ::PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    Dispatch(message);
  }
}

void RunWindowLoop() {
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) Dispatch(message);
}

namespace {

// Carries the window to leave alone into the enumeration, and the list of windows switched off
// back out.
struct Disabled {
  HWND except;
  std::vector<HWND> windows;
};

BOOL CALLBACK DisableOne(HWND window, LPARAM data) {
  auto* disabled = reinterpret_cast<Disabled*>(data);
  // Windows that were already disabled are not listed, so closing a modal window opened over
  // another does not enable what the outer one had blocked.
  if (window != disabled->except && ::IsWindowVisible(window) && ::IsWindowEnabled(window)) {
    ::EnableWindow(window, FALSE);
    disabled->windows.push_back(window);
  }
  return TRUE;
}

}  // namespace

// done is a reference so that a handler run by Dispatch can end the loop; the variable behind it
// has to outlive this call. It is tested only between messages.
void RunModal(HWND window, const bool& done) {
  Disabled disabled{window, {}};
  ::EnumThreadWindows(::GetCurrentThreadId(), &DisableOne, reinterpret_cast<LPARAM>(&disabled));
  ::ShowWindow(window, SW_SHOW);
  ::SetForegroundWindow(window);
  MSG message;
  while (!done) {
    const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
    if (got <= 0) {
      // Only WM_QUIT, a result of 0, is passed on to the outer loop; an error, -1, just ends this
      // one.
      if (got == 0) ::PostQuitMessage(static_cast<int>(message.wParam));
      break;
    }
    Dispatch(message);
  }
  // Done before the window is hidden: with our other windows still disabled, Windows could
  // activate another program's window instead.
  for (HWND w : disabled.windows) ::EnableWindow(w, TRUE);
  ::ShowWindow(window, SW_HIDE);
}

// ---------------------------------------------------------------- gauge

namespace {
constexpr COLORREF kGaugeBar = RGB(0, 0, 255);
}

void Gauge::Create(HWND parent, int x, int y, int width, int height, HFONT font) {
  // Paint selects this font each time, so it has to stay alive while the gauge can be painted.
  font_ = font;
  ::CreateWindowExW(0, kGaugeClass, L"", WS_CHILD | WS_VISIBLE, x, y, width, height, parent, nullptr,
                    ::GetModuleHandleW(nullptr), this);
}

void Gauge::SetValue(int percent) {
  if (percent == value_) return;
  value_ = percent;
  // FALSE asks for no background erase, since Paint covers the whole client area.
  if (hwnd_ != nullptr) ::InvalidateRect(hwnd_, nullptr, FALSE);
}

LRESULT Gauge::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = ::BeginPaint(hwnd_, &paint);
      Paint(dc);
      ::EndPaint(hwnd_, &paint);
      return 0;
    }
    case WM_ERASEBKGND:
      // Reports the background as erased; clearing it before each repaint would make the gauge
      // flicker.
      return 1;
    default:
      return Window::OnMessage(message, wparam, lparam);
  }
}

void Gauge::Paint(HDC dc) {
  RECT outer;
  ::GetClientRect(hwnd_, &outer);
  RECT inner = outer;
  ::DrawEdge(dc, &inner, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
  // Rounded down: with an inner width of 327, a value of 50 fills 163 pixels. bar and rest meet at
  // that edge and together cover inner.
  const int filled = static_cast<int>((inner.right - inner.left) * static_cast<long>(value_) / 100);
  RECT bar{inner.left, inner.top, inner.left + filled, inner.bottom};
  RECT rest{bar.right, inner.top, inner.right, inner.bottom};
  HBRUSH blue = ::CreateSolidBrush(kGaugeBar);
  ::FillRect(dc, &bar, blue);
  ::FillRect(dc, &rest, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
  ::DeleteObject(blue);
  // The percentage: blue over white, white over the bar.
  const std::wstring text = std::to_wstring(value_) + L"%";
  HGDIOBJ old = ::SelectObject(dc, font_);
  ::SetBkMode(dc, TRANSPARENT);
  // Both calls centre the same text in the same area and differ only in clip and colour, so a
  // digit crossing the bar's end changes colour exactly there. SaveDC and RestoreDC drop one clip
  // before the next is set. At 0 or 100 percent one of the clips is empty and is skipped.
  const auto draw = [&](const RECT& clip, COLORREF colour) {
    if (clip.right <= clip.left) return;
    ::SaveDC(dc);
    ::IntersectClipRect(dc, clip.left, clip.top, clip.right, clip.bottom);
    ::SetTextColor(dc, colour);
    RECT area = inner;
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    ::RestoreDC(dc, -1);
  };
  draw(rest, kGaugeBar);
  draw(bar, RGB(255, 255, 255));
  ::SelectObject(dc, old);
}

}  // namespace rivelo::win32
