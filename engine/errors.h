// The engine's error classes.  Each carries one message text for the log.
#pragma once

#include "platform/errors.h"

namespace rivelo {

// One entry cannot be applied; the entry is skipped and the run counts as
// failed (and, in an all-or-nothing run, is undone).
class DifferenceError : public Error {
 public:
  using Error::Error;
};

// The entry is skipped without counting as a failure (a file to delete that
// is already gone).
class HarmlessDifferenceError : public DifferenceError {
 public:
  using DifferenceError::DifferenceError;
};

// The update file as a whole is not applied.  The message may be empty (after
// an undo, whose lines are already in the log).
class UpdateFileError : public Error {
 public:
  using Error::Error;
};

// A stop was asked for (a signal, see platform/stop_signals.h), raised at
// the run's next safe point: between entries, or between two blocks of the
// file being built.  Not a std::exception, as DamagedCodeTable is not: no
// handler of an entry's errors can take it for that entry's failure.  It
// passes through the entry to the run, which removes what it began, undoes
// an all-or-nothing run and ends as stopped.
struct RunStopped {
  // What the run left of its changes.
  enum class Left { kNothing, kKept, kUndone };
  int signal;
  Left left = Left::kKept;  // the files updated before the stop keep their new version
};

}  // namespace rivelo
