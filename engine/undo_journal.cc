#include "engine/undo_journal.h"

#include "engine/temporary_file.h"
#include "platform/errors.h"

namespace rivelo {

UndoJournal::UndoJournal(FileSystem& fs, UpdateLog& log, std::string target_dir, std::unique_ptr<FileStream> file,
                         std::vector<std::size_t> record_numbers)
    : fs_(fs),
      log_(log),
      target_dir_(std::move(target_dir)),
      file_(std::move(file)),
      record_numbers_(std::move(record_numbers)) {}

std::unique_ptr<UndoJournal> UndoJournal::Start(FileSystem& fs, UpdateLog& log, const std::string& target_dir,
                                                bool all_or_nothing) {
  // Writable by its owner alone, so that the next run can trust it.
  const std::string path = target_dir + kJournalName;
  OwnFile own = fs.OpenOwnFile(path, FileSystem::OwnFileMode::kCreate);
  if (!own.stream) throw EFCreateError(path, std::string(JournalTrustProblem(own.trust)));
  std::unique_ptr<UndoJournal> journal(new UndoJournal(fs, log, target_dir, std::move(own.stream)));
  journal->Append(JournalHeaderFields(all_or_nothing), false);
  return journal;
}

std::unique_ptr<UndoJournal> UndoJournal::Resume(FileSystem& fs, UpdateLog& log, const std::string& target_dir,
                                                 std::unique_ptr<FileStream> file, std::int64_t intact_size,
                                                 std::vector<std::size_t> record_numbers) {
  // Go on right after the last whole line; a torn rest is overwritten (what
  // is left of it holds no line break, so it stays a torn last line).
  file->Seek(intact_size);
  return std::unique_ptr<UndoJournal>(
      new UndoJournal(fs, log, target_dir, std::move(file), std::move(record_numbers)));
}

UndoJournal::~UndoJournal() {
  file_.reset();
  DeleteTemporary(fs_, log_, target_dir_ + kJournalName);
}

void UndoJournal::Append(const std::string& fields, bool flush) {
  const std::string line = SealJournalLine(fields);
  file_->Write(line.data(), line.size());
  if (flush) Flush();
}

void UndoJournal::Flush() {
  file_->Sync();
  if (!folder_flushed_) {
    fs_.SyncFolder(target_dir_);  // the journal's name is on the device before the change it announces
    folder_flushed_ = true;
  }
}

std::string UndoJournal::Relative(const std::string& path) const {
  if (path.compare(0, target_dir_.size(), target_dir_) == 0) return path.substr(target_dir_.size());
  return path;
}

void UndoJournal::AddWorkingFile(const std::string& path) { Append(JournalWorkingFileFields(Relative(path)), false); }

void UndoJournal::Announce(std::size_t index, const std::string& target, const std::string& saved, bool flush) {
  Append(JournalSetAsideFields(index, Relative(target), saved.empty() ? std::string() : Relative(saved)), flush);
}

void UndoJournal::MarkUndone(std::size_t index) {
  Append(JournalUndoneFields(index < record_numbers_.size() ? record_numbers_[index] : index));
}

void UndoJournal::MarkCommitted() { Append(JournalCommittedFields()); }

void UndoJournal::NameUpdateFile(const JournalUpdateFile& file) { Append(JournalUpdateFileFields(file), false); }

}  // namespace rivelo
