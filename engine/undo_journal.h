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
// Names are stored relative to the target folder.
//
// A journal is found in a folder that others may be able to write to, so it
// is acted on only when it is ours beyond doubt: a regular file with one
// name, not a link, owned by the user running and writable by nobody else;
// every line but a torn last one intact and understood; every name inside the
// target folder and reached without a symbolic link; every working file
// named in the updater's own form, and every original set aside under one of
// them.  Anything else stops the run before it changes anything
// (UntrustedJournalError).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/errors.h"
#include "engine/undo_list.h"
#include "platform/file_system.h"
#include "engine/update_log.h"

namespace rivelo {

inline constexpr const char kJournalName[] = "Rivelo.journal";

// The largest journal that is read: about 150 bytes per file of an
// all-or-nothing update, so over 400,000 files.  A larger one is refused
// rather than read, and what is kept of it in memory stays below this.
inline constexpr std::int64_t kMaxJournalBytes = std::int64_t{64} << 20;

// A journal was found that cannot be trusted: the message names it, says what
// is wrong and what to do.  Nothing was changed.
class UntrustedJournalError : public UpdateFileError {
 public:
  using UpdateFileError::UpdateFileError;
};

struct InterruptedRun;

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
  // after its last intact line; records are marked undone under the numbers
  // the interrupted run gave them (`run.record_numbers`).
  static std::unique_ptr<UndoJournal> Resume(FileSystem& fs, UpdateLog& log, const std::string& target_dir,
                                             std::unique_ptr<FileStream> file, const InterruptedRun& run);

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

// What the journal of an interrupted run says.
struct InterruptedRun {
  bool all_or_nothing = false;
  bool committed = false;
  std::vector<std::string> working_files;  // full paths
  std::vector<UndoRecord> records;    // full paths; both empty when never announced
  std::vector<bool> undone;
  std::vector<std::size_t> record_numbers;  // the journal's number of each record
  std::int64_t intact_size = 0;             // where the intact lines end
};

// Reads the journal in `target_dir`; nothing when there is none.  A journal
// torn before its header was whole holds no records.  Raises
// UntrustedJournalError for a journal that is not ours beyond doubt.
std::optional<InterruptedRun> ReadJournal(FileSystem& fs, const std::string& target_dir);

// Finishes the run whose journal lies in `target_dir`, if any: an
// all-or-nothing run is rolled back, or, if it had committed, its saved
// originals are removed; the working files are deleted; then the journal.
// What it did goes to the log.  The caller holds the folder lock.  Raises
// UntrustedJournalError, having changed nothing, for a journal that is not ours
// beyond doubt.
void RecoverInterruptedRun(FileSystem& fs, const std::string& target_dir, UpdateLog& log);

}  // namespace rivelo
