#include "engine/update_run.h"

#include <exception>

#include "engine/entry_count.h"
#include "engine/errors.h"
#include "engine/file_operations.h"
#include "engine/payload_source.h"
#include "engine/payload_walk.h"
#include "engine/update_file_header.h"
#include "platform/messages.h"

namespace rivelo {

std::string LogFileName(const std::string& path, const std::string& extension) {
  const auto slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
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
    throw;  // ends the process; nothing more is shown or written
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

  auto header = ReadUpdateFileHeader(fs_, path);
  run.UpdateFileStream = std::move(header.stream);
  run.OldLabel = std::move(header.OldLabel);
  run.NewLabel = std::move(header.NewLabel);
  run.AllOrNothing = header.AllOrNothing;

  run.TempFileName = ops.MakeTempFileName();

  const std::uint32_t stored_crc = ReadPayloadCrc(*run.UpdateFileStream, path);
  CheckPayloadCrc(*run.UpdateFileStream, stored_crc);

  // A damaged code table stops the run here, before any file is touched.
  run.PayloadStream = OpenPayload(*run.UpdateFileStream, in_memory_payload_limit_);

  progress_.SetTotal(static_cast<std::int32_t>(run.PayloadStream->Size()));
  // Counting takes a pass over the entries: nothing for a payload held in
  // memory, a second decoding for a streamed one, which a progress label is
  // not worth.  Without a count the console shows the entry number alone.
  if (run.PayloadStream->Size() <= in_memory_payload_limit_) {
    progress_.SetEntryCount(CountPayloadEntries(*run.PayloadStream));
  }
  progress_.Show();
  if (run.AllOrNothing != 0) run.UndoList.emplace();

  PayloadWalk walk(*run.PayloadStream);
  TUpdateEntry entry;
  while (walk.Next(entry)) {
    try {
      ProcessEntry(run, entry, walk);
    } catch (const EDifferenceError& e) {
      const bool harmless = dynamic_cast<const EHarmlessDifferenceError*>(&e) != nullptr;
      if (!harmless) state_.UpdateFailed = true;
      result_.Log().Append(FormatMessage(msg::kSkippingFile, {run.FullPath, e.Message()}));
      if (run.UndoList && !harmless) {
        ops.UndoChanges(*run.UndoList);
        throw EUpdateFileError("");
      }
    }
  }

  // Every entry went through: the originals set aside are no longer needed.
  if (run.UndoList) ops.RemoveSavedOriginals(*run.UndoList);
}

void UpdateRun::ProcessEntry(RunContext& run, const TUpdateEntry& entry, PayloadWalk& walk) {
  run.OldFileStream.reset();
  run.TempFileStream.reset();
  run.FullPath = MakeFullPath(state_.TargetDir, entry.FileName);

  progress_.SetFileNameLabel(run.FullPath);
  progress_.SetCurrentCompleted(0);
  progress_.SetCompleted(static_cast<std::int32_t>(walk.DataStart()));

  FileOperations ops(fs_, state_, result_.Log(), progress_, run);
  // Whatever happens below, no working file outlives the entry.
  struct EntryCleanup {
    RunContext& run;
    FileOperations& ops;
    ~EntryCleanup() {
      run.OldFileStream.reset();
      run.TempFileStream.reset();
      ops.ClearWorkingFile(run.TempFileName);
    }
  } cleanup{run, ops};

  // The walk passes over the entry's data whatever happens here.
  if (LeadsOutsideTarget(entry.FileName)) throw EDifferenceError(std::string(msg::kNameOutsideTarget));

  TUndoList* undo_list = run.UndoList ? &*run.UndoList : nullptr;
  switch (entry.Operation) {
    case kOpUpdateByDifference:
      ops.UpdateFileByDifference(run.TempFileName, run.FullPath, walk.Data(), undo_list, run.OldLabel,
                                 run.NewLabel, entry);
      break;
    case kOpAddFile:
      ops.AddNewFile(run.TempFileName, run.FullPath, walk.Data(), undo_list, entry);
      break;
    case kOpDeleteFile:
      ops.DeleteObsoleteFile(run.FullPath, undo_list);
      break;
    default:
      break;  // unknown operations are passed over without a message
  }
}

}  // namespace rivelo
