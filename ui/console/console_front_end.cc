#include "ui/console/console_front_end.h"

#include <algorithm>

#include "platform/messages.h"
#include "platform/terminal.h"

namespace rivelo {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

// An amount in decimal units: "999 B", "1.2 MB"; `per_second` adds "/s".
std::string AmountText(double bytes, bool per_second) {
  static constexpr const char* kUnits[] = {"B", "kB", "MB", "GB", "TB"};
  std::size_t unit = 0;
  while (bytes >= 1000 && unit + 1 < std::size(kUnits)) {
    bytes /= 1000;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s%s" : "%.1f %s%s", bytes, kUnits[unit], per_second ? "/s" : "");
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

std::string FormatProgressLine(int entry, int count, int file_percent, std::int64_t bytes_written,
                               double bytes_per_second, const std::string& name, std::size_t width) {
  std::string line = "[";
  line.append(std::to_string(entry));
  if (count > 0) line.append("/").append(std::to_string(count));
  char percent[8];
  std::snprintf(percent, sizeof percent, "%3d%%", std::clamp(file_percent, 0, 100));
  line.append("] ").append(percent);
  if (bytes_written > 0) {
    line.append("  ").append(AmountText(static_cast<double>(bytes_written), false)).append(" written");
    if (bytes_per_second >= 0) line.append(", ").append(AmountText(bytes_per_second, true));
  }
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

void ConsoleProgressWindow::OnBytesWritten() { Redraw(false); }

void ConsoleProgressWindow::OnShow() {
  shown_at_ = std::chrono::steady_clock::now();
  written_at_show_ = BytesWritten();
  Redraw(true);
}

void ConsoleProgressWindow::Redraw(bool force) {
  if (!is_terminal_ || !Visible() || FileNameLabel().empty()) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && drawn_ && now - last_draw_ < kRedrawInterval) return;
  last_draw_ = now;
  // The rate is of the new files' bytes written since the line showed (a
  // streamed payload may have built some before), not of the update data
  // read: a small difference can rebuild a large file.
  const double seconds = std::chrono::duration<double>(now - shown_at_).count();
  const std::int64_t since_shown = BytesWritten() - written_at_show_;
  const double rate = seconds > 0.5 ? static_cast<double>(since_shown) / seconds : -1;
  const auto width = static_cast<std::size_t>(std::max(TerminalColumns(out_, 80), 21) - 1);
  const int file_percent = gauge_stale_ ? 0 : ProgressBar();
  // A name is shown with its control bytes escaped: an update file's names
  // must not move the cursor, clear the screen or retitle the terminal.
  const std::string line = FormatProgressLine(entry_number_, EntryCount(), file_percent, BytesWritten(), rate,
                                              WithControlBytesEscaped(FileNameLabel()), width);
  std::fprintf(out_, "\r\033[K%s", line.c_str());
  std::fflush(out_);
  drawn_ = true;
}

void ConsoleProgressWindow::OnHide() {
  // The window hides as each run ends; a streamed payload's run may start
  // entries before it shows, and those count too.
  entry_number_ = 0;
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
