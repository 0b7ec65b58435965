#include "ui/console/console_front_end.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace rivelo {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

int TerminalWidth(std::FILE* out) {
  struct winsize ws {};
  if (::ioctl(::fileno(out), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 20) return ws.ws_col;
  return 80;
}

}  // namespace

std::string ToTerminalLines(const std::string& message) {
  std::string out;
  out.reserve(message.size());
  for (std::size_t i = 0; i < message.size(); ++i) {
    const char c = message[i];
    if (c == '\r' || c == '\n') {
      const char pair = c == '\r' ? '\n' : '\r';
      if (i + 1 < message.size() && message[i + 1] == pair) ++i;
      out.push_back('\n');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

void ConsoleProgressWindow::Redraw(bool force) {
  if (!is_terminal_ || !Visible() || FileNameLabel().empty()) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && drawn_ && now - last_draw_ < kRedrawInterval) return;
  last_draw_ = now;
  char tail[48];
  std::snprintf(tail, sizeof tail, "  %3d%%  (all files %3d%%)", ProgressBar(), GeneralProgressBar());
  const std::size_t width = static_cast<std::size_t>(TerminalWidth(out_)) - 1;
  std::string name = FileNameLabel();
  const std::size_t room = width > std::char_traits<char>::length(tail) ? width - std::char_traits<char>::length(tail) : 0;
  if (name.size() > room) name = (room > 3 ? "..." + name.substr(name.size() - (room - 3)) : std::string());
  std::fprintf(out_, "\r\033[K%s%s", name.c_str(), tail);
  std::fflush(out_);
  drawn_ = true;
}

void ConsoleProgressWindow::OnHide() {
  if (!is_terminal_ || !drawn_) return;
  std::fputs("\r\033[K", out_);
  std::fflush(out_);
  drawn_ = false;
}

void ConsoleResultWindow::ShowModal() {
  std::string text = Caption() + "\n";
  for (const auto& line : Log().Lines()) text += ToTerminalLines(line) + "\n";
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fflush(out_);
}

void ConsoleShell::ShowError(const std::string& caption, const std::string& message) {
  const std::string text = caption + "\n" + ToTerminalLines(message) + "\n";
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fflush(out_);
}

void ConsoleShell::ReportFatal(const std::string& line) {
  const std::string text = ToTerminalLines(line) + "\n";
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fflush(out_);
}

}  // namespace rivelo
