#include "engine/journal_recovery.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/journal_reader.h"
#include "engine/temporary_file.h"
#include "engine/undo_journal.h"
#include "engine/undo_list.h"
#include "platform/messages.h"

namespace rivelo {

std::optional<JournalUpdateFile> RecoverInterruptedRun(FileSystem& fs, const std::string& target_dir,
                                                       UpdateLog& log) {
  auto found = OpenJournal(fs, target_dir);
  if (!found) return std::nullopt;
  InterruptedRun& run = found->run;
  // A private folder of the run is trusted as the journal is: what lies in
  // it is acted on only when nobody else could have put it there, and it is
  // then reached through its own descriptor, whatever is later put under its
  // name.  Checked before anything changes.
  for (const auto& working : run.working_files) {
    if (fs.DirectoryExists(working) && !fs.AdoptPrivateFolder(working)) {
      throw UntrustedJournalError(FormatMessage(
          msg::kJournalNotTrusted, {target_dir + kJournalName, FormatMessage(msg::kJournalFolderNotOwn, {working})}));
    }
  }
  // Names that hold an original after the recovery (its restore failed, and
  // the log says so) are no working files any more, whatever the journal says.
  std::vector<std::string> saved_paths;
  for (const auto& record : run.records) saved_paths.push_back(record.SavedPath);
  const std::unique_ptr<UndoJournal> journal =
      UndoJournal::Resume(fs, log, target_dir, std::move(found->file), run.intact_size, run.record_numbers);
  if (run.all_or_nothing && !run.committed) {
    // An original whose saved name holds nothing was either never set aside
    // or is already back: its record has nothing left to undo.
    for (auto& record : run.records) {
      if (!record.SavedPath.empty() && !fs.FileExists(record.SavedPath)) record = {};
    }
    UndoList list(std::move(run.records), std::move(run.undone));
    list.AttachJournal(journal.get());
    log.Append(msg::kInterruptedUndone);
    list.RollBack(fs, log);
  } else if (run.all_or_nothing) {
    log.Append(msg::kInterruptedFinished);
    UndoList(std::move(run.records), {}).RemoveSavedOriginals(fs, log);
  } else {
    log.Append(msg::kInterruptedCleaned);
  }
  for (const auto& working : run.working_files) {
    const bool holds_original = std::find(saved_paths.begin(), saved_paths.end(), working) != saved_paths.end();
    if (!holds_original && fs.FileExists(working)) DeleteTemporary(fs, log, working);
  }
  // A private folder of the run (see FileOperations::PrepareWorkFolder) goes
  // once the files in it are gone; one that still holds an original that
  // could not be restored stays, and the log has named that original.
  for (auto it = run.working_files.rbegin(); it != run.working_files.rend(); ++it) {
    if (fs.DirectoryExists(*it) && !fs.RemovePrivateFolder(*it) && fs.DirectoryExists(*it)) {
      log.Append(FormatMessage(msg::kCannotDeleteTemp, {*it}));
    }
  }
  fs.SyncFolder(target_dir);
  // The journal's destructor deletes it: the interrupted run is finished.
  return run.update_file;
}

}  // namespace rivelo
