// The front end's side of an update run: it follows the engine's events on
// the progress window and the busy cursor, and presents each run's outcome
// when the engine is done with it.
//
//   run started       busy cursor
//   payload opened    the whole-file gauge's maximum (and the entry count)
//   payload accepted  the progress window shows
//   entry started     its file name; both gauges from the entry's place
//   entry count known the entry count (of a streamed payload)
//   entry progress    the file gauge
//   bytes written     the window's sum of them
//   run ended         no busy cursor, the progress window hides
// Then, in command-line mode, the log is saved in the target folder (and
// shown captioned "Error in Update !" when the run failed or the log could
// not be saved); in window mode the result window shows it.
#pragma once

#include <string>

#include "engine/run_events.h"
#include "engine/run_state.h"
#include "engine/update_run.h"
#include "platform/file_system.h"
#include "series/auto_update.h"
#include "ui/progress_window.h"
#include "ui/result_window.h"
#include "ui/shell.h"

namespace rivelo {

class RunPresenter final : public RunEvents, public SeriesFrontEnd {
 public:
  // The engine's run writes into the result window's log and reports here.
  RunPresenter(RunState& state, FileSystem& fs, ProgressWindow& progress, ResultWindow& result, Shell& shell)
      : state_(state), fs_(fs), progress_(progress), result_(result), shell_(shell),
        run_(fs, result.Log(), *this) {}

  UpdateRun& Engine() { return run_; }

  // Every event of the engine's runs goes on to `observer` too, after this
  // front end has followed it (nullptr: to none).
  void SetObserver(RunEvents* observer) { observer_ = observer; }

  // Applies `path` to TargetDir and presents the outcome (see above); marks
  // the state failed when the run failed.  The error the run did not handle
  // passes on after the presentation; a damaged code table passes on at
  // once, after one line that names the file.
  void ApplyUpdateFile(const std::string& path) override;

  // Saves the log as TargetDir + the update file's name with ".log" (or
  // ".err" after a failure, when the result window is then shown captioned
  // "Error in Update !").  A log that cannot be written is shown in the
  // result window all the same, with a last line that says why, and the
  // platform's file error is raised after.  This one opens the target
  // folder itself; a run's own log goes through the folder the run had open.
  void SaveRunLog(const std::string& path);

  // SeriesFrontEnd
  const UpdateLog& Log() const override { return result_.Log(); }
  void ShowError(const std::string& caption, const std::string& message) override {
    shell_.ShowError(caption, message);
  }
  void ShowNothingToDo(const std::string& caption, const std::string& message) override {
    shell_.ShowNothingToDo(caption, message);
  }
  void ShowSummary(const std::string& line) override { shell_.ShowSummary(line); }
  void SetProgressCaption(const std::string& caption) override { progress_.SetCaption(caption); }
  void HideResult() override { result_.Hide(); }
  void PresentRefusedRun(const std::string& path, const std::vector<std::string>& lines) override;

  // RunEvents
  void RunStarted(const std::string& update_file) override;
  void HeaderRead(const std::string& old_label, const std::string& new_label, bool all_or_nothing) override;
  void PayloadOpened(std::int64_t payload_size, std::optional<std::int32_t> entry_count) override;
  void PayloadAccepted() override;
  void EntryStarted(const EntryStart& entry) override;
  void EntryCountKnown(std::int32_t entry_count) override {
    progress_.SetEntryCount(entry_count);
    if (observer_ != nullptr) observer_->EntryCountKnown(entry_count);
  }
  void EntryProgress(std::int32_t done, std::int32_t total) override;
  void BytesWritten(std::int64_t bytes) override {
    progress_.AddBytesWritten(bytes);
    if (observer_ != nullptr) observer_->BytesWritten(bytes);
  }
  void EntryEnded(const std::string& full_path, EntryResult result) override;
  void RunEnded(bool failed) override;

 private:
  void SaveRunLog(const std::string& path, FileSystem& folder);

  RunState& state_;
  FileSystem& fs_;
  ProgressWindow& progress_;
  ResultWindow& result_;
  Shell& shell_;
  UpdateRun run_;
  RunEvents* observer_ = nullptr;
};

}  // namespace rivelo
