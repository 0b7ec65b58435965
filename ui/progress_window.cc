/*
 * Turns a run's counters into two gauges of 0 to 100, one for the current file and one for the
 * whole run, and tells the derived window of changes through its On hooks. SetTotal opens a run
 * and lets the general gauge fall back. After the next SetCompleted, UpdateGeneralProgressBar no
 * longer lowers it until SetTotal is called again.
 */
#include "ui/progress_window.h"

#include <algorithm>

namespace rivelo {

// Computes a * b / c in 64 bits: 1 * 100 / 8 gives (100 + 4) / 8 = 13. A zero divisor or a result
// outside 32 bits gives -1, which the gauges clamp to 0.
std::int32_t MulDiv(std::int32_t a, std::int32_t b, std::int32_t c) {
  if (c == 0) return -1;
  const std::int64_t product = std::int64_t{a} * b;
  const bool negative = (product < 0) != (c < 0);
  const std::uint64_t num = static_cast<std::uint64_t>(product < 0 ? -product : product);
  const std::uint64_t den = static_cast<std::uint64_t>(c < 0 ? -std::int64_t{c} : std::int64_t{c});
  const std::uint64_t q = (num + den / 2) / den;  // halves go up in magnitude
  const std::int64_t r = negative ? -static_cast<std::int64_t>(q) : static_cast<std::int64_t>(q);
  if (r > INT32_MAX || r < INT32_MIN) return -1;
  return static_cast<std::int32_t>(r);
}

namespace {

// Gauges show their value clamped to their range.
int Clamp(std::int32_t value) { return static_cast<int>(std::clamp<std::int32_t>(value, 0, 100)); }

// Sums of counters are taken modulo 2^32, as 32-bit registers would.
std::int32_t Add(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

}  // namespace

void ProgressWindow::SetProgressBar(std::int32_t value) {
  const int v = Clamp(value);
  if (v == progress_bar_) return;  // a gauge repaints only when it changes
  progress_bar_ = v;
  OnChanged();
}

void ProgressWindow::SetGeneralProgressBar(std::int32_t value) {
  const int v = Clamp(value);
  if (v == general_progress_bar_) return;
  general_progress_bar_ = v;
  OnChanged();
}

void ProgressWindow::SetTotal(std::int32_t value) {
  total_ = value;
  run_begun_ = false;
  bytes_written_ = 0;
  if (value > 0) SetGeneralProgressBar(MulDiv(completed_, 100, value));
}

void ProgressWindow::UpdateGeneralProgressBar() {
  if (total_ <= 0) return;
  std::int32_t done = current_completed_;
  if (entry_span_ >= 0) {
    // The current entry's progress as its share of the payload.
    done = current_total_ > 0 ? MulDiv(std::clamp(current_completed_, 0, current_total_), entry_span_, current_total_)
                              : 0;
  }
  // With 300 completed, a span of 200 half done and a total of 1000, this is (300 + 100) * 100 /
  // 1000 = 40.
  const int shown = Clamp(MulDiv(Add(completed_, done), 100, total_));
  SetGeneralProgressBar(run_begun_ ? std::max(shown, general_progress_bar_) : shown);
}

void ProgressWindow::SetCompleted(std::int32_t value) {
  completed_ = value;
  UpdateGeneralProgressBar();
  // Set only after the update, so a run's first call may still lower a gauge left high by the
  // previous run.
  run_begun_ = true;
  ProcessPendingMessages();
}

void ProgressWindow::SetCurrentCompleted(std::int32_t value) {
  current_completed_ = value;
  if (current_total_ > 0) SetProgressBar(MulDiv(value, 100, current_total_));
  UpdateGeneralProgressBar();
  ProcessPendingMessages();
}

void ProgressWindow::SetCaption(const std::string& caption) {
  caption_ = caption;
  OnChanged();
}

void ProgressWindow::SetFileNameLabel(const std::string& text) {
  file_name_label_ = text;
  // Comes before OnChanged so that a window can note the old gauge value before it redraws.
  OnFileNameSet();
  OnChanged();
}

void ProgressWindow::Show() {
  visible_ = true;
  OnShow();
}

void ProgressWindow::Hide() {
  visible_ = false;
  OnHide();
}

void ProgressBridge(ProgressWindow& window, std::int32_t current, std::int32_t maximum) {
  // The maximum goes first because SetCurrentCompleted scales by it.
  window.SetCurrentTotal(maximum);
  window.SetCurrentCompleted(current);
}

}  // namespace rivelo
