// The update run: applies one update file to the folder in TargetDir and
// presents the outcome.  ApplyUpdateFile is the engine's only entry for the
// front ends.
//
// Outcome policy, by what an entry raises:
//   nothing                    the operation's success line
//   EHarmlessDifferenceError   "Skipping file: ..."; the run goes on, no undo
//   EDifferenceError           "Skipping file: ..."; UpdateFailed; without an
//                              undo list the run goes on, with one everything
//                              is undone and the run ends as not applied
//   any other error            no line; passes to the caller of
//                              ApplyUpdateFile after the log was presented
// A failure of the file as a whole (header, CRC) is an EUpdateFileError,
// logged as "Updates not applied." with its message.  A damaged code table
// passes through untouched: the program entry ends the process.
#pragma once

#include <string>

#include "engine/payload_source.h"
#include "engine/payload_walk.h"
#include "engine/run_context.h"
#include "engine/run_state.h"
#include "engine/update_entry.h"
#include "platform/file_system.h"
#include "ui/progress_window.h"
#include "ui/result_window.h"
#include "ui/shell.h"

namespace rivelo {

class UpdateRun {
 public:
  UpdateRun(RunState& state, FileSystem& fs, ProgressWindow& progress, ResultWindow& result, Shell& shell)
      : state_(state), fs_(fs), progress_(progress), result_(result), shell_(shell) {}

  // Clears the log, runs the file, then presents the log: in command-line
  // mode by SaveRunLog, otherwise in the result window.  Errors the run does
  // not handle pass on after the presentation.
  void ApplyUpdateFile(const std::string& path);

  // Header, payload, entry loop, failure policy; releases every stream and
  // list of the run on every way out.
  void ProcessUpdateFile(const std::string& path);

  // Saves the log as TargetDir + the update file's name with ".log" (or
  // ".err" after a failure, when the result window is then shown captioned
  // "Error in Update !").  Raises the platform's file error when the log
  // cannot be written.
  void SaveRunLog(const std::string& path);

  // Payloads up to this decoded size are decoded into memory, larger ones
  // are streamed (engine/payload_source.h).  Tests lower it to stream small
  // payloads.
  void SetInMemoryPayloadLimit(std::int64_t bytes) { in_memory_payload_limit_ = bytes; }

 private:
  void ProcessEntry(RunContext& run, const TUpdateEntry& entry, PayloadWalk& walk);

  RunState& state_;
  FileSystem& fs_;
  ProgressWindow& progress_;
  ResultWindow& result_;
  Shell& shell_;
  std::int64_t in_memory_payload_limit_ = kInMemoryPayloadLimit;
};

// The name part of `path` with its extension (from the last ".") replaced by
// `extension`, or `extension` appended when it has none.
std::string LogFileName(const std::string& path, const std::string& extension);

}  // namespace rivelo
