// The journal's writer: a small file in the target folder that says what the
// run is about to change, so that the next run can finish the work of one
// that was killed.  It is written before the changes it describes and flushed
// to disk each time something is announced; a run that ends, whatever its
// outcome, deletes it (in a held folder, once the caller has recorded the
// run's end: UpdateRun::EndedRunRecorded()).
//
// What it holds (the format is in engine/journal_format.h), one line each:
//   the header: the run's kind (all-or-nothing or not)
//   the run's working files (to delete after a crash)
//   per undo record: "original of TARGET set aside as SAVED", or "TARGET
//   created by the run"; and, during a rollback, "record N undone"
//   the commit: every entry went through, only clean-up remains
// Names are stored relative to the target folder.  The journal is created
// writable by its owner alone, so that the next run can trust it
// (engine/journal_reader.h); engine/journal_recovery.h finishes a run from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/journal_format.h"
#include "platform/file_system.h"
#include "engine/update_log.h"

namespace rivelo {

class UndoJournal {
 public:
  // Starts the journal of a new run in `target_dir`.  It is not flushed yet:
  // what it holds until the first announcement (the run's kind and working
  // names) only serves to clean up after a killed process, whose written
  // data the system keeps; files are never at stake there, as each is
  // replaced in one step.  The first announcement flushes the journal and
  // its folder entry.  Raises the platform's error when it cannot be created
  // or written.
  // `log` learns of a journal that cannot be deleted at the end.
  static std::unique_ptr<UndoJournal> Start(FileSystem& fs, UpdateLog& log, const std::string& target_dir,
                                            bool all_or_nothing);
  // Goes on writing to the journal an interrupted run left, open as `file`,
  // after its last intact line (`intact_size`); records are marked undone
  // under the numbers the interrupted run gave them (`record_numbers`, one
  // per record of the list).
  static std::unique_ptr<UndoJournal> Resume(FileSystem& fs, UpdateLog& log, const std::string& target_dir,
                                             std::unique_ptr<FileStream> file, std::int64_t intact_size,
                                             std::vector<std::size_t> record_numbers);

  // Closes and deletes the journal (a killed run never gets here); one that
  // cannot be deleted is named in the log.
  ~UndoJournal();
  UndoJournal(const UndoJournal&) = delete;
  UndoJournal& operator=(const UndoJournal&) = delete;

  // A temporary name the run is about to use (its working name, or a name
  // to set an original aside), written before any file exists under it.  Not
  // flushed by itself: it guards
  // against a kill of the process, whose written lines the system keeps; the
  // next announcement flushes it along.
  void AddWorkingFile(const std::string& path);
  // Record `index`: the original of `target` goes to `saved` (or, when
  // `saved` is empty, `target` is created by the run).  Without `flush` the
  // line waits for the next flush: the caller must call Flush() before it
  // makes the change announced.
  void Announce(std::size_t index, const std::string& target, const std::string& saved, bool flush = true);
  // Puts every line written so far on the device.
  void Flush();
  // Which update file the run applies; not flushed by itself, like a
  // working name, since nothing is at stake until the first announcement.
  void NameUpdateFile(const JournalUpdateFile& file);
  void MarkUndone(std::size_t index);
  void MarkCommitted();

 private:
  UndoJournal(FileSystem& fs, UpdateLog& log, std::string target_dir, std::unique_ptr<FileStream> file,
              std::vector<std::size_t> record_numbers = {});
  // Appends one line; with `flush`, the journal is flushed to the device
  // (with every line before it) before this returns.
  void Append(const std::string& fields, bool flush = true);
  std::string Relative(const std::string& path) const;

  FileSystem& fs_;
  UpdateLog& log_;
  std::string target_dir_;
  std::unique_ptr<FileStream> file_;
  bool folder_flushed_ = false;  // the journal's own name is on the device
  // When resumed: the journal's number of each record of the list.
  std::vector<std::size_t> record_numbers_;
};

}  // namespace rivelo
