// A front end as the program entry drives it: its three windows, created in
// a fixed order before the run mode is chosen, and the window loop of window
// mode.
#pragma once

#include <string>
#include <vector>

#include "ui/progress_window.h"
#include "ui/result_window.h"
#include "ui/shell.h"
#include "ui/update_form.h"

namespace rivelo {

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;

  // The shell exists from construction, so errors raised while the windows
  // are created can be reported.
  virtual Shell& GetShell() = 0;

  // The application's title, the caption of errors that end the program.
  virtual void SetTitle(const std::string& title) = 0;

  // Called in this order, once each.  The main window draws `form` (already
  // created, so its folder is known); `args` are the program's arguments,
  // a single one of which the window applies when it is first shown.
  virtual void CreateMainWindow(UpdateForm& form, const std::vector<std::string>& args) = 0;
  virtual void CreateResultWindow() = 0;
  virtual void CreateProgressWindow() = 0;

  // Valid after the matching Create call.
  virtual ProgressWindow& Progress() = 0;
  // Whether it shows a run's progress: only then does a streamed payload
  // cost the run a second decoding beside it (UpdateRun::SetProgressShown).
  virtual bool ShowsProgress() const { return true; }
  virtual ResultWindow& Result() = 0;

  // Window mode: shows the main window and runs until it is closed, or until
  // the run of a single argument has been presented.  A damaged code table
  // met during an event passes on from here.
  virtual void RunMainWindow() = 0;
};

}  // namespace rivelo
