// Where an entry's file lies in the target folder, and which names are the
// run's own working files.  The rules are shared by the file operations, the
// update run, the journal's reader and rivelo-tool's verify, so that a name
// refused in one place is refused in all.
#pragma once

#include <string>
#include <string_view>

namespace rivelo {

// What the run's temporary names are made from (the system's temporary-name
// form: its first three characters, a number in hex, ".TMP").
inline constexpr const char kWorkingNamePrefix[] = "Rivelo";

// True when an entry's file name, as stored (with "\" or "/" separators),
// would reach outside the target folder: it starts with a separator, holds a
// drive letter and colon, has a ".." component, or holds a NUL byte (which
// would cut the name the system sees short).
bool LeadsOutsideTarget(const std::string& file_name);

// True when the name holds a control character (a byte below 0x20, or DEL).
bool HasControlCharacter(std::string_view file_name);

// TargetDir followed by the entry's name as the file system resolves it: its
// parts joined by the system's separator, empty and "." parts left out (and,
// where names ignore case, the dots and blanks that end a part, which Windows
// drops).  So "sub\.\Rivelo.journal\" is TargetDir + "sub/Rivelo.journal",
// and a name of nothing but separators and dots is TargetDir itself: every
// check on the name sees the file that the name reaches.  ".." parts are kept
// (LeadsOutsideTarget refuses them).
std::string MakeFullPath(const std::string& target_dir, const std::string& file_name);

// True when the last component of `path` (a path made by MakeFullPath) has
// the form of the run's working names.
bool IsWorkingFilePath(const std::string& path);

}  // namespace rivelo
