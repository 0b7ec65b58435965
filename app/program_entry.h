// The program entry of `rivelo`: chooses the front end, sets up the shared
// run state and the windows, then lets the command-line series handle the
// run or, with fewer than two arguments, runs the main window.
#pragma once

#include <string>
#include <vector>

namespace rivelo {

// `command_line` holds the arguments after the program name, options first
// (app/options.h).  Returns the exit status: 0 whatever the outcome of the
// updates (their logs tell it) unless --exit-status asks for the outcome, 2
// when window mode is asked for without a desktop session or RIVELO_UI names
// no front end.
// A damaged code table passes through as DamagedCodeTable (see main.cc).
int RunProgramEntry(const std::vector<std::string>& command_line);

}  // namespace rivelo
