// The program's version, as the build names it, and the update-file format it
// reads: the text both programs print for --version.
#pragma once

#include <string>
#include <string_view>

namespace rivelo {

// The release number the build was configured with, e.g. "0.1".
std::string_view ProgramVersion();

// "PROGRAM VERSION" and a line naming the update-file format label read.
std::string VersionText(std::string_view program);

}  // namespace rivelo
