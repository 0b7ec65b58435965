// The program entry of `rivelo`: sets up the shared run state and the front
// end, then lets the command-line series handle the run.
#pragma once

#include <string>
#include <vector>

namespace rivelo {

// `command_line` holds the arguments after the program name, options first
// (app/options.h).  Returns the exit status: 0 whatever the outcome of the
// updates (their logs tell it) unless --exit-status asks for the outcome, 2
// when there are too few arguments for the command-line mode and no window
// mode exists.
// A damaged code table passes through as DamagedCodeTable (see main.cc).
int RunProgramEntry(const std::vector<std::string>& command_line);

}  // namespace rivelo
