/*
 * Works on the console handle behind a C stream: a successful GetConsoleMode is the test for a
 * console, and the mode it yields is what ReadSecretLine restores after switching echo off.
 */
#include "platform/terminal.h"

#include <io.h>

#include "platform/win32/windows_api.h"

namespace rivelo {
namespace {

HANDLE HandleOf(std::FILE* stream) { return reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream))); }

}  // namespace

// A console, not merely a character device: the C library's isatty says yes
// for NUL too.
bool IsTerminal(std::FILE* stream) {
  DWORD mode = 0;
  return ::GetConsoleMode(HandleOf(stream), &mode) != 0;
}

int TerminalColumns(std::FILE* stream, int fallback) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(HandleOf(stream), &info)) return fallback;
  // Both edges are inclusive: Left 0 and Right 119 make 120 columns.
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? columns : fallback;
}

std::optional<std::string> ReadSecretLine(const char* prompt) {
  const HANDLE in = HandleOf(stdin);
  DWORD saved = 0;
  const bool console = ::GetConsoleMode(in, &saved) != 0;
  if (console) {
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    ::SetConsoleMode(in, saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  }
  std::string line;
  bool any = false;
  for (int c; (c = std::fgetc(stdin)) != EOF;) {
    // Tells an empty line, returned as an empty string, from the end of input, which returns
    // nothing.
    any = true;
    if (c == '\n') break;
    line += static_cast<char>(c);
  }
  if (console) {
    ::SetConsoleMode(in, saved);
    // The user's Enter was not echoed either.
    std::fputs("\n", stderr);
  }
  // Piped text with CR LF endings can leave the CR.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (!any) return std::nullopt;
  return line;
}

}  // namespace rivelo
