// What the program needs to know about the terminal its output goes to.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace rivelo {

// True when `stream` is open on a terminal.
bool IsTerminal(std::FILE* stream);

// The terminal's width in columns, or `fallback` when it cannot be told.
int TerminalColumns(std::FILE* stream, int fallback);

// Reads a secret (a password) as one line from standard input.  On a
// terminal `prompt` is shown on standard error and the typed characters are
// not echoed; from a pipe or a file the next line is read as it stands, so
// that scripts can give it without putting it on a command line.  The line
// break is not part of the result; nothing at the end of the input.
std::optional<std::string> ReadSecretLine(const char* prompt);

}  // namespace rivelo
