// The progress window's model: two percentage gauges, one for the current
// file and one for the whole update file, driven by four counters.
//
//   Total             maximum for the whole update file
//   Completed         progress of the whole file before the current entry
//   CurrentCompleted  progress within the current entry, in CurrentTotal units
//   CurrentTotal      maximum for the current entry; set only by
//                     ProgressBridge and never reset
//
// A gauge is touched only when its maximum is above 0, and shows
// MulDiv(value, 100, maximum) clamped to 0..100.
//
// The whole-file gauge must not run ahead and then back: CurrentCompleted
// counts bytes of the file being built, Completed bytes of the payload, so
// their plain sum showed 100% during one large file and a low figure at the
// next.  When the engine tells the payload bytes of the current entry
// (SetEntrySpan), the entry's progress counts as that share of the payload;
// and once a run has begun (its first Completed after Total), the gauge never
// goes below what it showed.  Changing Completed or
// CurrentCompleted lets pending window events run (ProcessPendingMessages),
// which is what keeps a window front end alive during a run.
//
// Views (console, desktop, test double) derive from this class and override
// the protected hooks; the arithmetic is shared.
#pragma once

#include <cstdint>
#include <string>

#include "platform/messages.h"

namespace rivelo {

// a * b / c with a 64-bit intermediate, rounded to nearest, halves away from
// zero.  -1 when c is 0, as the system function it stands for.
std::int32_t MulDiv(std::int32_t a, std::int32_t b, std::int32_t c);

class ProgressWindow {
 public:
  virtual ~ProgressWindow() = default;

  void SetTotal(std::int32_t value);
  void SetCompleted(std::int32_t value);
  void SetCurrentCompleted(std::int32_t value);
  void SetCurrentTotal(std::int32_t value) { current_total_ = value; }
  // The payload bytes that the entry about to start takes (its data); set
  // by the engine before the entry's CurrentCompleted and Completed.
  void SetEntrySpan(std::int32_t bytes) { entry_span_ = bytes; }

  std::int32_t Total() const { return total_; }
  std::int32_t Completed() const { return completed_; }
  std::int32_t CurrentCompleted() const { return current_completed_; }
  std::int32_t CurrentTotal() const { return current_total_; }

  // Gauge positions, 0..100.
  int ProgressBar() const { return progress_bar_; }
  int GeneralProgressBar() const { return general_progress_bar_; }

  // The number of entries of the update file being applied, when the engine
  // knows it (0: unknown).  Views may show "entry N of COUNT"; no gauge uses it.
  void SetEntryCount(std::int32_t count) { entry_count_ = count; }
  std::int32_t EntryCount() const { return entry_count_; }

  // The bytes of new file content the run has written to the folder so far
  // (the engine's BytesWritten events summed); a new Total starts again at 0.
  // Views may show it and its rate; no gauge uses it.
  void AddBytesWritten(std::int64_t bytes) {
    bytes_written_ += bytes;
    OnBytesWritten();
  }
  std::int64_t BytesWritten() const { return bytes_written_; }

  void SetCaption(const std::string& caption);
  const std::string& Caption() const { return caption_; }
  void SetFileNameLabel(const std::string& text);
  const std::string& FileNameLabel() const { return file_name_label_; }

  void Show();
  void Hide();
  bool Visible() const { return visible_; }

 protected:
  // A gauge, the caption or the file name changed.
  virtual void OnChanged() {}
  // The file-name label was set: the engine sets it once as each entry
  // starts.  Called before the OnChanged of the same change.
  virtual void OnFileNameSet() {}
  // AddBytesWritten was called.
  virtual void OnBytesWritten() {}
  virtual void OnShow() {}
  virtual void OnHide() {}
  virtual void ProcessPendingMessages() {}

 private:
  void SetProgressBar(std::int32_t value);
  void SetGeneralProgressBar(std::int32_t value);
  // The whole-file gauge from Completed and CurrentCompleted, never below
  // what this run showed.
  void UpdateGeneralProgressBar();

  std::int32_t total_ = 0;
  std::int32_t completed_ = 0;
  std::int32_t current_completed_ = 0;
  std::int32_t current_total_ = 0;
  std::int32_t entry_count_ = 0;
  std::int64_t bytes_written_ = 0;
  std::int32_t entry_span_ = -1;  // -1: not told
  bool run_begun_ = false;        // a Completed came after the last Total
  int progress_bar_ = 0;
  int general_progress_bar_ = 0;
  std::string caption_ = std::string(msg::kProgressCaption);
  std::string file_name_label_;
  bool visible_ = false;
};

// The progress procedure handed to the difference applier: sets the current
// maximum, then the current position (with all its effects).
void ProgressBridge(ProgressWindow& window, std::int32_t current, std::int32_t maximum);

}  // namespace rivelo
