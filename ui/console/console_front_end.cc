#include "ui/console/console_front_end.h"

#include <algorithm>

#include "platform/messages.h"
#include "platform/terminal.h"

namespace rivelo {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

std::string RateText(double bytes_per_second) {
  static constexpr const char* kUnits[] = {"B/s", "kB/s", "MB/s", "GB/s"};
  std::size_t unit = 0;
  while (bytes_per_second >= 1000 && unit + 1 < std::size(kUnits)) {
    bytes_per_second /= 1000;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes_per_second, kUnits[unit]);
  return text;
}

}  // namespace

ConsoleOutput DecideConsoleOutput(bool is_terminal, const ConsoleOptions& options) {
  ConsoleOutput output;
  output.progress_line = is_terminal && !options.no_progress && !options.quiet;
  output.summaries = options.summary || (is_terminal && !options.quiet);
  output.nothing_to_do = !options.quiet;
  return output;
}

std::string FormatProgressLine(int entry, int count, int file_percent, double bytes_per_second,
                               const std::string& name, std::size_t width) {
  std::string line = "[";
  line.append(std::to_string(entry));
  if (count > 0) line.append("/").append(std::to_string(count));
  char percent[8];
  std::snprintf(percent, sizeof percent, "%3d%%", std::clamp(file_percent, 0, 100));
  line.append("] ").append(percent);
  if (bytes_per_second >= 0) line.append("  ").append(RateText(bytes_per_second));
  line.append("  ");
  if (line.size() >= width) return line.substr(0, width);
  const std::size_t room = width - line.size();
  if (name.size() <= room) return line.append(name);
  // The end of a path tells most: keep it.
  if (room > 3) line.append("...").append(name, name.size() - (room - 3), room - 3);
  return line;
}

void ConsoleProgressWindow::OnFileNameSet() {
  ++entry_number_;
  gauge_stale_ = true;
  stale_gauge_ = ProgressBar();
}

void ConsoleProgressWindow::OnChanged() {
  if (gauge_stale_ && ProgressBar() != stale_gauge_) gauge_stale_ = false;
  Redraw(false);
}

void ConsoleProgressWindow::OnShow() {
  entry_number_ = 0;
  shown_at_ = std::chrono::steady_clock::now();
  Redraw(true);
}

void ConsoleProgressWindow::Redraw(bool force) {
  if (!is_terminal_ || !Visible() || FileNameLabel().empty()) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && drawn_ && now - last_draw_ < kRedrawInterval) return;
  last_draw_ = now;
  // Completed is the payload position where the current entry starts: the
  // update data worked through so far.
  const double seconds = std::chrono::duration<double>(now - shown_at_).count();
  const double rate = seconds > 0.5 && Completed() > 0 ? Completed() / seconds : -1;
  const auto width = static_cast<std::size_t>(std::max(TerminalColumns(out_, 80), 21) - 1);
  const int file_percent = gauge_stale_ ? 0 : ProgressBar();
  // A name is shown with its control bytes escaped: an update file's names
  // must not move the cursor, clear the screen or retitle the terminal.
  const std::string line = FormatProgressLine(entry_number_, EntryCount(), file_percent, rate,
                                              WithControlBytesEscaped(FileNameLabel()), width);
  std::fprintf(out_, "\r\033[K%s", line.c_str());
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

void ConsoleShell::ShowSummary(const std::string& line) {
  if (!output_.summaries) return;
  std::fprintf(out_, "%s\n", line.c_str());
  std::fflush(out_);
}

void ConsoleShell::ShowError(const std::string& caption, const std::string& message) {
  const std::string text = caption + "\n" + ToTerminalLines(message) + "\n";
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fflush(out_);
}

void ConsoleShell::ShowNothingToDo(const std::string& caption, const std::string& message) {
  if (output_.nothing_to_do) ShowError(caption, message);
}

void ConsoleShell::ReportFatal(const std::string& line) {
  const std::string text = ToTerminalLines(line) + "\n";
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fflush(out_);
}

}  // namespace rivelo
