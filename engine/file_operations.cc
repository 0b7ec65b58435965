#include "engine/file_operations.h"

#include <algorithm>
#include <cctype>
#include <new>

#include "codecs/crc32.h"
#include "codecs/diff_apply.h"
#include "engine/errors.h"
#include "engine/file_fingerprint.h"
#include "platform/errors.h"
#include "engine/undo_journal.h"
#include "platform/messages.h"
#include "platform/paths.h"

namespace rivelo {
namespace {

// The message of whatever stopped a guarded step.
std::string MessageOf(const std::exception& e) {
  if (const auto* error = dynamic_cast<const Error*>(&e)) return error->Message();
  return e.what();
}

// Lack of memory is no fault of the file or the update: it passes the guarded
// steps untouched and fails the run as such.
void PassOnLackOfMemory(const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) throw std::bad_alloc();
}

[[noreturn]] void FailInUse(const std::exception& e) {
  PassOnLackOfMemory(e);
  throw EDifferenceError(FormatMessage(msg::kFileInUse, {MessageOf(e)}));
}

[[noreturn]] void Fail(std::string_view message) { throw EDifferenceError(std::string(message)); }

// The difference stream of a rebuild entry as the applier reads it: at most
// `limit` bytes of the entry's data, with the CRC-32 of every byte that went
// through, so the stream is checked without being held anywhere.
class CrcCountingReader final : public Stream {
 public:
  CrcCountingReader(Stream& source, std::int64_t limit) : source_(source), limit_(limit) {}

  std::size_t ReadUpTo(void* buffer, std::size_t count) override {
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(count, limit_ - taken_));
    if (want == 0) return 0;
    const std::size_t n = source_.ReadUpTo(buffer, want);
    crc_ = Crc32Update(buffer, crc_, n);
    taken_ += static_cast<std::int64_t>(n);
    return n;
  }
  void Write(const void*, std::size_t) override { throw EWriteError(); }
  void Seek(std::int64_t position) override {
    if (position != taken_) throw EReadError();  // read strictly forwards
  }
  std::int64_t Position() const override { return taken_; }
  std::int64_t Size() const override { return limit_; }

  // Reads whatever the applier left, so the CRC covers the whole stream.
  // False when the data ends first.
  bool Drain() {
    std::uint8_t piece[16384];
    while (taken_ < limit_) {
      if (ReadUpTo(piece, sizeof piece) == 0) return false;
    }
    return true;
  }
  std::uint32_t Crc() const { return Crc32End(crc_); }

 private:
  Stream& source_;
  std::int64_t limit_;
  std::int64_t taken_ = 0;
  std::uint32_t crc_ = Crc32Begin();
};

// True when the whole difference stream and the CRC-32 after it could be
// read and agree.
bool DifferenceStreamIntact(CrcCountingReader& diff, Stream& data) {
  try {
    return diff.Drain() && data.ReadU32() == diff.Crc();
  } catch (const std::exception&) {
    return false;
  }
}

std::string FolderOf(const std::string& path) { return SplitFolderAndName(path).first; }

}  // namespace

bool LeadsOutsideTarget(const std::string& file_name) {
  if (file_name.find('\0') != std::string::npos) return true;
  if (!file_name.empty() && (file_name[0] == '\\' || file_name[0] == '/')) return true;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = file_name.find_first_of("\\/", start);
    const std::string_view part =
        std::string_view(file_name).substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part == "..") return true;
    if (part.size() >= 2 && std::isalpha(static_cast<unsigned char>(part[0])) && part[1] == ':') return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

std::string MakeFullPath(const std::string& target_dir, const std::string& file_name) {
  std::string path = target_dir;
  path.reserve(target_dir.size() + file_name.size());
  for (const char c : file_name) path.push_back(c == '\\' || c == '/' ? kSeparator : c);
  return path;
}

std::string FileOperations::MakeTempFileName() { return ReserveName(state_.TargetDir); }

std::string FileOperations::FolderForTemporaries(const std::string& path) {
  const std::string folder = FolderOf(path);
  if (folder == state_.TargetDir) return folder;
  const auto here = fs_.GetAttributes(folder), top = fs_.GetAttributes(state_.TargetDir);
  if (!here || !top || here->device == top->device) return state_.TargetDir;
  return folder;  // another file system (a mount point inside the target)
}

std::string FileOperations::ReserveName(const std::string& folder) {
  // The journal learns the name before any file can exist under it, so that
  // whatever a crash leaves there is removed by the next run, and a file the
  // journal does not name is never ours.  The folder lock keeps other runs
  // from taking the name meanwhile.
  const auto name = fs_.FreeTempName(folder, "Rivelo");
  if (!name) Fail(msg::kNoTempName);
  if (run_.Journal != nullptr) {
    try {
      run_.Journal->AddWorkingFile(*name);
    } catch (const Error&) {
      Fail(msg::kNoTempName);  // a name the journal does not know cannot be used
    }
  }
  return *name;
}

void FileOperations::SaveOriginal(const std::string& path, TUndoList* undo_list,
                                  const std::string& temp_file_name) {
  if (undo_list == nullptr) {
    if (fs_.FileExists(path) && !fs_.Delete(path)) Fail(msg::kCannotDeleteOld);
    return;
  }
  SetAside(path, *undo_list, temp_file_name, false);
}

void FileOperations::SetAside(const std::string& path, TUndoList& undo_list, const std::string& temp_file_name,
                              bool keep_in_place) {
  undo_list.Append();
  if (!fs_.FileExists(path)) return;
  // The working name has no file behind it between entries, so the system may
  // hand it out again; it must not hold an original, since it is cleared after
  // every entry.
  std::string saved;
  do {
    saved = ReserveName(FolderForTemporaries(path));  // where the file can be renamed to
  } while (saved == temp_file_name);
  undo_list.Announce(path, saved);
  // Kept in place, the original gets a second name and stays under its own
  // until the new version replaces it; where the file system has no second
  // names it is moved aside as for a delete.
  if (!(keep_in_place && fs_.Link(path, saved)) && !fs_.Rename(path, saved)) Fail(msg::kCannotDeleteOld);
  undo_list.SetSaved(path, saved);
}

void FileOperations::SyncFolders(const std::string& full_path) {
  const std::string folder = FolderOf(full_path);
  fs_.SyncFolder(folder);
  if (folder != state_.TargetDir) fs_.SyncFolder(state_.TargetDir);
}

void FileOperations::PutInPlace(const std::string& temp_file_name, const std::string& full_path,
                                TUndoList* undo_list) {
  // The new version takes the name in one step, over the original if there
  // is one: at no moment is neither version under the file's own name.
  const bool existed = fs_.FileExists(full_path);
  if (undo_list != nullptr) {
    SetAside(full_path, *undo_list, temp_file_name, true);
    if (!existed) undo_list->Announce(full_path, "");
  } else if (existed) {
    // What keeps a file from being deleted keeps it from being replaced.
    const auto attributes = fs_.GetAttributes(full_path);
    if (attributes && attributes->read_only) Fail(msg::kCannotDeleteOld);
  }
  if (existed) fs_.CopyPermissions(full_path, temp_file_name);  // a rebuilt file keeps its mode and owner
  if (!(existed ? fs_.Replace(temp_file_name, full_path) : fs_.Rename(temp_file_name, full_path))) {
    Fail(msg::kCannotReplace);
  }
  if (undo_list != nullptr) undo_list->SetPlaced(full_path);
  SyncFolders(full_path);
}

FileOperations::WorkingFile::WorkingFile(FileOperations& ops, const std::string& temp_file_name,
                                         const std::string& full_path)
    : ops_(ops), name_(temp_file_name) {
  const std::string folder = ops.FolderForTemporaries(full_path);
  if (folder == ops.state_.TargetDir) return;
  name_ = ops.ReserveName(folder);  // for this entry alone
  own_ = true;
}

FileOperations::WorkingFile::~WorkingFile() {
  if (!own_) return;  // the run's own name is cleared after the entry
  ops_.run_.TempFileStream.reset();
  ops_.DeleteTemporary(name_);
}

void FileOperations::AddNewFile(const std::string& temp_file_name, const std::string& full_path, Stream& data,
                                TUndoList* undo_list, const TUpdateEntry& entry) {
  const std::uint32_t size = entry.NewFingerprint.SizeLow();

  const WorkingFile working(*this, temp_file_name, full_path);
  TFileFingerprint written;
  try {
    run_.TempFileStream = fs_.Create(working.name());
    FileStream& file = *run_.TempFileStream;
    file.CopyFrom(data, size);
    file.SetDosFileTime(entry.FileDate);
    written = StreamFingerprint(file);
    file.Sync();  // on disk before it can take the target's name
    run_.TempFileStream.reset();
  } catch (const std::exception& e) {
    FailInUse(e);
  }
  if (!(written == entry.NewFingerprint)) Fail(msg::kAddedFailsCrc);

  PutInPlace(working.name(), full_path, undo_list);
  log_.Append(FormatMessage(msg::kAddedNewFile, {full_path}));
}

void FileOperations::DeleteObsoleteFile(const std::string& full_path, TUndoList* undo_list) {
  if (!fs_.FileExists(full_path)) throw EHarmlessDifferenceError(std::string(msg::kFileNotFound));
  SaveOriginal(full_path, undo_list, run_.TempFileName);
  if (undo_list != nullptr) undo_list->SetPlaced(full_path);
  SyncFolders(full_path);
  log_.Append(FormatMessage(msg::kDeletedObsolete, {full_path}));
}

void FileOperations::UpdateFileByDifference(const std::string& temp_file_name, const std::string& full_path,
                                            Stream& data, TUndoList* undo_list, const std::string& old_label,
                                            const std::string& new_label, const TUpdateEntry& entry) {
  if (!fs_.FileExists(full_path)) Fail(msg::kFileNotFound);

  const WorkingFile working(*this, temp_file_name, full_path);
  TFileFingerprint current;
  try {
    current = GetFileFingerprint(fs_, full_path);
    run_.OldFileStream = fs_.OpenRead(full_path);
    run_.TempFileStream = fs_.Create(working.name());
  } catch (const std::exception& e) {
    FailInUse(e);
  }
  // Checked first, so an entry whose two fingerprints are equal ends here.
  if (current == entry.NewFingerprint) {
    throw EDifferenceError(FormatMessage(msg::kAlreadyUpdated, {new_label}));
  }
  if (!(current == entry.OldFingerprint)) {
    throw EDifferenceError(FormatMessage(msg::kNotExpectedVersion, {old_label}));
  }

  // N counts the difference stream and its CRC-32; the walk has read it.
  const std::int64_t n = data.Size();
  if (n <= 4) Fail(msg::kInvalidChanges);
  CrcCountingReader diff(data, n - 4);
  try {
    ApplyDifferences(diff, *run_.OldFileStream, *run_.TempFileStream,
                     [this](std::int32_t current_value, std::int32_t maximum) {
                       ProgressBridge(progress_, current_value, maximum);
                     },
                     run_.DiffBuffers);
  } catch (const std::exception& e) {
    PassOnLackOfMemory(e);
    if (!DifferenceStreamIntact(diff, data)) Fail(msg::kInvalidChanges);
    Fail(msg::kErrorApplying);
  }
  if (!DifferenceStreamIntact(diff, data)) Fail(msg::kInvalidChanges);

  run_.TempFileStream->SetDosFileTime(entry.FileDate);
  try {
    run_.TempFileStream->Sync();  // on disk before it can take the target's name
  } catch (const std::exception& e) {
    FailInUse(e);
  }
  run_.OldFileStream.reset();
  run_.TempFileStream.reset();

  TFileFingerprint rebuilt;
  try {
    rebuilt = GetFileFingerprint(fs_, working.name());
  } catch (const std::exception& e) {
    FailInUse(e);
  }
  if (!(rebuilt == entry.NewFingerprint)) Fail(msg::kUpdatedFailsCrc);

  PutInPlace(working.name(), full_path, undo_list);
  log_.Append(FormatMessage(msg::kUpdatedFile, {new_label, full_path}));
}

void FileOperations::DeleteTemporary(const std::string& path) {
  // A working file may have taken on a read-only original's mode.
  if (!fs_.Delete(path) && fs_.FileExists(path)) {
    if (auto attributes = fs_.GetAttributes(path); attributes && attributes->read_only) {
      attributes->read_only = false;
      fs_.SetAttributes(path, *attributes);
    }
    rivelo::DeleteTemporary(fs_, log_, path);
  }
}

void FileOperations::RemoveSavedOriginals(const TUndoList& undo_list) {
  undo_list.RemoveSavedOriginals(fs_, log_);
}

void FileOperations::UndoChanges(TUndoList& undo_list) {
  log_.Append(msg::kUndoing);
  undo_list.RollBack(fs_, log_);
  fs_.SyncFolder(state_.TargetDir);
}

}  // namespace rivelo
