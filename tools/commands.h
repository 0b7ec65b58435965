// The commands of rivelo-tool.  Each takes its own arguments (after the
// command name), writes its results to standard output and its errors to
// standard error, and returns the process's exit status.
#pragma once

#include <string>
#include <vector>

namespace rivelo::tool {

using Args = std::vector<std::string>;

int FingerprintCommand(const Args& args);
int InfoCommand(const Args& args);
int UnpackCommand(const Args& args);
int MakeCommand(const Args& args);
int VerifyCommand(const Args& args);

// Text of a message for a terminal: the "\r\n" pairs of log messages become
// plain line breaks.
std::string ForTerminal(const std::string& message);

}  // namespace rivelo::tool
