/*
 * Tells the lines of a run's log apart by the fixed beginning of the message each was made from,
 * and turns them into counts and a one-line summary. Both the counting here and the run report
 * rest on KindOfLogLine. The beginnings are cut from the message table itself, so a reworded
 * message is still recognized as long as its text before the first placeholder or line break stays
 * distinct.
 */
#include "series/run_summary.h"

#include <cstdio>
#include <string_view>

#include "platform/messages.h"

namespace rivelo {
namespace {

// The fixed beginning of a message format: the text before its first
// placeholder or line break.
std::string_view Lead(std::string_view format) { return format.substr(0, format.find_first_of("%\r")); }

// compare() stops at the end of a short line, which then does not match. An empty lead would match
// every line.
bool StartsWith(const std::string& line, std::string_view lead) { return line.compare(0, lead.size(), lead) == 0; }

}  // namespace

LogLineKind KindOfLogLine(const std::string& line) {
  if (StartsWith(line, Lead(msg::kUpdatedFile))) return LogLineKind::kUpdated;
  if (StartsWith(line, Lead(msg::kAddedNewFile))) return LogLineKind::kAdded;
  if (StartsWith(line, Lead(msg::kDeletedObsolete))) return LogLineKind::kDeleted;
  if (StartsWith(line, Lead(msg::kSkippingFile))) return LogLineKind::kSkipping;
  if (StartsWith(line, Lead(msg::kUndoing))) return LogLineKind::kUndoing;
  if (StartsWith(line, Lead(msg::kCannotRestore)) || StartsWith(line, Lead(msg::kCannotDeleteChanged))) {
    return LogLineKind::kNotRestored;
  }
  if (StartsWith(line, Lead(msg::kUpdatesNotApplied))) return LogLineKind::kNotApplied;
  if (StartsWith(line, Lead(msg::kAnotherRun))) return LogLineKind::kAnotherRun;
  return LogLineKind::kOther;
}

RunCounts CountLogEntries(const std::vector<std::string>& log_lines) {
  RunCounts counts;
  for (const auto& line : log_lines) {
    switch (KindOfLogLine(line)) {
      case LogLineKind::kUpdated: ++counts.updated; break;
      case LogLineKind::kAdded: ++counts.added; break;
      case LogLineKind::kDeleted: ++counts.deleted; break;
      case LogLineKind::kSkipping: ++counts.skipped; break;
      case LogLineKind::kUndoing: counts.undone = true; break;
      case LogLineKind::kNotRestored:
        // Counts only after an undo line, so the order of the log lines matters here.
        if (counts.undone) counts.undo_incomplete = true;
        break;
      case LogLineKind::kNotApplied:
      case LogLineKind::kAnotherRun:
      case LogLineKind::kOther: break;
    }
  }
  return counts;
}

std::string SummaryLine(const std::string& update_file, const RunCounts& counts, double seconds, bool failed,
                        const std::string& log_path) {
  // Only numbers and fixed texts go through this buffer; the file name and log path are joined on
  // as strings, so long paths are not cut off.
  char text[200];
  if (counts.undone) {
    std::snprintf(text, sizeof text, "%s in %.1f s",
                  counts.undo_incomplete ? "changes undone, but not all could be put back"
                                         : "nothing changed (all or nothing: every change was undone)",
                  seconds);
  } else {
    std::snprintf(text, sizeof text, "%d updated, %d added, %d deleted, %d skipped in %.1f s", counts.updated,
                  counts.added, counts.deleted, counts.skipped, seconds);
  }
  return update_file + ": " + (failed ? "FAILED, " : "") + text + "; log: " + log_path;
}

}  // namespace rivelo
