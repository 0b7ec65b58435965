#include "engine/undo_list.h"

#include <string_view>
#include <unordered_map>

#include "engine/temporary_file.h"
#include "engine/undo_journal.h"
#include "platform/errors.h"
#include "platform/messages.h"

namespace rivelo {

UndoList::UndoList(std::vector<UndoRecord> records, std::vector<bool> undone)
    : records_(std::move(records)), undone_(std::move(undone)) {
  undone_.resize(records_.size(), false);
}

std::size_t UndoList::Append() {
  records_.emplace_back();
  undone_.push_back(false);
  return records_.size() - 1;
}

void UndoList::Announce(std::size_t record, const std::string& target, const std::string& saved, bool flush) {
  if (journal_ != nullptr) journal_->Announce(record, target, saved, flush);
}

void UndoList::FlushAnnouncements() {
  if (journal_ != nullptr) journal_->Flush();
}

void UndoList::SetSaved(std::size_t record, const std::string& target, const std::string& saved) {
  records_[record].TargetPath = target;
  records_[record].SavedPath = saved;
}

void UndoList::SetPlaced(std::size_t record, const std::string& target) { records_[record].TargetPath = target; }

void UndoList::Commit() {
  if (journal_ != nullptr) journal_->MarkCommitted();
}

void UndoList::UndoOne(FileSystem& fs, UpdateLog& log, std::size_t i) {
  const UndoRecord& record = records_[i];
  if (!record.SavedPath.empty()) {
    // One step: the changed version (if any) gives way to the original, so
    // the name never stands empty in between.
    if (!fs.Replace(record.SavedPath, record.TargetPath)) {
      if (!record.TargetPath.empty() && fs.FileExists(record.TargetPath)) {
        log.Append(FormatMessage(msg::kCannotDeleteChanged, {record.TargetPath}));
      }
      log.Append(FormatMessage(msg::kCannotRestore, {record.TargetPath, record.SavedPath}));
    }
  } else if (!record.TargetPath.empty() && fs.FileExists(record.TargetPath) && !fs.Delete(record.TargetPath)) {
    log.Append(FormatMessage(msg::kCannotDeleteChanged, {record.TargetPath}));
  }
  undone_[i] = true;
  if (journal_ != nullptr) {
    try {
      journal_->MarkUndone(i);
    } catch (const Error&) {
      // The mark only spares a later run from repeating this record; without
      // it the rollback still goes on.
    }
  }
}

void UndoList::RollBack(FileSystem& fs, UpdateLog& log) {
  rolled_back_ = true;
  // The records of each file, in the order they were made: one pass to group
  // them keeps a rollback of many files linear in their number.
  std::unordered_map<std::string_view, std::vector<std::size_t>> by_target;
  for (std::size_t i = 0; i < records_.size(); ++i) {
    if (!undone_[i] && !records_[i].TargetPath.empty()) by_target[records_[i].TargetPath].push_back(i);
  }
  for (std::size_t i = 0; i < records_.size(); ++i) {
    if (undone_[i]) continue;
    if (records_[i].TargetPath.empty()) {
      UndoOne(fs, log, i);
      continue;
    }
    // The file's first record still standing: every later record of it holds
    // a version made by this run, and undoing them newest first walks the
    // file back to its true original.
    const std::vector<std::size_t>& same = by_target.at(records_[i].TargetPath);
    for (auto it = same.rbegin(); it != same.rend(); ++it) {
      if (!undone_[*it]) UndoOne(fs, log, *it);
    }
  }
}

void UndoList::RemoveSavedOriginals(FileSystem& fs, UpdateLog& log) const {
  for (const auto& record : records_) {
    if (record.SavedPath.empty()) continue;
    DeleteTemporary(fs, log, record.SavedPath);  // read-only ones too

  }
}

}  // namespace rivelo
