// The undo records of an all-or-nothing run, in memory and, when a journal is
// attached, on disk.  This is the one place that sets originals aside in the
// record, notes files put in place, commits and rolls back.
//
// Order of events for one record, and what each leaves behind:
//   Append()                a new empty record; nothing changed yet
//   Announce(i, target, saved) durable before the change it announces: the
//                           original of `target` is about to go to `saved`
//                           (or, with `saved` empty, `target` is about to be
//                           created by the run)
//   SetSaved / SetPlaced    the in-memory record learns what happened
// A rollback undoes each record once, marks it undone in the journal (so a
// rollback interrupted half way is finished, never repeated, by the next
// run), and logs what it cannot restore.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "engine/update_log.h"

namespace rivelo {

class UndoJournal;

// One file touched in an all-or-nothing run.
struct UndoRecord {
  // The file the entry changed.  Set as soon as the original is set aside (so
  // that a failed final rename is undone too) or, for a file that did not
  // exist before, once the new file is in place.
  std::string TargetPath;
  // Where the original lies meanwhile; empty when there was none or setting it
  // aside failed.
  std::string SavedPath;
};

class UndoList {
 public:
  UndoList() = default;
  UndoList(std::initializer_list<UndoRecord> records) : records_(records), undone_(records.size(), false) {}
  UndoList(std::vector<UndoRecord> records, std::vector<bool> undone);

  // Every later change is written to `journal` (not owned) before it is made.
  void AttachJournal(UndoJournal* journal) { journal_ = journal; }

  // A new, empty record for an entry about to change a file; returns its
  // index.
  std::size_t Append();
  // Durable note, before the change, that the original of record `record`'s
  // `target` goes to `saved` (empty: `target` did not exist and the run is
  // about to create it).  Without `flush` the note is only written: the
  // caller must call FlushAnnouncements() before it makes the change.
  void Announce(std::size_t record, const std::string& target, const std::string& saved, bool flush = true);
  void FlushAnnouncements();
  void SetSaved(std::size_t record, const std::string& target, const std::string& saved);
  void SetPlaced(std::size_t record, const std::string& target);

  // Notes durably that every entry went through: from now on the run is
  // finished forwards (saved originals removed), never rolled back.
  void Commit();

  // Restores what the records changed, logging what cannot be restored;
  // never raises.  Records of different files are undone first to last;
  // several records of one file are undone last to first when that file's
  // first record is reached, so the true original comes back.  Records
  // already undone are passed over.
  void RollBack(FileSystem& fs, UpdateLog& log);
  bool RolledBack() const { return rolled_back_; }

  // Removes the originals set aside, read-only ones included; one that stays
  // behind is named in the log.
  void RemoveSavedOriginals(FileSystem& fs, UpdateLog& log) const;

  std::size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  const UndoRecord& operator[](std::size_t i) const { return records_[i]; }
  const UndoRecord& back() const { return records_.back(); }
  auto begin() const { return records_.begin(); }
  auto end() const { return records_.end(); }

 private:
  void UndoOne(FileSystem& fs, UpdateLog& log, std::size_t i);

  std::vector<UndoRecord> records_;
  std::vector<bool> undone_;
  UndoJournal* journal_ = nullptr;
  bool rolled_back_ = false;
};

}  // namespace rivelo
