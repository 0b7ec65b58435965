// The update run: applies one update file to the folder in TargetDir and
// presents the outcome.  ApplyUpdateFile is the engine's only entry for the
// front ends.
//
// Outcome policy, by what an entry raises:
//   nothing                    the operation's success line
//   HarmlessDifferenceError   "Skipping file: ..."; the run goes on, no undo
//   DifferenceError           "Skipping file: ..."; UpdateFailed; without an
//                              undo list the run goes on, with one everything
//                              is undone and the run ends as not applied
//   any other error            no line; passes to the caller of
//                              ApplyUpdateFile after the log was presented
// A failure of the file as a whole (header, CRC) is an UpdateFileError,
// logged as "Updates not applied." with its message.  A damaged code table
// passes through untouched: the program entry ends the process.
#pragma once

#include <exception>
#include <memory>
#include <string>

#include "engine/payload_source.h"
#include "engine/payload_walk.h"
#include "engine/placement_batch.h"
#include "engine/run_context.h"
#include "engine/run_state.h"
#include "engine/signed_update_file.h"
#include "codecs/update_file_format.h"
#include "platform/file_system.h"
#include "ui/progress_window.h"
#include "ui/result_window.h"
#include "ui/shell.h"

namespace rivelo {

class FileOperations;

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
  // "Error in Update !").  A log that cannot be written is shown in the
  // result window all the same, with a last line that says why, and the
  // platform's file error is raised after.
  void SaveRunLog(const std::string& path);

  // Takes the folder lock on TargetDir for several runs in a row (a series):
  // every run on that folder then goes under this one hold, and no other
  // process's run can slip in between two of them.  False when another
  // process holds the folder (each run then says so, as it would alone).
  // Let go by ReleaseFolder() or with this object.
  bool HoldFolder();
  void ReleaseFolder() { held_folder_lock_.reset(); }

  // Payloads up to this decoded size are decoded into memory, larger ones
  // are streamed (engine/payload_source.h).  Tests lower it to stream small
  // payloads.
  void SetInMemoryPayloadLimit(std::int64_t bytes) { in_memory_payload_limit_ = bytes; }

  // How many checked new versions may wait to be put in place together
  // (engine/placement_batch.h); at most one entry turns batching off.
  void SetPlacementBatchLimits(const PlacementBatch::Limits& limits) { batch_limits_ = limits; }

  // With keys, every update file is applied only when its signature by one
  // of them is valid over exactly the bytes applied
  // (engine/signed_update_file.h); without, nothing is asked of signatures.
  void SetTrustedKeys(TrustedKeys keys) { trusted_keys_ = std::move(keys); }

 private:
  // ProcessUpdateFile's work, in the run's context, which it leaves to its
  // caller to wait for the payload's coding check.
  void ProcessPayload(RunContext& run, const std::string& path);
  // Raises the refusal of the file's signature, when it is refused, in place
  // of whatever else ends the run, with the log as it was before the file.
  void RefuseIfBadlySigned(RunContext& run);
  // One entry, its file built under `working_name`; with `batched` an add
  // or rebuild leaves its checked file to the run's batch.
  void ProcessEntry(RunContext& run, const TUpdateEntry& entry, PayloadWalk& walk, const std::string& working_name,
                    bool batched);
  // Puts every entry waiting in the batch in place, in order, each under the
  // failure policy.
  void PlaceBatch(RunContext& run, FileOperations& ops);
  // The failure policy for the entry named run.FullPath: logs the skip and
  // marks the run failed, or, in an all-or-nothing run, undoes everything
  // and raises UpdateFileError.  Errors of no known kind pass on.
  void HandleEntryFailure(RunContext& run, FileOperations& ops, const std::exception_ptr& failure);

  // The run's folder for as long as a scope of the run holds it open.
  class FolderScope;
  FileSystem& Folder() { return *folder_; }

  RunState& state_;
  FileSystem& fs_;  // for what lies outside the run's folder: the update file
  // Every file in the run's folder is reached through it: the folder opened
  // once per run, no link followed below it (FileSystem::OpenBeneath).
  FileSystem* folder_ = nullptr;
  ProgressWindow& progress_;
  ResultWindow& result_;
  Shell& shell_;
  std::unique_ptr<FolderLock> held_folder_lock_;  // see HoldFolder()
  std::string held_folder_;
  std::int64_t in_memory_payload_limit_ = kInMemoryPayloadLimit;
  PlacementBatch::Limits batch_limits_;
  TrustedKeys trusted_keys_;
};

// The name part of `path` with its extension (from the last ".") replaced by
// `extension`, or `extension` appended when it has none.
std::string LogFileName(const std::string& path, const std::string& extension);

}  // namespace rivelo
