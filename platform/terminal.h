// What the program needs to know about the terminal its output goes to.
#pragma once

#include <cstdio>

namespace rivelo {

// True when `stream` is open on a terminal.
bool IsTerminal(std::FILE* stream);

// The terminal's width in columns, or `fallback` when it cannot be told.
int TerminalColumns(std::FILE* stream, int fallback);

}  // namespace rivelo
