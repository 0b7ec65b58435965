/*
 * Turns errno values and Windows error codes into reason texts, falling back to the bare number
 * when the system has no text.
 */
#include <cstring>

#include "platform/errors.h"
#include "platform/messages.h"
#include "platform/win32/windows_api.h"

namespace rivelo {

namespace win32 {

std::string ErrorText(DWORD code) {
  char* text = nullptr;
  // The system allocates the text, hence LocalFree below; inserts stay unexpanded since no
  // arguments are passed.
  const DWORD n = ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string out =
      n > 0 && text != nullptr ? std::string(text, n) : FormatMessage(msg::kErrorNumber, {std::to_string(code)});
  if (text != nullptr) ::LocalFree(text);
  // System texts usually end in a full stop and CR LF, which would break up the surrounding
  // message.
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
    out.pop_back();
  return out;
}

}  // namespace win32

std::string SystemReason(int errnum) {
  char buffer[256];
  if (::strerror_s(buffer, sizeof buffer, errnum) != 0) {
    return FormatMessage(msg::kErrorNumber, {std::to_string(errnum)});
  }
  return buffer;
}

// Call it before another system call replaces the thread's last error.
std::string LastSystemReason() { return win32::ErrorText(::GetLastError()); }

}  // namespace rivelo
