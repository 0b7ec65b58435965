// The shared run state: the few values that the engine and the front ends
// share for the life of the process.  The program entry owns the one instance
// and passes it by reference; tests make their own.
//
// Kept in the engine layer (the lowest layer that reads it) so that the
// dependency direction app -> series -> engine holds.
#pragma once

#include <string>

#include "platform/paths.h"

namespace rivelo {

class FileSystem;

struct RunState {
  // Target folder; always ends in the separator when the engine reads it.
  std::string TargetDir;
  // Set when an entry fails without being harmless, or a whole file is not
  // applied.  Never set back during the life of the process.
  bool UpdateFailed = false;
  // The signal that stopped a run (RunOutcome::stopped_by_signal), 0 while
  // none did: the command-line series goes no further, starts no program,
  // and the process ends with 128 + its number.
  int StoppedBySignal = 0;
  // Set once by the command-line series before any run.
  bool CommandLineMode = false;
  // Log files are written only while this holds; nothing changes it.
  bool WriteLogFile = true;
  // The program the command-line series starts at its end.
  std::string ProgramToRun;
};

// The state at program start: TargetDir is the current folder with the
// separator appended unless it already ends in one (so "/" or "C:\" stays).
RunState InitialRunState(FileSystem& fs);

}  // namespace rivelo
