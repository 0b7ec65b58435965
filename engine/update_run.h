// The update run: applies one update file to a target folder and tells what
// happened, as events while it runs (engine/run_events.h), as lines of its
// log (engine/update_log.h) and as the outcome it returns.  Presenting the
// outcome (a result window, a saved log file, a busy cursor) is the front
// end's business (ui/run_presenter.h).
//
// Outcome policy, by what an entry raises:
//   nothing                    the operation's success line
//   HarmlessDifferenceError   "Skipping file: ..."; the run goes on, no undo
//   DifferenceError           "Skipping file: ..."; the run fails; without an
//                              undo list the run goes on, with one everything
//                              is undone and the run ends as not applied
//   any other error            no line; the run's outcome carries it for the
//                              caller to raise once it has presented the log
// A failure of the file as a whole (header, CRC) is an UpdateFileError,
// logged as "Updates not applied." with its message.  A damaged code table
// passes through untouched: the program entry ends the process.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/payload_source.h"
#include "engine/payload_walk.h"
#include "engine/placement_batch.h"
#include "engine/run_check.h"
#include "engine/run_context.h"
#include "engine/run_events.h"
#include "engine/signed_update_file.h"
#include "engine/undo_journal.h"
#include "engine/update_log.h"
#include "codecs/update_file_format.h"
#include "platform/file_system.h"

namespace rivelo {

class FileOperations;
struct EntryJob;

// What one run is asked to do.
struct RunRequest {
  std::string update_file;
  std::string target_dir;  // ends in the separator
  // Files the caller will write in the target folder once the run is over
  // (its log): no entry may change them.
  std::vector<std::string> kept_files;
};

struct RunOutcome {
  // An entry failed without being harmless, or the file was not applied.
  bool failed = false;
  // An error the run does not handle (it is logged): the caller raises it
  // once the log is presented.
  std::exception_ptr unhandled;
  // The target folder as the run had it open: the caller writes the run's
  // log file through it, not through a folder looked up again by name.
  std::shared_ptr<FileSystem> folder;
  // Another run held the folder: this one never had it, so it writes
  // nothing there, its log file neither (the other run's log is the
  // folder's).
  bool folder_held_elsewhere = false;
  // The signal that stopped the run (UpdateRun::SetStopQuery), 0 when none
  // did.  A stopped run is failed: what it began is gone, an all-or-nothing
  // run is undone, the journal deleted, and its log says what stopped it.
  int stopped_by_signal = 0;
};

class UpdateRun {
 public:
  // `log` receives the run's lines (it is cleared as each run starts);
  // `events` follows each run as it goes.
  UpdateRun(FileSystem& fs, UpdateLog& log, RunEvents& events) : fs_(fs), log_(log), events_(events) {}

  // Runs one update file on `request.target_dir`: opens the folder (an error
  // there passes on at once), clears the log, runs, and when the log stayed
  // empty says so in it.  Every error but a damaged code table ends in the
  // outcome.
  RunOutcome ApplyUpdateFile(const RunRequest& request);

  // Takes the folder lock on `target_dir` for several runs in a row (a
  // series): every run on that folder then goes under this one hold, and no
  // other process's run can slip in between two of them.  False when another
  // process holds the folder (each run then says so, as it would alone).
  // Let go by ReleaseFolder() or with this object.
  bool HoldFolder(const std::string& target_dir);
  void ReleaseFolder() {
    EndedRunRecorded();
    held_folder_lock_.reset();
  }

  // Finishes the run a kill interrupted in `target_dir`, when its journal is
  // there, and applies nothing: for a series with nothing newer to apply,
  // after a kill that came once its last file's end was recorded (the
  // counter written, the journal not yet deleted).  Returns the lines the
  // recovery logged (none without a journal).  With another run holding
  // the folder, or a journal that is not to be trusted, nothing is done:
  // the next run that applies a file says why.
  std::vector<std::string> FinishInterruptedRun(const std::string& target_dir);

  // In a held folder, the journal of a run that went to its end stays until
  // the caller has recorded that end (a series its counter, after the log):
  // a kill before that leaves the journal, and the next run of the same
  // file finishes the run as an interrupted one (the files it finds new are
  // harmless skips) instead of failing on them.  This deletes it; so do the
  // next run, ReleaseFolder() and the destructor.
  void EndedRunRecorded() {
    ended_run_.journal.reset();  // through the folder, which goes after it
    ended_run_.folder.reset();
  }

  // Whether a front end shows the run's progress.  Only then is a streamed
  // payload decoded a second time beside the run, on another core: its
  // entries counted (EntryCountKnown), and its coding check begun as soon
  // as a large file is to be built, so that the progress (which waits for
  // that check) shows while the file is built, not after.  On by default.
  void SetProgressShown(bool shown) { progress_shown_ = shown; }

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

  // Asked at every safe point of every run (between entries, between two
  // blocks of a file being built): a signal number stops the run there
  // (RunOutcome::stopped_by_signal).  Without one nothing stops a run.
  void SetStopQuery(std::function<int()> stop_requested) { stop_requested_ = std::move(stop_requested); }

  // With true, every run takes a rebuild entry whose file is already at its
  // new version (applied by hand) as a harmless skip, logged with "File
  // already updated to version ...", as it does in a run that finishes the
  // interrupted run of the same file; without, only that run does.
  void SetAcceptApplied(bool accept) { accept_applied_ = accept; }

  // What a check before the run follows of this one (engine/run_check.h).
  RunCheckSettings CheckSettings() const { return {batch_limits_, in_memory_payload_limit_}; }

 private:
  // Header, payload, entry loop, failure policy; releases every stream and
  // list of the run on every way out.
  void ProcessUpdateFile(const RunRequest& request);
  // ProcessUpdateFile's work, in the run's context, which it leaves to its
  // caller to wait for the payload's coding check.
  void ProcessPayload(RunContext& run, const RunRequest& request);
  // Raises the refusal of the file's signature, when it is refused, in place
  // of whatever else ends the run, with the log as it was before the file.
  void RefuseIfBadlySigned(RunContext& run);
  // One entry's operation, through the run's one FileOperations.
  void ProcessEntry(RunContext& run, FileOperations& ops, const EntryJob& job);
  // Puts every entry waiting in the batch in place, in order, each under the
  // failure policy.
  void PlaceBatch(RunContext& run, FileOperations& ops);
  // Removes the working files of the entries waiting in the batch without
  // putting any in place: a stopped run leaves those files as they were.
  void DiscardBatch(RunContext& run, FileOperations& ops);
  // The failure policy for the entry of `full_path`, by its outcome: logs
  // the skip and, unless it was harmless, marks the run failed, or, in an
  // all-or-nothing run, undoes everything and raises UpdateFileError.  What
  // is not a std::exception passes on.
  void HandleEntryFailure(RunContext& run, FileOperations& ops, const std::string& full_path,
                          const std::exception_ptr& failure);

  FileSystem& Folder() { return *folder_; }

  FileSystem& fs_;  // for what lies outside the run's folder: the update file
  // Every file in the run's folder is reached through it: the folder opened
  // once per run, no link followed below it (FileSystem::OpenBeneath).
  FileSystem* folder_ = nullptr;
  UpdateLog& log_;
  RunEvents& events_;
  bool failed_ = false;  // of the run under way
  std::unique_ptr<FolderLock> held_folder_lock_;  // see HoldFolder()
  std::string held_folder_;
  // The journal of the last run in the held folder, with the folder it is
  // deleted through (see EndedRunRecorded()); it goes before the lock does.
  struct EndedRun {
    std::shared_ptr<FileSystem> folder;
    std::unique_ptr<UndoJournal> journal;
  } ended_run_;
  std::int64_t in_memory_payload_limit_ = kInMemoryPayloadLimit;
  PlacementBatch::Limits batch_limits_;
  TrustedKeys trusted_keys_;
  std::function<int()> stop_requested_;
  bool accept_applied_ = false;
  bool progress_shown_ = true;
};

// The name part of `path` with its extension (from the last ".") replaced by
// `extension`, or `extension` appended when it has none.
std::string LogFileName(const std::string& path, const std::string& extension);

}  // namespace rivelo
