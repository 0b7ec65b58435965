#include "engine/update_run.h"

#include <algorithm>
#include <exception>
#include <new>

#include "engine/entry_count.h"
#include "engine/entry_paths.h"
#include "engine/errors.h"
#include "engine/file_operations.h"
#include "engine/journal_recovery.h"
#include "engine/payload_source.h"
#include "engine/payload_walk.h"
#include "engine/undo_journal.h"
#include "engine/update_file_header.h"
#include "platform/paths.h"
#include "platform/messages.h"
#include "platform/stop_signals.h"

namespace rivelo {
namespace {

// An entry whose data is this large takes long enough to build that its
// progress is worth showing while it is built.
constexpr std::int64_t kLargeEntryBytes = std::int64_t{4} << 20;

// The failed entries after which a run stops.
constexpr std::size_t kMaxFailedEntries = 10000;

// The text that names an error no handler expected.
std::string DescribeError(const std::exception& e) {
  if (const auto* error = dynamic_cast<const Error*>(&e)) return error->Message();
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) return std::string(msg::kOutOfMemory);
  return e.what();
}

// The folder is another run's: nothing of this run goes there.
class FolderHeldElsewhere : public UpdateFileError {
 public:
  using UpdateFileError::UpdateFileError;
};

// How an entry that did not go through ends, from what stopped it.
struct EntryFailure {
  EntryResult result;  // kSkipped (harmless) or kFailed
  std::string message;
};

// Raises again what is no entry's failure (a damaged code table, which ends
// the process).
EntryFailure FailureOf(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const HarmlessDifferenceError& e) {
    return {EntryResult::kSkipped, e.Message()};
  } catch (const std::exception& e) {
    // A difference, or any other error inside an entry (lack of memory, say).
    return {EntryResult::kFailed, DescribeError(e)};
  }
}

// Undoes an all-or-nothing run that an error leaves by a way the entry loop
// does not handle itself (the walk failing between entries, say).
class RollBackOnError {
 public:
  RollBackOnError(FileOperations& ops, RunContext& run) : ops_(ops), run_(run) {}
  ~RollBackOnError() {
    if (std::uncaught_exceptions() <= exceptions_ || !run_.undo_list || run_.undo_list->RolledBack()) return;
    try {
      ops_.UndoChanges(*run_.undo_list);
    } catch (...) {
      // Nothing may leave a destructor; the journal lets the next run finish.
    }
  }
  RollBackOnError(const RollBackOnError&) = delete;
  RollBackOnError& operator=(const RollBackOnError&) = delete;

 private:
  FileOperations& ops_;
  RunContext& run_;
  int exceptions_ = std::uncaught_exceptions();
};

// True when `full_path` names a file the run keeps for itself: a name of the
// form of its working names (whichever the run has reserved so far, and
// those it may reserve later), its journal or its log file, however spelt.
// An entry placed there would be overwritten or deleted by the run, or
// taken by the next one for a file of its own.
bool IsKeptForTheRun(const RunContext& run, const std::string& full_path) {
  // The path is the name as the file system resolves it (MakeFullPath).
  if (IsWorkingFilePath(full_path)) return true;
  const std::string key = PathKey(full_path);
  return std::find(run.ReservedKeys.begin(), run.ReservedKeys.end(), key) != run.ReservedKeys.end();
}

// The log's words for what a stopped run left of its changes.
std::string_view WhatTheStopLeft(RunStopped::Left left) {
  switch (left) {
    case RunStopped::Left::kNothing: return msg::kRunStoppedBeforeStart;
    case RunStopped::Left::kKept: return msg::kRunStoppedKept;
    case RunStopped::Left::kUndone: return msg::kRunStoppedUndone;
  }
  return msg::kRunStoppedKept;
}

}  // namespace

std::string LogFileName(const std::string& path, const std::string& extension) {
  std::string name = SplitFolderAndName(path).second;
  const auto dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return name + extension;
}

RunOutcome UpdateRun::ApplyUpdateFile(const RunRequest& request) {
  EndedRunRecorded();
  RunOutcome outcome;
  outcome.folder = fs_.OpenBeneath(request.target_dir);
  // The folder is the run's for as long as it runs, whichever way it ends.
  struct FolderInUse {
    FileSystem*& folder;
    ~FolderInUse() { folder = nullptr; }
  } in_use{folder_};
  folder_ = outcome.folder.get();
  failed_ = false;
  log_.Clear();
  events_.RunStarted(request.update_file);
  try {
    ProcessUpdateFile(request);
  } catch (const RunStopped& stop) {
    failed_ = true;
    outcome.stopped_by_signal = stop.signal;
    log_.Append(FormatMessage(msg::kUpdatesNotApplied,
                              {FormatMessage(msg::kRunStopped, {StopSignalName(stop.signal),
                                                                std::string(WhatTheStopLeft(stop.left))})}));
  } catch (const FolderHeldElsewhere& e) {
    failed_ = true;
    outcome.folder_held_elsewhere = true;
    log_.Append(FormatMessage(msg::kUpdatesNotApplied, {e.Message()}));
  } catch (const UpdateFileError& e) {
    failed_ = true;
    log_.Append(FormatMessage(msg::kUpdatesNotApplied, {e.Message()}));
  } catch (const DamagedCodeTable&) {
    throw;  // ends the process: nothing more is shown or written
  } catch (const std::exception& e) {
    // Whatever else went wrong is a failure like any other: it is logged and
    // the run ends as failed, before the error goes on to the caller.
    failed_ = true;
    log_.Append(FormatMessage(msg::kUpdatesNotApplied, {DescribeError(e)}));
    outcome.unhandled = std::current_exception();
  } catch (...) {
    outcome.unhandled = std::current_exception();
  }
  if (ended_run_.journal) ended_run_.folder = outcome.folder;  // the journal is deleted through it
  outcome.failed = failed_;
  events_.RunEnded(outcome.failed);
  if (log_.Empty()) log_.Append(msg::kNoMessages);
  return outcome;
}

std::vector<std::string> UpdateRun::FinishInterruptedRun(const std::string& target_dir) {
  try {
    const std::unique_ptr<FileSystem> folder = fs_.OpenBeneath(target_dir);
    if (!folder->FileExists(target_dir + kJournalName)) return {};
    FolderLockResult lock;
    if (!held_folder_lock_ || held_folder_ != target_dir) {
      lock = folder->LockFolder(target_dir);
      if (lock.held_elsewhere) return {};
    }
    UpdateLog log;
    RecoverInterruptedRun(*folder, target_dir, log);
    return log.Lines();
  } catch (const Error&) {
    return {};
  }
}

bool UpdateRun::HoldFolder(const std::string& target_dir) {
  FolderLockResult lock = fs_.LockFolder(target_dir);
  held_folder_lock_ = std::move(lock.lock);
  held_folder_ = target_dir;
  return !lock.held_elsewhere;
}

void UpdateRun::ProcessUpdateFile(const RunRequest& request) {
  RunContext run;  // its destructor releases the run's streams and list
  run.TargetDir = request.target_dir;
  // However the run ends, a damaged code table anywhere in the payload ends
  // it as if it had been found first: the process ends, and no log is kept.
  run.StopRequested = stop_requested_;
  try {
    ProcessPayload(run, request);
  } catch (RunStopped& stop) {
    // Neither verdict is waited for: the run ends as stopped, whatever they
    // say, and nothing of the folder depends on them any more.
    if (run.undo_list && run.undo_list->RolledBack()) stop.left = RunStopped::Left::kUndone;
    throw;
  } catch (const DamagedCodeTable&) {
    RefuseIfBadlySigned(run);
    throw;
  } catch (...) {
    RefuseIfBadlySigned(run);
    if (run.PayloadCheck) run.PayloadCheck->AwaitDamage();
    throw;
  }
  run.AwaitCheckedPayload();
}

void UpdateRun::RefuseIfBadlySigned(RunContext& run) {
  if (!run.Signature) return;
  try {
    run.Signature->Await();
  } catch (const UpdateFileError&) {
    // A file whose signature is refused is refused as that, whatever else
    // went wrong with it, and the log tells nothing of what the run did
    // with its bytes meanwhile (nothing in the folder changed).
    std::vector<std::string> lines = log_.Lines();
    lines.resize(std::min(lines.size(), run.LogLinesBeforeFile));
    log_.Clear();
    for (const auto& line : lines) log_.Append(line);
    throw;
  }
}

void UpdateRun::ProcessPayload(RunContext& run, const RunRequest& request) {
  FileSystem& fs = Folder();
  const std::string& path = request.update_file;
  FileOperations ops(fs, log_, events_, run);

  // One run per folder, from before the first look at it to the end (or,
  // in a series, from before its first file to after its last).  The system
  // lets go of the lock when the process ends, however it ends.
  // A stop asked for before the run began (between two files of a series)
  // ends it before it looks at the folder.
  if (const int signal = run.StopRequested ? run.StopRequested() : 0) {
    throw RunStopped{signal, RunStopped::Left::kNothing};
  }
  FolderLockResult lock;
  if (!held_folder_lock_ || held_folder_ != run.TargetDir) {
    lock = fs.LockFolder(run.TargetDir);
    if (lock.held_elsewhere) throw FolderHeldElsewhere(std::string(msg::kAnotherRun));
  }
  const std::optional<JournalUpdateFile> interrupted = RecoverInterruptedRun(fs, run.TargetDir, log_);

  std::unique_ptr<FileStream> signed_file;
  if (!trusted_keys_.empty()) {
    run.LogLinesBeforeFile = log_.Lines().size();
    auto opened = OpenSignedUpdateFile(fs_, path, trusted_keys_);
    run.Signature = std::move(opened.check);
    signed_file = std::move(opened.stream);
  }
  auto header = signed_file ? ReadUpdateFileHeader(std::move(signed_file), path) : ReadUpdateFileHeader(fs_, path);
  run.UpdateFileStream = std::move(header.stream);
  run.OldLabel = std::move(header.OldLabel);
  run.NewLabel = std::move(header.NewLabel);
  run.AllOrNothing = header.AllOrNothing;
  events_.HeaderRead(run.OldLabel, run.NewLabel, run.AllOrNothing != 0);

  // Written before anything in the folder changes, deleted on every way out;
  // only a killed run leaves it for the next one.
  std::unique_ptr<UndoJournal> journal;
  try {
    journal = UndoJournal::Start(fs, log_, run.TargetDir, run.AllOrNothing != 0);
  } catch (const Error&) {
    // The folder takes no new file (missing, no rights): the same failure as
    // when the run's working name cannot be made, and nothing was changed.
    throw DifferenceError(std::string(msg::kNoTempName));
  }
  run.Journal = journal.get();
  run.ReservedKeys.push_back(PathKey(run.TargetDir + kJournalName));
  for (const auto& kept : request.kept_files) run.ReservedKeys.push_back(PathKey(kept));

  // Where others may write the folder, the run's files are built in a
  // private folder of its own; it goes before the journal does.
  try {
    ops.PrepareWorkFolder();
  } catch (const DifferenceError& e) {
    throw UpdateFileError(e.Message());  // nothing was changed yet
  }
  struct PrivateFoldersRemoved {
    FileOperations& ops;
    ~PrivateFoldersRemoved() {
      try {
        ops.RemovePrivateFolders();
      } catch (...) {
        // Nothing may leave a destructor; the journal names what is left.
      }
    }
  } private_folders_removed{ops};
  run.TempFileName = ops.MakeTempFileName();

  const std::uint32_t stored_crc = ReadPayloadCrc(*run.UpdateFileStream, path);
  const JournalUpdateFile this_file{static_cast<std::uint64_t>(run.UpdateFileStream->Size()), stored_crc};
  try {
    journal->NameUpdateFile(this_file);
  } catch (const Error&) {
    // Only a help for a run after a kill: without it that run keeps the
    // strict rule, and a journal that cannot be written at all fails the
    // first announcement, before anything changes.
  }
  const bool resumes_interrupted = interrupted && *interrupted == this_file;
  run.AlreadyNewIsHarmless = resumes_interrupted || accept_applied_;

  // A payload that fails its CRC-32 ends the run here, before any file is
  // touched.  So does a damaged code table (the process then ends), found
  // here or, in a streamed payload, by the walk's own decoder or the check
  // of the rest that every change to the folder waits for.
  const std::int64_t payload_start = run.UpdateFileStream->Position();
  CheckedPayload payload = OpenCheckedPayload(*run.UpdateFileStream, stored_crc, in_memory_payload_limit_);
  run.PayloadStream = std::move(payload.stream);
  run.PayloadCheck = std::move(payload.check);

  // Counting takes a pass over the entries: nothing for a payload held in
  // memory, a second decoding for a streamed one, which is made beside the
  // run (EntryCounter) and told between two entries once it is done.
  std::optional<std::int32_t> entry_count;
  std::optional<EntryCounter> counter;
  if (run.PayloadStream->Size() <= in_memory_payload_limit_) {
    entry_count = CountPayloadEntries(*run.PayloadStream);
  } else if (progress_shown_ && run.UpdateFileStream->CanReadAt()) {
    counter.emplace(*run.UpdateFileStream, payload_start);
  }
  events_.PayloadOpened(run.PayloadStream->Size(), entry_count);
  // An entry whose data ends where the payload does is the last one: no
  // entry can follow it, so the count is known then at the latest, even
  // when that entry is the large file that keeps the counter busy.
  std::int32_t entries_started = 0;
  const auto tell_count_when_known = [&](PayloadWalk& walk) {
    ++entries_started;
    if (!counter) return;
    std::optional<std::int32_t> count = counter->Count();
    if (!count && walk.DataStart() + walk.Data().Size() == run.PayloadStream->Size()) count = entries_started;
    if (!count) return;
    events_.EntryCountKnown(*count);
    counter.reset();
  };
  // The progress shows once nothing can end the run unseen any more: at
  // once for a payload checked already, once its check has passed for a
  // streamed one (looked at every safe point, never waited for).
  bool progress_shown = false;
  const auto show_progress_when_checked = [&] {
    if (progress_shown || (run.PayloadCheck && !run.PayloadCheck->Passed())) return;
    events_.PayloadAccepted();
    progress_shown = true;
  };
  show_progress_when_checked();
  run.ShowProgressWhenChecked = show_progress_when_checked;
  // It refers to this frame: gone with it, whichever way the run ends.
  struct ProgressHookCleared {
    RunContext& run;
    ~ProgressHookCleared() { run.ShowProgressWhenChecked = nullptr; }
  } progress_hook_cleared{run};
  if (run.AllOrNothing != 0) {
    run.undo_list.emplace();
    run.undo_list->AttachJournal(journal.get());
  }
  const RollBackOnError rollback(ops, run);

  run.Batch.SetLimits(batch_limits_);
  UndoList* const undo_list = run.undo_list ? &*run.undo_list : nullptr;
  PayloadWalk walk(*run.PayloadStream);
  try {
    TUpdateEntry entry;
    while (walk.Next(entry)) {
      run.AtSafePoint();
      tell_count_when_known(walk);
      // An entry that needs the folder as the entries before it left it, or
      // that logs at once, waits for the batch to be placed.
      // (Other operation codes change nothing and log nothing.)
      std::string full_path = MakeFullPath(run.TargetDir, entry.FileName);
      const bool builds = entry.Operation == kOpUpdateByDifference || entry.Operation == kOpAddFile;
      const Placement placement = builds && run.Batch.Enabled() && !LeadsOutsideTarget(entry.FileName) &&
                                          !IsKeptForTheRun(run, full_path) && !ops.InPrivateFolder(full_path) &&
                                          !run.Batch.Holds(full_path) &&
                                          ops.WorksInTargetDir(full_path)
                                      ? Placement::kBatched
                                      : Placement::kAtOnce;
      if (placement == Placement::kAtOnce && (builds || entry.Operation == kOpDeleteFile)) PlaceBatch(run, ops);
      // A large file built before the check was begun would show no
      // progress until it is done.
      if (builds && progress_shown_ && !progress_shown && walk.Data().Size() >= kLargeEntryBytes) {
        run.BeginPayloadCheck();
      }
      std::string working = run.TempFileName;
      if (placement == Placement::kBatched) {
        if (auto name = ops.SpareWorkingName(run.Batch.size())) {
          working = std::move(*name);
        } else {
          PlaceBatch(run, ops);  // no further name: the batch goes first, the entry takes the run's own
        }
      }
      const EntryJob job{entry, std::move(full_path), walk.Data(), std::move(working), placement, undo_list};
      try {
        events_.EntryStarted({job.full_path, walk.DataStart(), walk.Data().Size(),
                              builds ? static_cast<std::int64_t>(entry.NewFingerprint.Size()) : 0});
        ProcessEntry(run, ops, job);
        if (!(placement == Placement::kBatched && run.Batch.HoldsWorkingName(job.working_name))) {
          events_.EntryEnded(job.full_path, EntryResult::kDone);
        }
      } catch (const RunStopped&) {
        DiscardBatch(run, ops);
        throw;
      } catch (...) {
        // The entries waiting before it come first, in the log too.
        const std::exception_ptr failure = std::current_exception();
        PlaceBatch(run, ops);
        HandleEntryFailure(run, ops, job.full_path, failure);
      }
      if (run.Batch.Full()) PlaceBatch(run, ops);
    }
    PlaceBatch(run, ops);
    // A walk that ran ahead of its check (every entry batched, or none that
    // changes a file) still shows its progress once the check has passed,
    // as a payload checked beforehand does: the window does not depend on
    // how fast the second core was.
    run.AwaitCheckedPayload();
    show_progress_when_checked();
  } catch (const RunStopped&) {
    DiscardBatch(run, ops);
    throw;
  } catch (...) {
    // Whatever else ends the walk early, the entries checked before it are
    // placed as they would have been one by one.
    PlaceBatch(run, ops);
    throw;
  }

  // Every entry went through: the originals set aside are no longer needed.
  if (run.undo_list) {
    try {
      run.undo_list->Commit();
    } catch (const Error& e) {
      // Without a durable commit a crash during the clean-up could not be
      // finished forwards; the run is undone instead.
      ops.UndoChanges(*run.undo_list);
      throw UpdateFileError(e.Message());
    }
    ops.RemoveSavedOriginals(*run.undo_list);
  }
  // In a held folder the journal outlives the run until the caller has
  // recorded its end (EndedRunRecorded()): killed before, the next run of
  // this file finishes it as an interrupted one.
  if (held_folder_lock_ && held_folder_ == run.TargetDir) ended_run_.journal = std::move(journal);
}

void UpdateRun::HandleEntryFailure(RunContext& run, FileOperations& ops, const std::string& full_path,
                                   const std::exception_ptr& failure) {
  const EntryFailure outcome = FailureOf(failure);
  const bool fails_run = outcome.result == EntryResult::kFailed;
  if (fails_run) failed_ = true;
  // A name's control bytes are shown escaped: no entry's name can break or
  // forge a line of the log.
  log_.Append(FormatMessage(msg::kSkippingFile, {WithControlBytesEscaped(full_path), outcome.message}));
  events_.EntryEnded(full_path, outcome.result);
  if (run.undo_list && fails_run) {
    ops.UndoChanges(*run.undo_list);
    throw UpdateFileError("");
  }
  // A file whose entries fail by the thousand (a damaged or hostile one that
  // decodes to millions of them) is given up, not walked to its end.
  if (fails_run && ++run.FailedEntries >= kMaxFailedEntries) {
    throw UpdateFileError(FormatMessage(msg::kTooManyFailedEntries, {std::to_string(kMaxFailedEntries)}));
  }
}

void UpdateRun::PlaceBatch(RunContext& run, FileOperations& ops) {
  if (run.Batch.empty()) return;
  std::vector<DeferredPlacement> batch = run.Batch.Take();
  // Whatever happens, no working file of the batch outlives it.
  struct BatchCleanup {
    std::vector<DeferredPlacement>& batch;
    FileOperations& ops;
    ~BatchCleanup() {
      for (const auto& placement : batch) ops.ClearWorkingFile(placement.working_name);
    }
  } cleanup{batch, ops};
  // After a rollback nothing more may be put in place.
  if (run.undo_list && run.undo_list->RolledBack()) return;
  // Flushing the working files changes nothing in the folder, so the rest
  // of the payload's coding is checked meanwhile.
  run.BeginPayloadCheck();
  ops.FlushDeferred(batch);
  run.AwaitCheckedPayload();

  UndoList* undo_list = run.undo_list ? &*run.undo_list : nullptr;
  if (undo_list != nullptr) ops.AnnounceDeferred(batch, *undo_list);
  for (const auto& placement : batch) {
    try {
      ops.PlaceDeferred(placement, undo_list);
      events_.EntryEnded(placement.full_path, EntryResult::kDone);
    } catch (...) {
      HandleEntryFailure(run, ops, placement.full_path, std::current_exception());
    }
  }
  ops.SyncFoldersOf(batch);
}

void UpdateRun::DiscardBatch(RunContext& run, FileOperations& ops) {
  for (const auto& placement : run.Batch.Take()) ops.ClearWorkingFile(placement.working_name);
}

void UpdateRun::ProcessEntry(RunContext& run, FileOperations& ops, const EntryJob& job) {
  // Whatever happens below, no working file outlives the entry, unless the
  // entry left it to the batch.
  struct EntryCleanup {
    RunContext& run;
    FileOperations& ops;
    const std::string& working_name;
    ~EntryCleanup() {
      if (!run.Batch.HoldsWorkingName(working_name)) ops.ClearWorkingFile(working_name);
    }
  } cleanup{run, ops, job.working_name};

  // The walk passes over the entry's data whatever happens here.
  if (LeadsOutsideTarget(job.entry.FileName) || !Folder().IsPlainPathBeneath(run.TargetDir, job.full_path)) {
    throw DifferenceError(std::string(msg::kNameOutsideTarget));
  }
  if (HasControlCharacter(job.entry.FileName)) throw DifferenceError(std::string(msg::kNameHasControlCharacters));
  if (IsKeptForTheRun(run, job.full_path) || ops.InPrivateFolder(job.full_path)) {
    throw DifferenceError(std::string(msg::kNameKeptForTheRun));
  }

  switch (job.entry.Operation) {
    case kOpUpdateByDifference:
      ops.UpdateFileByDifference(job);
      break;
    case kOpAddFile:
      ops.AddNewFile(job);
      break;
    case kOpDeleteFile:
      ops.DeleteObsoleteFile(job);
      break;
    default:
      break;  // unknown operations are passed over without a message
  }
}

}  // namespace rivelo
