// The three file operations of an update entry, and their undo.
//
// Every new version is built and checked under the run's working temporary
// name in the target folder, flushed to disk, and only then renamed into
// place.  In an all-or-nothing run (an undo list is passed) every file that is
// replaced or deleted is first renamed aside under another temporary name, so
// the run can be rolled back; without a list it is deleted.
//
// Failures raise EDifferenceError (EHarmlessDifferenceError for a file to
// delete that is already gone) with the message the log shows.  An operation
// reads its data only from `data`, the entry's own slice of the payload as
// the walk frames it (engine/payload_walk.h), at its position 0, forwards;
// where the next entry begins is the walk's business.
#pragma once

#include <cstdint>
#include <string>

#include "engine/run_context.h"
#include "engine/run_state.h"
#include "engine/update_entry.h"
#include "platform/file_system.h"
#include "ui/progress_window.h"
#include "ui/update_log.h"

namespace rivelo {

class FileOperations {
 public:
  FileOperations(FileSystem& fs, const RunState& state, UpdateLog& log, ProgressWindow& progress, RunContext& run)
      : fs_(fs), state_(state), log_(log), progress_(progress), run_(run) {}

  // A new unique name in TargetDir.  The name is reserved by creating the
  // file, which is deleted again at once: only the name is returned.
  std::string MakeTempFileName();

  // Clears the way for a new version at `path`: with a list, appends a record
  // and renames an existing file aside (never to `temp_file_name`); without,
  // deletes it.
  void SaveOriginal(const std::string& path, TUndoList* undo_list, const std::string& temp_file_name);

  // `data`: the file's SizeLow bytes.
  void AddNewFile(const std::string& temp_file_name, const std::string& full_path, Stream& data,
                  TUndoList* undo_list, const TUpdateEntry& entry);
  void DeleteObsoleteFile(const std::string& full_path, TUndoList* undo_list);
  // `data`: the N bytes after the size field, the difference stream and its
  // CRC-32.  The stream is applied as it is read, and its CRC checked after:
  // a stream that fails its CRC is "Invalid changes" even when the applier
  // stopped on it first, and nothing is put in place before the check.
  void UpdateFileByDifference(const std::string& temp_file_name, const std::string& full_path, Stream& data,
                              TUndoList* undo_list, const std::string& old_label, const std::string& new_label,
                              const TUpdateEntry& entry);

  // Restores what the records changed, logging what cannot be restored; never
  // raises.  Records of different files are undone first to last; several
  // records of one file are undone last to first when that file's first record
  // is reached, so the true original comes back.
  void UndoChanges(const TUndoList& undo_list);

 private:
  void UndoRecord(const TUndoUpdateInfo& record);
  // Deletes a temporary file of the run; one that stays behind is named in
  // the log, so nothing is ever left in the target folder unaccounted for.
  void DeleteTemporary(const std::string& path);

 public:
  // Removes the originals an all-or-nothing run set aside, read-only ones
  // included, once every entry went through.
  void RemoveSavedOriginals(const TUndoList& undo_list);
  // Deletes whatever lies under the working name after an entry.
  void ClearWorkingFile(const std::string& temp_file_name) { DeleteTemporary(temp_file_name); }

 private:
  // Moves a checked working file to the target's name: the original is set
  // aside (or deleted), the rename never replaces, and the undo record learns
  // the target.
  void PutInPlace(const std::string& temp_file_name, const std::string& full_path, TUndoList* undo_list);
  // Flushes the folders whose entries an operation renamed.
  void SyncFolders(const std::string& full_path);

  FileSystem& fs_;
  const RunState& state_;
  UpdateLog& log_;
  ProgressWindow& progress_;
  RunContext& run_;
};

// True when an entry's file name, as stored (with "\" or "/" separators),
// would reach outside the target folder: it starts with a separator, holds a
// drive letter and colon, has a ".." component, or holds a NUL byte (which
// would cut the name the system sees short).
bool LeadsOutsideTarget(const std::string& file_name);

// TargetDir followed by the entry's name with "\" turned into "/".
std::string MakeFullPath(const std::string& target_dir, const std::string& file_name);

}  // namespace rivelo
