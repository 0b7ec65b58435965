// The report of a command-line run (`rivelo --report FILE`): what became of
// the arguments and of every update file the run applied, one file or a
// series, gathered while it happens and written as one JSON document.
//
// The recorder follows the engine's events (engine/run_events.h) for what
// each file and entry did, and reads the run's log for what they said; the
// series tells it the rest (refusals, the counter, the end of each file),
// the program entry how the whole run ended.  The schema is the manual
// page's (REPORT); the words below are its values.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/run_events.h"
#include "engine/update_log.h"

namespace rivelo {

struct EntryReport {
  std::string name;  // the full path of the file it changes
  // "updated", "added", "deleted" (by its success line), "done" (an entry
  // that changes nothing and says nothing), "skipped" (harmlessly) or
  // "failed".
  std::string outcome;
  std::vector<std::string> log;  // the lines it wrote into the log
  std::int64_t bytes_written = 0;
};

struct UpdateFileReport {
  std::string file;
  // From the header, when it could be read.
  std::optional<std::string> old_version, new_version;
  std::optional<bool> all_or_nothing;
  // "applied", "failed" (an entry failed; what went through stays),
  // "not_applied" (the file as a whole: refused, or an all-or-nothing run
  // undone) or "stopped" (by a signal).
  std::string outcome = "failed";
  int updated = 0, added = 0, deleted = 0, skipped = 0, failed = 0;  // entries, by outcome
  bool undone = false;           // an all-or-nothing run took its changes back
  bool undo_incomplete = false;  // ... and some could not be
  std::int64_t bytes_written = 0;  // the sizes of the files its done entries put in place
  std::int64_t duration_ms = 0;
  std::optional<std::string> log_file;  // where its log was written (none when another run held the folder)
  std::vector<EntryReport> entries;
  std::vector<std::string> log;  // the whole log, as its file holds it
};

struct RunReport {
  std::vector<std::string> arguments;
  // "applied", "failed", "refused", "up_to_date" or "stopped".
  std::string status = "failed";
  std::vector<std::string> refusals;  // what the run refused, as said on standard error
  std::optional<std::string> error;   // the error that ended the run early
  int signal = 0;                     // the signal that stopped it, 0 when none
  struct Counter {
    std::string value;  // KEY\PATH\VALUE
    std::string before, after;
  };
  std::optional<Counter> counter;  // for a series whose counter was read
  std::vector<UpdateFileReport> files;
  std::int64_t duration_ms = 0;
};

class RunRecorder final : public RunEvents {
 public:
  // `arguments`: the command line's, after the options.
  explicit RunRecorder(std::vector<std::string> arguments);

  // The log the engine's runs write (read, never changed), once there is
  // one: what the entries and files said is taken from it.
  void FollowLog(const UpdateLog& log) { log_ = &log; }

  // What the series tells.
  void Refused(const std::string& message);
  void CounterRead(const std::string& value_path, const std::string& counter);
  void CounterWritten(const std::string& counter);
  // The run of the file begun last is over and its log presented (saved
  // into `log_file`, when not empty); `stopped_by_signal` as the state has it.
  void FileFinished(const std::string& log_file, int stopped_by_signal);

  // What the program entry tells, once the run is over.
  void RunFinished(std::string status, int signal, std::optional<std::string> error);

  const RunReport& Report() const { return report_; }

  // RunEvents
  void RunStarted(const std::string& update_file) override;
  void HeaderRead(const std::string& old_label, const std::string& new_label, bool all_or_nothing) override;
  void EntryStarted(const EntryStart& entry) override;
  void EntryEnded(const std::string& full_path, EntryResult result) override;
  void RunEnded(bool failed) override;

 private:
  struct Pending {
    std::string path;
    std::int64_t new_size;
  };

  const std::vector<std::string>& LogLines() const;

  const UpdateLog* log_ = nullptr;
  RunReport report_;
  std::chrono::steady_clock::time_point run_start_;
  std::chrono::steady_clock::time_point file_start_;
  bool file_open_ = false;   // a file's run began and FileFinished did not come yet
  bool file_failed_ = false;
  std::vector<Pending> pending_;   // entries begun, not ended (a batch)
  std::size_t entry_log_mark_ = 0;  // where the lines of the next entry to end begin
};

// The report as JSON text (platform/json_writer.h).
std::string RunReportJson(const RunReport& report);

}  // namespace rivelo
