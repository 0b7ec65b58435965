#include "ui/run_presenter.h"

#include "engine/entry_check.h"
#include "engine/errors.h"
#include "platform/errors.h"
#include "platform/messages.h"

namespace rivelo {

void RunPresenter::ApplyUpdateFile(const std::string& path) {
  RunRequest request{path, state_.TargetDir, {}};
  if (state_.CommandLineMode && state_.WriteLogFile) request.kept_files = NamesKeptForRun(state_.TargetDir, path);
  RunOutcome outcome;
  try {
    outcome = run_.ApplyUpdateFile(request);
  } catch (const DamagedCodeTable&) {
    // Ends the process; nothing more is shown or written but one line that
    // says which file it was.
    shell_.ReportFatal(FormatMessage(msg::kDamagedCodeTable, {path}));
    throw;
  }
  if (outcome.failed) state_.UpdateFailed = true;
  if (outcome.stopped_by_signal != 0) state_.StoppedBySignal = outcome.stopped_by_signal;
  if (state_.CommandLineMode && outcome.folder_held_elsewhere) {
    // The folder is another run's, and so is the log file there: this
    // run's report goes to the screen (standard error) alone.
    result_.SetCaption(std::string(msg::kErrorInUpdate));
    result_.ShowModal();
  } else if (state_.CommandLineMode) {
    SaveRunLog(path, *outcome.folder);
  } else {
    result_.ShowModal();
  }
  if (outcome.unhandled) std::rethrow_exception(outcome.unhandled);
}

void RunPresenter::PresentRefusedRun(const std::string& path, const std::vector<std::string>& lines) {
  result_.Log().Clear();
  for (const auto& line : lines) result_.Log().Append(line);
  state_.UpdateFailed = true;
  if (state_.CommandLineMode) {
    SaveRunLog(path);
  } else {
    result_.SetCaption(std::string(msg::kErrorInUpdate));
    result_.ShowModal();
  }
}

void RunPresenter::SaveRunLog(const std::string& path) { SaveRunLog(path, *fs_.OpenBeneath(state_.TargetDir)); }

void RunPresenter::SaveRunLog(const std::string& path, FileSystem& folder) {
  // A log that cannot be saved (a full disk, a folder gone) is shown whole
  // instead, with why, before the error goes on: the report is never lost.
  std::exception_ptr not_saved;
  if (state_.WriteLogFile) {
    const std::string log_path = state_.TargetDir + LogFileName(path, state_.UpdateFailed ? ".err" : ".log");
    try {
      result_.Log().SaveToFile(folder, log_path);
    } catch (const Error& e) {
      not_saved = std::current_exception();
      // The system's own words say what to do about it (a full disk).
      std::string reason;
      if (const auto* file_error = dynamic_cast<const FileError*>(&e)) reason = file_error->Reason();
      if (const auto* write_error = dynamic_cast<const WriteError*>(&e)) reason = write_error->Reason();
      const std::string why = reason.empty() ? e.Message() : e.Message() + " (" + reason + ")";
      result_.Log().Append(FormatMessage(msg::kLogNotSaved, {log_path, why}));
    }
  }
  if (state_.UpdateFailed || not_saved) {
    result_.SetCaption(std::string(msg::kErrorInUpdate));
    result_.ShowModal();
  }
  if (not_saved) std::rethrow_exception(not_saved);
}

void RunPresenter::RunStarted(const std::string& update_file) {
  shell_.SetBusyCursor(true);
  if (observer_ != nullptr) observer_->RunStarted(update_file);
}

void RunPresenter::HeaderRead(const std::string& old_label, const std::string& new_label, bool all_or_nothing) {
  if (observer_ != nullptr) observer_->HeaderRead(old_label, new_label, all_or_nothing);
}

void RunPresenter::PayloadOpened(std::int64_t payload_size, std::optional<std::int32_t> entry_count) {
  progress_.SetTotal(static_cast<std::int32_t>(payload_size));
  // Unknown (0) until told: a series' earlier file must not lend its count.
  progress_.SetEntryCount(entry_count.value_or(0));
  if (observer_ != nullptr) observer_->PayloadOpened(payload_size, entry_count);
}

void RunPresenter::PayloadAccepted() {
  progress_.Show();
  if (observer_ != nullptr) observer_->PayloadAccepted();
}

void RunPresenter::EntryStarted(const EntryStart& entry) {
  progress_.SetFileNameLabel(entry.full_path);
  progress_.SetEntrySpan(static_cast<std::int32_t>(entry.payload_bytes));
  progress_.SetCurrentCompleted(0);
  progress_.SetCompleted(static_cast<std::int32_t>(entry.payload_position));
  if (observer_ != nullptr) observer_->EntryStarted(entry);
}

void RunPresenter::EntryProgress(std::int32_t done, std::int32_t total) {
  ProgressBridge(progress_, done, total);
  if (observer_ != nullptr) observer_->EntryProgress(done, total);
}

void RunPresenter::EntryEnded(const std::string& full_path, EntryResult result) {
  if (observer_ != nullptr) observer_->EntryEnded(full_path, result);
}

void RunPresenter::RunEnded(bool failed) {
  shell_.SetBusyCursor(false);
  progress_.Hide();
  if (observer_ != nullptr) observer_->RunEnded(failed);
}

}  // namespace rivelo
