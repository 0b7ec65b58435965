/*
 * Tells whether a stream is a terminal and how wide it is, and reads one line from standard input,
 * unechoed on a terminal.
 */
#include "platform/terminal.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace rivelo {

bool IsTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

int TerminalColumns(std::FILE* stream, int fallback) {
  struct winsize ws {};
  // A terminal that does not know its size reports 0 columns, so that takes the fallback too.
  if (::ioctl(::fileno(stream), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return fallback;
}

std::optional<std::string> ReadSecretLine(const char* prompt) {
  const int fd = ::fileno(stdin);
  struct termios saved {};
  const bool terminal = ::isatty(fd) == 1 && ::tcgetattr(fd, &saved) == 0;
  if (terminal) {
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    struct termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // The final newline still shows, so later output starts on a fresh line.
    quiet.c_lflag |= ECHONL;
    ::tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  std::string line;
  bool any = false;
  for (int c; (c = std::fgetc(stdin)) != EOF;) {
    any = true;
    if (c == '\n') break;
    line += static_cast<char>(c);
  }
  if (terminal) ::tcsetattr(fd, TCSAFLUSH, &saved);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // Immediate end of input gives nullopt; a bare "\n" gives an empty string.
  if (!any) return std::nullopt;
  return line;
}

}  // namespace rivelo
