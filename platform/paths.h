// Path rules shared by the engine, the front ends and the command-line series.
// Paths are byte strings; on Windows they are in the system's 8-bit code page
// and use "\" (drive roots such as "C:\" keep it), elsewhere they use "/".
#pragma once

#include <string>
#include <utility>

namespace rivelo {

#ifdef _WIN32
inline constexpr char kSeparator = '\\';
// Windows ignores letter case in names: a path the user chooses in the main
// window may be shown and used in lower case without naming another file.
inline constexpr bool kCaseInsensitiveNames = true;
#else
inline constexpr char kSeparator = '/';
// Names are case-sensitive here: a chosen path is kept exactly as chosen.
inline constexpr bool kCaseInsensitiveNames = false;
#endif

// True for a character that separates folders: "/" here; "\" and "/" on
// Windows, whose file API takes both.
bool IsSeparator(char c);

// Appends the separator unless the text is empty or already ends in one
// (so a root such as "/" or "C:\" gets no second one).
std::string WithTrailingSeparator(std::string path);

// The folder part (up to and including the last separator, or on Windows a
// drive's ":") and the name part of a path.  "dir/a.upd" -> {"dir/", "a.upd"};
// a path without separator has an empty folder part.
std::pair<std::string, std::string> SplitFolderAndName(const std::string& path);

// The folder part of a path without its final separator, unless that
// separator follows another one or a drive's ":" (so a root keeps it).
// "/opt/q/prog" -> "/opt/q", "/opt/q/" -> "/opt/q", "/prog" -> "/",
// "prog" -> ""; on Windows "C:\prog.exe" -> "C:\".
std::string FolderPart(const std::string& path);

// True when the path does not depend on the current folder: "/x" here;
// "C:\x", "\\server\share" (and "\x", rooted on the current drive) on Windows.
bool IsAbsolutePath(const std::string& path);

}  // namespace rivelo
