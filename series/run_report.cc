/*
 * Builds a RunReport while a command-line run happens and turns the finished one into JSON text.
 * For each update file the recorder expects RunStarted first, then the header and entry events,
 * RunEnded and at last FileFinished; file_open_ makes it drop what comes outside that span. The
 * events carry no log text, so it is read from the followed log, and entry_log_mark_ remembers how
 * much of it has already been given to entries. RunFinished fills in the status and the total
 * time, so the JSON is complete only after it.
 */
#include "series/run_report.h"

#include <algorithm>
#include <utility>

#include "platform/json_writer.h"
#include "series/run_summary.h"

namespace rivelo {
namespace {

// Counts on the steady clock, so setting the system time during a run cannot bend a duration.
// Fractions are cut off: 1999 microseconds count as 1.
std::int64_t MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// A message of the message table as the lines it shows: its "\r\n" and
// "\n\r" breaks as "\n".
std::string WithPlainBreaks(const std::string& text) {
  // Dropping each '\r' handles both orders: "a\r\nb" and "a\n\rb" both become "a\nb".
  std::string out;
  for (const char c : text) {
    if (c != '\r') out += c;
  }
  return out;
}

void OptionalString(JsonWriter& json, const std::optional<std::string>& value) {
  if (value) {
    json.String(*value);
  } else {
    json.Null();
  }
}

void Lines(JsonWriter& json, const std::vector<std::string>& lines) {
  json.BeginArray();
  for (const auto& line : lines) json.String(line);
  json.EndArray();
}

}  // namespace

RunRecorder::RunRecorder(std::vector<std::string> arguments) : run_start_(std::chrono::steady_clock::now()) {
  report_.arguments = std::move(arguments);
}

const std::vector<std::string>& RunRecorder::LogLines() const {
  // The empty list is static because a reference to it is returned; it serves until FollowLog
  // names a log.
  static const std::vector<std::string> kNone;
  return log_ != nullptr ? log_->Lines() : kNone;
}

void RunRecorder::Refused(const std::string& message) { report_.refusals.push_back(WithPlainBreaks(message)); }

void RunRecorder::CounterRead(const std::string& value_path, const std::string& counter) {
  // Both values start out the same, so a series that writes no new number reports its counter as
  // unchanged.
  report_.counter = RunReport::Counter{value_path, counter, counter};
}

void RunRecorder::CounterWritten(const std::string& counter) {
  if (report_.counter) report_.counter->after = counter;
}

void RunRecorder::RunStarted(const std::string& update_file) {
  // The later events reach this report through files.back(), which is why they first check
  // file_open_: before the first run the list is empty.
  report_.files.emplace_back();
  report_.files.back().file = update_file;
  file_start_ = std::chrono::steady_clock::now();
  file_open_ = true;
  file_failed_ = true;  // until the run says otherwise
  pending_.clear();
  entry_log_mark_ = 0;  // the log was cleared for the run
}

void RunRecorder::HeaderRead(const std::string& old_label, const std::string& new_label, bool all_or_nothing) {
  if (!file_open_) return;
  UpdateFileReport& file = report_.files.back();
  file.old_version = old_label;
  file.new_version = new_label;
  file.all_or_nothing = all_or_nothing;
}

void RunRecorder::EntryStarted(const EntryStart& entry) {
  if (!file_open_) return;
  // Entries of a batch begin one after another and end together, each
  // logging its line as it ends; anything logged while none waits (the
  // recovery of an interrupted run, say) is the file's, not an entry's.
  if (pending_.empty()) entry_log_mark_ = LogLines().size();
  pending_.push_back({entry.full_path, entry.new_size});
}

void RunRecorder::EntryEnded(const std::string& full_path, EntryResult result) {
  if (!file_open_) return;
  UpdateFileReport& file = report_.files.back();
  EntryReport entry;
  entry.name = full_path;
  std::int64_t new_size = 0;
  // Searched by path, so the entries of a batch may end in another order than they began; for a
  // path that is not waiting the size stays 0.
  const auto pending = std::find_if(pending_.begin(), pending_.end(), [&](const Pending& p) { return p.path == full_path; });
  if (pending != pending_.end()) {
    new_size = pending->new_size;
    pending_.erase(pending);
  }
  // The lines since the last entry ended are this one's; a log that is
  // full keeps no more of them.
  const std::vector<std::string>& lines = LogLines();
  // A mark beyond the end of the log, say 5 with 3 lines left, becomes 3 and gives the entry an
  // empty log instead of an invalid range.
  const std::size_t begin = std::min(entry_log_mark_, lines.size());
  entry.log.assign(lines.begin() + static_cast<std::ptrdiff_t>(begin), lines.end());
  entry_log_mark_ = lines.size();

  switch (result) {
    case EntryResult::kFailed:
      entry.outcome = "failed";
      ++file.failed;
      break;
    case EntryResult::kSkipped:
      entry.outcome = "skipped";
      ++file.skipped;
      break;
    case EntryResult::kDone: {
      entry.outcome = "done";
      // kDone does not say what was done, so the first line of a known success kind decides. The
      // break after the chain ends the search there, so an entry is counted once; with no such
      // line it stays "done" and no count moves.
      for (const auto& line : entry.log) {
        const LogLineKind kind = KindOfLogLine(line);
        if (kind == LogLineKind::kUpdated) {
          entry.outcome = "updated";
          ++file.updated;
        } else if (kind == LogLineKind::kAdded) {
          entry.outcome = "added";
          ++file.added;
        } else if (kind == LogLineKind::kDeleted) {
          entry.outcome = "deleted";
          ++file.deleted;
        } else {
          continue;
        }
        break;
      }
      // Only these two put a file in place, so a deletion leaves the bytes at 0.
      if (entry.outcome == "updated" || entry.outcome == "added") entry.bytes_written = new_size;
      file.bytes_written += entry.bytes_written;
      break;
    }
  }
  file.entries.push_back(std::move(entry));
}

void RunRecorder::RunEnded(bool failed) {
  if (!file_open_) return;
  file_failed_ = failed;
  // Measured here and not in FileFinished, so the time for presenting the log is left out. If
  // RunEnded does not come, the duration stays 0 and file_failed_ stays true.
  report_.files.back().duration_ms = MillisecondsSince(file_start_);
}

void RunRecorder::FileFinished(const std::string& log_file, int stopped_by_signal) {
  if (!file_open_) return;
  file_open_ = false;
  UpdateFileReport& file = report_.files.back();
  file.log = LogLines();
  // A run refused because another run held the folder wrote no log there.
  const bool held_elsewhere = std::any_of(file.log.begin(), file.log.end(), [](const std::string& line) {
    return KindOfLogLine(line) == LogLineKind::kAnotherRun;
  });
  if (!log_file.empty() && !held_elsewhere) file.log_file = log_file;
  // Just the two rollback flags are taken from these counts; the entry numbers come from
  // EntryEnded and are kept even after a rollback.
  const RunCounts counts = CountLogEntries(file.log);
  file.undone = counts.undone;
  file.undo_incomplete = counts.undo_incomplete;
  const bool not_applied = std::any_of(file.log.begin(), file.log.end(), [](const std::string& line) {
    return KindOfLogLine(line) == LogLineKind::kNotApplied;
  });
  // A signal outranks the rest: a stopped run is reported as "stopped" even when RunEnded called
  // it failed or a line says it was not applied.
  if (stopped_by_signal != 0) {
    file.outcome = "stopped";
  } else if (!file_failed_) {
    file.outcome = "applied";
  } else {
    file.outcome = not_applied ? "not_applied" : "failed";
  }
}

void RunRecorder::RunFinished(std::string status, int signal, std::optional<std::string> error) {
  report_.status = std::move(status);
  report_.signal = signal;
  if (error) report_.error = WithPlainBreaks(*error);
  report_.duration_ms = MillisecondsSince(run_start_);
}

std::string RunReportJson(const RunReport& report) {
  JsonWriter json;
  json.BeginObject();
  json.Key("report_format").Number(1);
  json.Key("arguments");
  Lines(json, report.arguments);
  json.Key("status").String(report.status);
  json.Key("refusals");
  Lines(json, report.refusals);
  json.Key("error");
  OptionalString(json, report.error);
  json.Key("signal");
  // Absent values are written as null and their keys stay, so a reader finds the same keys in each
  // report.
  if (report.signal != 0) {
    json.Number(report.signal);
  } else {
    json.Null();
  }
  json.Key("counter");
  if (report.counter) {
    json.BeginObject();
    json.Key("value").String(report.counter->value);
    json.Key("before").String(report.counter->before);
    json.Key("after").String(report.counter->after);
    json.EndObject();
  } else {
    json.Null();
  }
  json.Key("files").BeginArray();
  for (const auto& file : report.files) {
    json.BeginObject();
    json.Key("file").String(file.file);
    json.Key("old_version");
    OptionalString(json, file.old_version);
    json.Key("new_version");
    OptionalString(json, file.new_version);
    json.Key("all_or_nothing");
    if (file.all_or_nothing) {
      json.Bool(*file.all_or_nothing);
    } else {
      json.Null();
    }
    json.Key("outcome").String(file.outcome);
    json.Key("counts").BeginObject();
    json.Key("updated").Number(file.updated);
    json.Key("added").Number(file.added);
    json.Key("deleted").Number(file.deleted);
    json.Key("skipped").Number(file.skipped);
    json.Key("failed").Number(file.failed);
    json.EndObject();
    json.Key("undone").Bool(file.undone);
    json.Key("undo_incomplete").Bool(file.undo_incomplete);
    json.Key("bytes_written").Number(file.bytes_written);
    json.Key("duration_ms").Number(file.duration_ms);
    json.Key("log_file");
    OptionalString(json, file.log_file);
    json.Key("entries").BeginArray();
    for (const auto& entry : file.entries) {
      json.BeginObject();
      json.Key("name").String(entry.name);
      json.Key("outcome").String(entry.outcome);
      json.Key("bytes_written").Number(entry.bytes_written);
      json.Key("log");
      Lines(json, entry.log);
      json.EndObject();
    }
    json.EndArray();
    json.Key("log");
    Lines(json, file.log);
    json.EndObject();
  }
  json.EndArray();
  json.Key("duration_ms").Number(report.duration_ms);
  json.EndObject();
  return json.Text();
}

}  // namespace rivelo
