#include "engine/update_run.h"

#include <exception>
#include <new>

#include "engine/entry_count.h"
#include "engine/errors.h"
#include "engine/file_operations.h"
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
    if (std::uncaught_exceptions() <= exceptions_ || !run_.UndoList || run_.UndoList->RolledBack()) return;
    try {
      ops_.UndoChanges(*run_.UndoList);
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

}  // namespace

std::string LogFileName(const std::string& path, const std::string& extension) {
  std::string name = SplitFolderAndName(path).second;
  const auto dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return name + extension;
}

void UpdateRun::ApplyUpdateFile(const std::string& path) {
  UpdateLog& log = result_.Log();
  log.Clear();
  shell_.SetBusyCursor(true);
  std::exception_ptr unhandled;
  try {
    ProcessUpdateFile(path);
  } catch (const EUpdateFileError& e) {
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
  if (!state_.UpdateFailed) {
    if (state_.WriteLogFile) result_.Log().SaveToFile(fs_, state_.TargetDir + LogFileName(path, ".log"));
    return;
  }
  if (state_.WriteLogFile) result_.Log().SaveToFile(fs_, state_.TargetDir + LogFileName(path, ".err"));
  result_.SetCaption(std::string(msg::kErrorInUpdate));
  result_.ShowModal();
}

void UpdateRun::ProcessUpdateFile(const std::string& path) {
  RunContext run;  // its destructor releases the run's streams and list
  FileOperations ops(fs_, state_, result_.Log(), progress_, run);

  // One run per folder, from before the first look at it to the end.  The
  // system lets go of the lock when the process ends, however it ends.
  const FolderLockResult lock = fs_.LockFolder(state_.TargetDir);
  if (lock.held_elsewhere) throw EUpdateFileError(std::string(msg::kAnotherRun));
  RecoverInterruptedRun(fs_, state_.TargetDir, result_.Log());

  auto header = ReadUpdateFileHeader(fs_, path);
  run.UpdateFileStream = std::move(header.stream);
  run.OldLabel = std::move(header.OldLabel);
  run.NewLabel = std::move(header.NewLabel);
  run.AllOrNothing = header.AllOrNothing;

  // Written before anything in the folder changes, deleted on every way out;
  // only a killed run leaves it for the next one.
  std::unique_ptr<UndoJournal> journal;
  try {
    journal = UndoJournal::Start(fs_, result_.Log(), state_.TargetDir, run.AllOrNothing != 0);
  } catch (const Error&) {
    // The folder takes no new file (missing, no rights): the same failure as
    // when the run's working name cannot be made, and nothing was changed.
    throw EDifferenceError(std::string(msg::kNoTempName));
  }
  run.Journal = journal.get();

  run.TempFileName = ops.MakeTempFileName();

  const std::uint32_t stored_crc = ReadPayloadCrc(*run.UpdateFileStream, path);

  // A payload that fails its CRC-32 ends the run here, and so does a damaged
  // code table (the process then ends), before any file is touched.
  run.PayloadStream = OpenCheckedPayload(*run.UpdateFileStream, stored_crc, in_memory_payload_limit_);

  progress_.SetTotal(static_cast<std::int32_t>(run.PayloadStream->Size()));
  // Counting takes a pass over the entries: nothing for a payload held in
  // memory, a second decoding for a streamed one, which a progress label is
  // not worth.  Without a count the console shows the entry number alone.
  if (run.PayloadStream->Size() <= in_memory_payload_limit_) {
    progress_.SetEntryCount(CountPayloadEntries(*run.PayloadStream));
  }
  progress_.Show();
  if (run.AllOrNothing != 0) {
    run.UndoList.emplace();
    run.UndoList->AttachJournal(journal.get());
  }
  const RollBackOnError rollback(ops, run);

  run.Batch.SetLimits(batch_limits_);
  PayloadWalk walk(*run.PayloadStream);
  try {
    TUpdateEntry entry;
    while (walk.Next(entry)) {
      // An entry that needs the folder as the entries before it left it, or
      // that logs at once, waits for the batch to be placed.
      // (Other operation codes change nothing and log nothing.)
      run.FullPath = MakeFullPath(state_.TargetDir, entry.FileName);
      const bool builds = entry.Operation == kOpUpdateByDifference || entry.Operation == kOpAddFile;
      const bool batched = builds && run.Batch.Enabled() && !LeadsOutsideTarget(entry.FileName) &&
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
  if (run.UndoList) {
    try {
      run.UndoList->Commit();
    } catch (const Error& e) {
      // Without a durable commit a crash during the clean-up could not be
      // finished forwards; the run is undone instead.
      ops.UndoChanges(*run.UndoList);
      throw EUpdateFileError(e.Message());
    }
    ops.RemoveSavedOriginals(*run.UndoList);
  }
}

void UpdateRun::HandleEntryFailure(RunContext& run, FileOperations& ops, const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const EDifferenceError& e) {
    const bool harmless = dynamic_cast<const EHarmlessDifferenceError*>(&e) != nullptr;
    if (!harmless) state_.UpdateFailed = true;
    result_.Log().Append(FormatMessage(msg::kSkippingFile, {run.FullPath, e.Message()}));
    if (run.UndoList && !harmless) {
      ops.UndoChanges(*run.UndoList);
      throw EUpdateFileError("");
    }
  } catch (const std::exception& e) {
    // Any other error inside an entry (lack of memory, say) fails it too.
    state_.UpdateFailed = true;
    result_.Log().Append(FormatMessage(msg::kSkippingFile, {run.FullPath, DescribeError(e)}));
    if (run.UndoList) {
      ops.UndoChanges(*run.UndoList);
      throw EUpdateFileError("");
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
  if (run.UndoList && run.UndoList->RolledBack()) return;

  TUndoList* undo_list = run.UndoList ? &*run.UndoList : nullptr;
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

  FileOperations ops(fs_, state_, result_.Log(), progress_, run);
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
  if (LeadsOutsideTarget(entry.FileName) || !fs_.IsPlainPathBeneath(state_.TargetDir, run.FullPath)) {
    throw EDifferenceError(std::string(msg::kNameOutsideTarget));
  }

  TUndoList* undo_list = run.UndoList ? &*run.UndoList : nullptr;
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
