// The three file operations of an update entry, and their undo.
//
// Every new version is built and checked under a working temporary name of
// the run in the target folder (or, where others may write the folder, in a
// private folder of the run there: see FileSystem::OpenToOthers), flushed to
// disk, given its mode through what only the run can reach, and only then
// renamed into place; an entry job batched (Placement::kBatched) leaves its checked file
// to the run's batch (engine/placement_batch.h) instead.  In an
// all-or-nothing run (the job carries an undo list) every file that is
// replaced or deleted is first renamed aside under another temporary name, so
// the run can be rolled back; without a list it is deleted.
//
// Failures raise DifferenceError (HarmlessDifferenceError for a file to
// delete that is already gone) with the message the log shows.  An operation
// reads its data only from `data`, the entry's own slice of the payload as
// the walk frames it (engine/payload_walk.h), at its position 0, forwards;
// where the next entry begins is the walk's business.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/entry_paths.h"
#include "engine/placement_batch.h"
#include "engine/run_context.h"
#include "engine/run_events.h"
#include "engine/update_log.h"
#include "codecs/update_file_format.h"
#include "platform/file_system.h"

namespace rivelo {

// Where an add or a rebuild puts its checked new version.
enum class Placement {
  kAtOnce,   // in place at once, its success line logged
  kBatched,  // left to the run's batch, when it can be (engine/placement_batch.h)
};

// What the operation of one entry needs.
struct EntryJob {
  const TUpdateEntry& entry;
  std::string full_path;     // TargetDir and the entry's name (MakeFullPath)
  Stream& data;              // the entry's data, as the walk frames it
  std::string working_name;  // where an add or a rebuild builds its new version
  Placement placement;
  UndoList* undo_list;       // in an all-or-nothing run only
};

class FileOperations {
 public:
  // Works in `run.TargetDir`; the progress of a rebuild goes to `events`.
  FileOperations(FileSystem& fs, UpdateLog& log, RunEvents& events, RunContext& run)
      : fs_(fs), log_(log), events_(events), run_(run) {}

  // Decides where the run builds its files (RunContext::WorkFolder): in
  // TargetDir, or, when others may write there, in a private folder of the
  // run made inside it.  Called once the journal is started, before any
  // other name is made.  Raises DifferenceError when no private folder can
  // be made where one is needed.
  void PrepareWorkFolder();
  // Removes the private folders the run made; one that stays (it still holds
  // an original that could not be restored) is named in the log.
  void RemovePrivateFolders();
  // True when `full_path` lies in one of the run's private folders, which no
  // entry may change.
  bool InPrivateFolder(const std::string& full_path) const;

  // A new unique name in the run's work folder, with no file behind it; in a
  // run with a journal, the journal names it first.
  std::string MakeTempFileName();

  // Clears `path` away: with a list, appends a record and renames an
  // existing file aside (never to `temp_file_name`); without, deletes it.
  void SaveOriginal(const std::string& path, UndoList* undo_list, const std::string& temp_file_name);

  // The job's data: the file's SizeLow bytes.
  void AddNewFile(const EntryJob& job);
  void DeleteObsoleteFile(const EntryJob& job);
  // The job's data: the N bytes after the size field, the difference stream and its
  // CRC-32.  The stream is applied as it is read, and its CRC checked after:
  // a stream that fails its CRC is "Invalid changes" even when the applier
  // stopped on it first, and nothing is put in place before the check.
  // Neither file is read for its fingerprint alone: the old one's comes from
  // what the applier read of it (and the rest, where the stream stops short),
  // the new one's from what it wrote.  The messages are those of taking the
  // old fingerprint first, then applying, then checking the new one; they
  // name the run's labels.
  void UpdateFileByDifference(const EntryJob& job);

  // Logs that the run is undone, then rolls the list back (UndoList::RollBack);
  // never raises.
  void UndoChanges(UndoList& undo_list);

  // Placing a batch of checked new versions (engine/placement_batch.h), in
  // this order.  An entry that cannot go on carries its failure in its
  // DeferredPlacement; PlaceDeferred raises it in the entry's turn.
  //
  // Flushes the batch's working files to the device.
  void FlushDeferred(std::vector<DeferredPlacement>& batch);
  // All-or-nothing: appends each entry's undo record and writes where its
  // original goes, then flushes the journal once.  Stops at the first entry
  // that fails, since the run ends there.
  void AnnounceDeferred(std::vector<DeferredPlacement>& batch, UndoList& undo_list);
  // Puts one entry's new version in place and logs its success line.
  void PlaceDeferred(const DeferredPlacement& placement, UndoList* undo_list);
  // Flushes every folder whose entries the batch changed, once each.
  void SyncFoldersOf(const std::vector<DeferredPlacement>& batch);

  // The working name for the `slot`th entry of a batch (0: the run's own),
  // reserved on first use; nothing when no further name can be reserved.
  std::optional<std::string> SpareWorkingName(std::size_t slot);
  // True when the working file for `full_path` lies in TargetDir (not on
  // another file system mounted inside it): only such entries are batched.
  bool WorksInTargetDir(const std::string& full_path);

 private:
  // What setting an original aside announces when there is no file at its
  // path: nothing (a delete), or that the run makes the file (an add).
  enum class MissingOriginal { kNotAnnounced, kAnnouncedAsMade };
  // Whether the journal is flushed with the announcement, or by the caller
  // once a whole batch is announced (before any MoveAside).
  enum class Flush { kAtOnce, kByCaller };
  // Where the original stays while it is set aside: under its saved name
  // only, or under its own name too until the new version replaces it.
  enum class OwnName { kGivenUp, kKeptUntilReplaced };

  // Deletes a temporary file of the run; one that stays behind is named in
  // the log, so nothing is ever left in the target folder unaccounted for.
  void DeleteTemporary(const std::string& path);
  // Appends a record and sets an existing original at `path` aside under a
  // fresh temporary name, announced in the journal first.
  void SetAside(const std::string& path, UndoList& undo_list, const std::string& temp_file_name, OwnName own_name);
  // The first half of setting aside: appends the record and, if a file
  // exists at `path`, reserves the name it will go to and announces it.
  // `taken`: names already reserved for other originals that have no file
  // behind them yet (a batch announces all its names before moving any).
  AsidePlan AnnounceAside(const std::string& path, UndoList& undo_list, const std::string& temp_file_name,
                          MissingOriginal missing, Flush flush, const std::vector<std::string>& taken = {});
  // The second half: moves (or links) the original to its announced name.
  void MoveAside(const std::string& path, UndoList& undo_list, const AsidePlan& plan, OwnName own_name);
  // True for the run's working names, which never hold an original.
  bool IsWorkingName(const std::string& name) const;

 public:
  // Removes the originals an all-or-nothing run set aside, read-only ones
  // included, once every entry went through.
  void RemoveSavedOriginals(const UndoList& undo_list);
  // Deletes whatever lies under the working name after an entry.
  void ClearWorkingFile(const std::string& temp_file_name) { DeleteTemporary(temp_file_name); }

 private:
  // Moves a checked working file to the target's name in one step, over the
  // original if there is one (which it gives its mode and owner); with a list
  // the original is first set aside and the record learns the target.
  void PutInPlace(const std::string& temp_file_name, const std::string& full_path, UndoList* undo_list,
                  const std::optional<FileIdentity>& written);
  // The move itself, with the original set aside as `plan` announced (with a
  // list) or checked (without); leaves the folders unflushed.
  // Only the file `written` (when known) is placed: a name that holds
  // another fails the entry.
  void Place(const std::string& temp_file_name, const std::string& full_path, UndoList* undo_list,
             const AsidePlan& plan, const std::optional<FileIdentity>& written);
  // The end of a successful add or rebuild built under `working_name`: the
  // new version joins the batch, or is put in place and logged at once.
  void Finish(const EntryJob& job, const std::string& working_name, Placement placement, std::string log_line,
              std::int64_t size, const std::optional<FileIdentity>& written);
  // A new unique name in `folder` with no file behind it, known to the
  // journal (when there is one) before anything can be created under it.
  std::string ReserveName(const std::string& folder);
  // Where temporary files for `path` go so that renames between them and
  // `path` stay within one file system: the run's WorkFolder, or, when the
  // file's own folder lies on another file system, that folder's (itself, or
  // a private folder of the run in it).
  std::string FolderForTemporaries(const std::string& path);
  // `folder` itself, or, when others may write there, the run's private
  // folder in it (made on first use).
  std::string WorkFolderIn(const std::string& folder);
  // Flushes the folders whose entries an operation renamed.
  void SyncFolders(const std::string& full_path);

  // The working file of one entry, on the same file system as its
  // destination so that putting it in place is one rename: the run's working
  // name, or, for a folder on another file system, a name reserved there and
  // removed again when the entry ends.
  class WorkingFile {
   public:
    WorkingFile(FileOperations& ops, const std::string& temp_file_name, const std::string& full_path);
    ~WorkingFile();
    WorkingFile(const WorkingFile&) = delete;
    WorkingFile& operator=(const WorkingFile&) = delete;

    const std::string& name() const { return name_; }
    // A name reserved for this entry alone, not one of the run's.
    bool owned() const { return own_; }

   private:
    FileOperations& ops_;
    std::string name_;
    bool own_ = false;
  };

  FileSystem& fs_;
  UpdateLog& log_;
  RunEvents& events_;
  RunContext& run_;
};

}  // namespace rivelo
