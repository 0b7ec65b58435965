#include "engine/update_run.h"

#include <algorithm>
#include <exception>
#include <new>

#include "engine/entry_count.h"
#include "engine/errors.h"
#include "engine/file_operations.h"
#include "engine/journal_recovery.h"
#include "engine/payload_source.h"
#include "engine/payload_walk.h"
#include "engine/undo_journal.h"
#include "engine/update_file_header.h"
#include "platform/paths.h"
#include "platform/messages.h"

namespace rivelo {
namespace {

// The text that names an error no handler expected.
std::string DescribeError(const std::exception& e) {
  if (const auto* error = dynamic_cast<const Error*>(&e)) return error->Message();
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) return std::string(msg::kOutOfMemory);
  return e.what();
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
  if (HasTempNameForm(SplitFolderAndName(full_path).second, kWorkingNamePrefix)) return true;
  const std::string key = PathKey(full_path);
  return std::find(run.ReservedKeys.begin(), run.ReservedKeys.end(), key) != run.ReservedKeys.end();
}

}  // namespace

// Opens the run's folder for the life of the scope, unless an outer scope of
// the same run already did: the log is written through the folder the run
// worked in, not one looked up again by name.
class UpdateRun::FolderScope {
 public:
  explicit FolderScope(UpdateRun& run) : run_(run) {
    if (run_.folder_ != nullptr) return;
    owned_ = run_.fs_.OpenBeneath(run_.state_.TargetDir);
    run_.folder_ = owned_.get();
  }
  ~FolderScope() {
    if (owned_) run_.folder_ = nullptr;
  }
  FolderScope(const FolderScope&) = delete;
  FolderScope& operator=(const FolderScope&) = delete;

 private:
  UpdateRun& run_;
  std::unique_ptr<FileSystem> owned_;
};

std::string LogFileName(const std::string& path, const std::string& extension) {
  std::string name = SplitFolderAndName(path).second;
  const auto dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return name + extension;
}

void UpdateRun::ApplyUpdateFile(const std::string& path) {
  const FolderScope folder(*this);
  UpdateLog& log = result_.Log();
  log.Clear();
  shell_.SetBusyCursor(true);
  std::exception_ptr unhandled;
  try {
    ProcessUpdateFile(path);
  } catch (const UpdateFileError& e) {
    state_.UpdateFailed = true;
    log.Append(FormatMessage(msg::kUpdatesNotApplied, {e.Message()}));
  } catch (const DamagedCodeTable&) {
    // Ends the process; nothing more is shown or written but one line that
    // says which file it was.
    shell_.ReportFatal(FormatMessage(msg::kDamagedCodeTable, {path}));
    throw;
  } catch (const std::exception& e) {
    // Whatever else went wrong is a failure like any other: it is logged and
    // the run ends as failed, before the error goes on to the caller.
    state_.UpdateFailed = true;
    log.Append(FormatMessage(msg::kUpdatesNotApplied, {DescribeError(e)}));
    unhandled = std::current_exception();
  } catch (...) {
    unhandled = std::current_exception();
  }
  shell_.SetBusyCursor(false);
  progress_.Hide();
  if (log.Empty()) log.Append(msg::kNoMessages);
  if (state_.CommandLineMode) {
    SaveRunLog(path);
  } else {
    result_.ShowModal();
  }
  if (unhandled) std::rethrow_exception(unhandled);
}

void UpdateRun::SaveRunLog(const std::string& path) {
  const FolderScope folder(*this);
  // A log that cannot be saved (a full disk, a folder gone) is shown whole
  // instead, with why, before the error goes on: the report is never lost.
  std::exception_ptr not_saved;
  if (state_.WriteLogFile) {
    const std::string log_path = state_.TargetDir + LogFileName(path, state_.UpdateFailed ? ".err" : ".log");
    try {
      result_.Log().SaveToFile(Folder(), log_path);
    } catch (const Error& e) {
      not_saved = std::current_exception();
      const auto* file_error = dynamic_cast<const FileError*>(&e);
      const std::string why = file_error != nullptr && !file_error->Reason().empty()
                                  ? e.Message() + " (" + file_error->Reason() + ")"
                                  : e.Message();
      result_.Log().Append(FormatMessage(msg::kLogNotSaved, {log_path, why}));
    }
  }
  if (state_.UpdateFailed || not_saved) {
    result_.SetCaption(std::string(msg::kErrorInUpdate));
    result_.ShowModal();
  }
  if (not_saved) std::rethrow_exception(not_saved);
}

bool UpdateRun::HoldFolder() {
  FolderLockResult lock = fs_.LockFolder(state_.TargetDir);
  held_folder_lock_ = std::move(lock.lock);
  held_folder_ = state_.TargetDir;
  return !lock.held_elsewhere;
}

void UpdateRun::ProcessUpdateFile(const std::string& path) {
  const FolderScope folder(*this);  // outlives the run's files and streams
  RunContext run;  // its destructor releases the run's streams and list
  // However the run ends, a damaged code table anywhere in the payload ends
  // it as if it had been found first: the process ends, and no log is kept.
  try {
    ProcessPayload(run, path);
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
    std::vector<std::string> lines = result_.Log().Lines();
    lines.resize(std::min(lines.size(), run.LogLinesBeforeFile));
    result_.Log().Clear();
    for (const auto& line : lines) result_.Log().Append(line);
    throw;
  }
}

void UpdateRun::ProcessPayload(RunContext& run, const std::string& path) {
  FileSystem& fs = Folder();
  FileOperations ops(fs, state_, result_.Log(), progress_, run);

  // One run per folder, from before the first look at it to the end (or,
  // in a series, from before its first file to after its last).  The system
  // lets go of the lock when the process ends, however it ends.
  FolderLockResult lock;
  if (!held_folder_lock_ || held_folder_ != state_.TargetDir) {
    lock = fs.LockFolder(state_.TargetDir);
    if (lock.held_elsewhere) throw UpdateFileError(std::string(msg::kAnotherRun));
  }
  RecoverInterruptedRun(fs, state_.TargetDir, result_.Log());

  std::unique_ptr<FileStream> signed_file;
  if (!trusted_keys_.empty()) {
    run.LogLinesBeforeFile = result_.Log().Lines().size();
    auto opened = OpenSignedUpdateFile(fs_, path, trusted_keys_);
    run.Signature = std::move(opened.check);
    signed_file = std::move(opened.stream);
  }
  auto header = signed_file ? ReadUpdateFileHeader(std::move(signed_file), path) : ReadUpdateFileHeader(fs_, path);
  run.UpdateFileStream = std::move(header.stream);
  run.OldLabel = std::move(header.OldLabel);
  run.NewLabel = std::move(header.NewLabel);
  run.AllOrNothing = header.AllOrNothing;

  // Written before anything in the folder changes, deleted on every way out;
  // only a killed run leaves it for the next one.
  std::unique_ptr<UndoJournal> journal;
  try {
    journal = UndoJournal::Start(fs, result_.Log(), state_.TargetDir, run.AllOrNothing != 0);
  } catch (const Error&) {
    // The folder takes no new file (missing, no rights): the same failure as
    // when the run's working name cannot be made, and nothing was changed.
    throw DifferenceError(std::string(msg::kNoTempName));
  }
  run.Journal = journal.get();
  run.ReservedKeys.push_back(PathKey(state_.TargetDir + kJournalName));
  if (state_.CommandLineMode && state_.WriteLogFile) {
    for (const char* extension : {".log", ".err"}) {
      run.ReservedKeys.push_back(PathKey(state_.TargetDir + LogFileName(path, extension)));
    }
  }

  run.TempFileName = ops.MakeTempFileName();

  const std::uint32_t stored_crc = ReadPayloadCrc(*run.UpdateFileStream, path);

  // A payload that fails its CRC-32 ends the run here, before any file is
  // touched.  So does a damaged code table (the process then ends), found
  // here or, in a streamed payload, by the check that runs beside the walk
  // and that every change to the folder waits for.
  CheckedPayload payload = OpenCheckedPayload(*run.UpdateFileStream, stored_crc, in_memory_payload_limit_);
  run.PayloadStream = std::move(payload.stream);
  run.PayloadCheck = std::move(payload.check);

  progress_.SetTotal(static_cast<std::int32_t>(run.PayloadStream->Size()));
  // Counting takes a pass over the entries: nothing for a payload held in
  // memory, a second decoding for a streamed one, which a progress label is
  // not worth.  Without a count the console shows the entry number alone.
  if (run.PayloadStream->Size() <= in_memory_payload_limit_) {
    progress_.SetEntryCount(CountPayloadEntries(*run.PayloadStream));
  }
  // The progress shows once nothing can end the run unseen any more: at
  // once for a payload checked already, once its check has passed for a
  // streamed one (looked at entry by entry, never waited for).
  bool progress_shown = false;
  const auto show_progress_when_checked = [&] {
    if (progress_shown || (run.PayloadCheck && !run.PayloadCheck->Passed())) return;
    progress_.Show();
    progress_shown = true;
  };
  show_progress_when_checked();
  if (run.AllOrNothing != 0) {
    run.undo_list.emplace();
    run.undo_list->AttachJournal(journal.get());
  }
  const RollBackOnError rollback(ops, run);

  run.Batch.SetLimits(batch_limits_);
  PayloadWalk walk(*run.PayloadStream);
  try {
    TUpdateEntry entry;
    while (walk.Next(entry)) {
      show_progress_when_checked();
      // An entry that needs the folder as the entries before it left it, or
      // that logs at once, waits for the batch to be placed.
      // (Other operation codes change nothing and log nothing.)
      run.FullPath = MakeFullPath(state_.TargetDir, entry.FileName);
      const bool builds = entry.Operation == kOpUpdateByDifference || entry.Operation == kOpAddFile;
      const bool batched = builds && run.Batch.Enabled() && !LeadsOutsideTarget(entry.FileName) && !IsKeptForTheRun(run, run.FullPath) &&
                           !run.Batch.Holds(run.FullPath) && ops.WorksInTargetDir(run.FullPath);
      if (!batched && (builds || entry.Operation == kOpDeleteFile)) PlaceBatch(run, ops);
      std::string working = run.TempFileName;
      if (batched) {
        if (auto name = ops.SpareWorkingName(run.Batch.size())) {
          working = std::move(*name);
        } else {
          PlaceBatch(run, ops);  // no further name: the batch goes first, the entry takes the run's own
        }
      }
      try {
        ProcessEntry(run, entry, walk, working, batched);
      } catch (...) {
        // The entries waiting before it come first, in the log too.
        const std::exception_ptr failure = std::current_exception();
        const std::string failed_path = run.FullPath;
        PlaceBatch(run, ops);
        run.FullPath = failed_path;
        HandleEntryFailure(run, ops, failure);
      }
      if (run.Batch.Full()) PlaceBatch(run, ops);
    }
    PlaceBatch(run, ops);
  } catch (...) {
    // Whatever ends the walk early, the entries checked before it are placed
    // as they would have been one by one.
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
}

void UpdateRun::HandleEntryFailure(RunContext& run, FileOperations& ops, const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const DifferenceError& e) {
    const bool harmless = dynamic_cast<const HarmlessDifferenceError*>(&e) != nullptr;
    if (!harmless) state_.UpdateFailed = true;
    result_.Log().Append(FormatMessage(msg::kSkippingFile, {run.FullPath, e.Message()}));
    if (run.undo_list && !harmless) {
      ops.UndoChanges(*run.undo_list);
      throw UpdateFileError("");
    }
  } catch (const std::exception& e) {
    // Any other error inside an entry (lack of memory, say) fails it too.
    state_.UpdateFailed = true;
    result_.Log().Append(FormatMessage(msg::kSkippingFile, {run.FullPath, DescribeError(e)}));
    if (run.undo_list) {
      ops.UndoChanges(*run.undo_list);
      throw UpdateFileError("");
    }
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
  run.AwaitCheckedPayload();

  UndoList* undo_list = run.undo_list ? &*run.undo_list : nullptr;
  ops.FlushDeferred(batch);
  if (undo_list != nullptr) ops.AnnounceDeferred(batch, *undo_list);
  for (const auto& placement : batch) {
    run.FullPath = placement.full_path;
    try {
      ops.PlaceDeferred(placement, undo_list);
    } catch (...) {
      HandleEntryFailure(run, ops, std::current_exception());
    }
  }
  ops.SyncFoldersOf(batch);
}

void UpdateRun::ProcessEntry(RunContext& run, const TUpdateEntry& entry, PayloadWalk& walk,
                             const std::string& working_name, bool batched) {
  run.OldFileStream.reset();
  run.TempFileStream.reset();
  run.FullPath = MakeFullPath(state_.TargetDir, entry.FileName);

  progress_.SetFileNameLabel(run.FullPath);
  progress_.SetEntrySpan(static_cast<std::int32_t>(walk.Data().Size()));
  progress_.SetCurrentCompleted(0);
  progress_.SetCompleted(static_cast<std::int32_t>(walk.DataStart()));

  FileOperations ops(Folder(), state_, result_.Log(), progress_, run);
  run.DeferPlacement = batched;
  // Whatever happens below, no working file outlives the entry, unless the
  // entry left it to the batch.
  struct EntryCleanup {
    RunContext& run;
    FileOperations& ops;
    const std::string& working_name;
    ~EntryCleanup() {
      run.DeferPlacement = false;
      run.OldFileStream.reset();
      run.TempFileStream.reset();
      if (!run.Batch.HoldsWorkingName(working_name)) ops.ClearWorkingFile(working_name);
    }
  } cleanup{run, ops, working_name};

  // The walk passes over the entry's data whatever happens here.
  if (LeadsOutsideTarget(entry.FileName) || !Folder().IsPlainPathBeneath(state_.TargetDir, run.FullPath)) {
    throw DifferenceError(std::string(msg::kNameOutsideTarget));
  }
  if (IsKeptForTheRun(run, run.FullPath)) throw DifferenceError(std::string(msg::kNameKeptForTheRun));

  UndoList* undo_list = run.undo_list ? &*run.undo_list : nullptr;
  switch (entry.Operation) {
    case kOpUpdateByDifference:
      ops.UpdateFileByDifference(working_name, run.FullPath, walk.Data(), undo_list, run.OldLabel, run.NewLabel,
                                 entry);
      break;
    case kOpAddFile:
      ops.AddNewFile(working_name, run.FullPath, walk.Data(), undo_list, entry);
      break;
    case kOpDeleteFile:
      ops.DeleteObsoleteFile(run.FullPath, undo_list);
      break;
    default:
      break;  // unknown operations are passed over without a message
  }
}

}  // namespace rivelo
