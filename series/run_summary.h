// The one-line account of an update file that the command-line mode leaves
// on a terminal once the file is done.
#pragma once

#include <string>
#include <vector>

namespace rivelo {

struct RunCounts {
  int updated = 0, added = 0, deleted = 0, skipped = 0;
};

// Counts the entries of a run by the lines its log begins them with.
RunCounts CountLogEntries(const std::vector<std::string>& log_lines);

// "NAME: 2 updated, 1 added, 0 deleted, 0 skipped in 1.3 s; log: PATH", with
// "failed" in front of the log when the update file failed.
std::string SummaryLine(const std::string& update_file, const RunCounts& counts, double seconds, bool failed,
                        const std::string& log_path);

}  // namespace rivelo
