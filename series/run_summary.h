// The one-line account of an update file that the command-line mode leaves
// on a terminal once the file is done.
#pragma once

#include <string>
#include <vector>

namespace rivelo {

struct RunCounts {
  int updated = 0, added = 0, deleted = 0, skipped = 0;
  // An all-or-nothing run was rolled back: the counts above were undone.
  bool undone = false;
  // ... and some change could not be undone (the log names it).
  bool undo_incomplete = false;
};

// What a line of a run's log says, by the message it begins with.
enum class LogLineKind {
  kUpdated,     // "Updated file to version ...", an entry's success line
  kAdded,       // "Added new file:"
  kDeleted,     // "Deleted obsolete file:"
  kSkipping,    // "Skipping file: ..."
  kUndoing,     // an all-or-nothing run begins to undo its changes
  kNotRestored, // a change that could not be undone
  kNotApplied,  // "Updates not applied.": the file as a whole failed
  kAnotherRun,  // ... because another run held the folder (and its log file)
  kOther,
};
LogLineKind KindOfLogLine(const std::string& line);

// Counts the entries of a run by the lines its log begins them with.
RunCounts CountLogEntries(const std::vector<std::string>& log_lines);

// "NAME: 2 updated, 1 added, 0 deleted, 0 skipped in 1.3 s; log: PATH", with
// "FAILED, " in front of the counts when the update file failed.  After a
// rollback the counts are not what stayed: the line says that nothing
// changed, or that not everything could be put back.
std::string SummaryLine(const std::string& update_file, const RunCounts& counts, double seconds, bool failed,
                        const std::string& log_path);

}  // namespace rivelo
