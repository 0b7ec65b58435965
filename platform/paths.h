// Path rules shared by the front ends and the command-line series.
#pragma once

#include <string>

namespace rivelo {

// Whether the file system this build runs on ignores letter case in names.
// Where it does, paths the user chooses in the main window may be shown and
// used in lower case without naming another file; on this platform names are
// case-sensitive, and a chosen path must be kept exactly as chosen.
inline constexpr bool kCaseInsensitiveNames = false;

// The folder part of a path: everything up to and including its last "/",
// after which that final "/" is dropped unless it follows another "/" (so
// the root "/" keeps it).  "/opt/q/prog" -> "/opt/q", "/opt/q/" -> "/opt/q",
// "/prog" -> "/", "prog" -> "".
std::string FolderPart(const std::string& path);

}  // namespace rivelo
