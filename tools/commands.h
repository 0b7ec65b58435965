// The commands of rivelo-tool.  Each takes its own arguments (after the
// command name), writes its results to standard output and its errors to
// standard error, and returns the process's exit status.
#pragma once

#include <cstdio>
#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace rivelo::tool {

using Args = std::vector<std::string>;

int FingerprintCommand(const Args& args);
int InfoCommand(const Args& args);
int UnpackCommand(const Args& args);
int MakeCommand(const Args& args);
int VerifyCommand(const Args& args);
int KeygenCommand(const Args& args);
int SignCommand(const Args& args);

// Text of a message for a terminal: the "\r\n" pairs of log messages become
// plain line breaks.
std::string ForTerminal(const std::string& message);

// Reports a failure about `file` on standard error as
// "rivelo-tool: FILE: what went wrong" (the file named once, with the
// system's reason where there is one) and returns exit status 1.
int ReportFailure(const std::exception& error, const std::string& file);

// Reports wrong arguments of `command`, then its usage; returns exit status 2.
int UsageError(const std::string& command, const std::string& problem);

// Writes a message of the table (platform/messages.h), filled with `args`, to `out`.
void Show(std::FILE* out, std::string_view format, std::initializer_list<std::string_view> args = {});

// `text` followed by blanks up to `width` characters (as printf's "%-Ns").
std::string PadRight(std::string_view text, std::size_t width);

}  // namespace rivelo::tool
