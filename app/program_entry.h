// The program entry of `rivelo`: chooses the front end, sets up the shared
// run state and the windows, then lets the command-line series handle the
// run or, with fewer than two arguments, runs the main window.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/front_end.h"

namespace rivelo {

// Makes the desktop front end when the windows are chosen.  `rivelo` itself
// links no toolkit, so that unattended runs do not load one: its maker hands
// the whole run over to `rivelo-desktop` and returns only when that failed
// (nullptr, after saying why on standard error).  `rivelo-desktop` and the
// tests make the windows in their own process.
using MakeDesktopFrontEnd = std::function<std::unique_ptr<FrontEnd>()>;

// `command_line` holds the arguments after the program name, options first
// (app/options.h).  Returns the exit status: 0 whatever the outcome of the
// updates (their logs tell it) unless --exit-status asks for the outcome, 2
// when window mode is asked for without a desktop session, RIVELO_UI names
// no front end, or the desktop front end cannot be had.
// A damaged code table passes through as DamagedCodeTable (see main.cc).
int RunProgramEntry(const std::vector<std::string>& command_line, const MakeDesktopFrontEnd& make_desktop);

}  // namespace rivelo
