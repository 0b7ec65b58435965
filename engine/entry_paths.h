// Where an entry's file lies in the target folder, and which names are the
// run's own working files.  The rules are shared by the file operations, the
// update run, the journal's reader and rivelo-tool's verify, so that a name
// refused in one place is refused in all.
#pragma once

#include <string>

namespace rivelo {

// What the run's temporary names are made from (the system's temporary-name
// form: its first three characters, a number in hex, ".TMP").
inline constexpr const char kWorkingNamePrefix[] = "Rivelo";

// True when an entry's file name, as stored (with "\" or "/" separators),
// would reach outside the target folder: it starts with a separator, holds a
// drive letter and colon, has a ".." component, or holds a NUL byte (which
// would cut the name the system sees short).
bool LeadsOutsideTarget(const std::string& file_name);

// TargetDir followed by the entry's name, each "\" or "/" in it turned into
// the system's separator.
std::string MakeFullPath(const std::string& target_dir, const std::string& file_name);

// True when the last component of `path` has the form of the run's working
// names.
bool IsWorkingFilePath(const std::string& path);

}  // namespace rivelo
