// The journal of a run: a small file in the target folder that says what the
// run is about to change, so that the next run can finish the work of one
// that was killed.  It is written before the changes it describes and flushed
// to disk each time something is announced; a run that ends, whatever its
// outcome, deletes it.
//
// What it holds, one line each, every line closed by its own CRC-32 (a line
// torn by a crash and everything after it are ignored):
//   the header: the run's kind (all-or-nothing or not)
//   the run's working files (to delete after a crash)
//   per undo record: "original of TARGET set aside as SAVED", or "TARGET
//   created by the run"; and, during a rollback, "record N undone"
//   the commit: every entry went through, only clean-up remains
// Names are stored relative to the target folder; a name that would lead
// outside it is never acted on.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/undo_list.h"
#include "platform/file_system.h"
#include "ui/update_log.h"

namespace rivelo {

inline constexpr const char kJournalName[] = "Rivelo.journal";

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
  // Opens the journal an interrupted run left, to go on writing to it.
  static std::unique_ptr<UndoJournal> Resume(FileSystem& fs, UpdateLog& log, const std::string& target_dir);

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
  void MarkUndone(std::size_t index);
  void MarkCommitted();

 private:
  UndoJournal(FileSystem& fs, UpdateLog& log, std::string target_dir, std::unique_ptr<FileStream> file);
  // Appends one line; with `flush`, the journal is flushed to the device
  // (with every line before it) before this returns.
  void Append(const std::string& fields, bool flush = true);
  std::string Relative(const std::string& path) const;

  FileSystem& fs_;
  UpdateLog& log_;
  std::string target_dir_;
  std::unique_ptr<FileStream> file_;
  bool folder_flushed_ = false;  // the journal's own name is on the device
};

// What the journal of an interrupted run says.
struct InterruptedRun {
  bool all_or_nothing = false;
  bool committed = false;
  std::vector<std::string> working_files;  // full paths
  std::vector<TUndoUpdateInfo> records;    // full paths; both empty when never announced
  std::vector<bool> undone;
};

// Reads the journal in `target_dir`; nothing when there is none.  A journal
// whose header cannot be read holds no records.
std::optional<InterruptedRun> ReadJournal(FileSystem& fs, const std::string& target_dir);

// Finishes the run whose journal lies in `target_dir`, if any: an
// all-or-nothing run is rolled back, or, if it had committed, its saved
// originals are removed; the working files are deleted; then the journal.
// What it did goes to the log.  The caller holds the folder lock.
void RecoverInterruptedRun(FileSystem& fs, const std::string& target_dir, UpdateLog& log);

}  // namespace rivelo
