// Asking a running program to stop, as users and systems do: Ctrl-C
// (SIGINT), a service manager or a shutdown (SIGTERM), a terminal that went
// away (SIGHUP); on Windows the console's Ctrl-C, Ctrl-Break and close
// events.
//
// Ended at once by the system, a run would leave its working files and its
// journal in the folder until the next run.  While a StopSignals object
// lives, none of these ends the process: the first one is noted, the program
// asks Received() at its safe points, cleans up what it began and ends with
// status 128 + the signal's number (130 for SIGINT, 143 for SIGTERM).  Later
// ones are noted no further: the clean-up under way is not cut short, and a
// kill that cannot be caught (SIGKILL, a power cut) leaves nothing the
// journal does not cover.
//
// The note is the one piece of process-wide state a signal handler can
// reach: a lock-free atomic, written only by the handler, read from any
// thread.  One StopSignals at a time; the system's own handling comes back
// when it goes.
#pragma once

#include <memory>
#include <string>

namespace rivelo {

class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // The number of the first signal received since construction, 0 while
  // none came.  Windows' console events are given POSIX's numbers: Ctrl-C
  // is SIGINT (2), Ctrl-Break SIGBREAK (21), a closed console, a logoff or a
  // shutdown SIGHUP (1).
  int Received() const;

 private:
  struct Saved;  // the system's handling before ours
  std::unique_ptr<Saved> saved_;
};

// What stopped the run, in words for its log: "SIGTERM", "SIGINT (Ctrl-C)".
std::string StopSignalName(int signal);

// The exit status of a program a signal stopped: 128 + its number.
inline int ExitStatusAfterSignal(int signal) { return 128 + signal; }

}  // namespace rivelo
