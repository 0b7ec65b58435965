#include "engine/file_operations.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "codecs/crc32.h"
#include "codecs/diff_apply.h"
#include "engine/entry_paths.h"
#include "engine/errors.h"
#include "engine/file_fingerprint.h"
#include "engine/overlapped_copy.h"
#include "engine/temporary_file.h"
#include "engine/undo_journal.h"
#include "platform/errors.h"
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
  throw DifferenceError(FormatMessage(msg::kFileInUse, {MessageOf(e)}));
}

[[noreturn]] void Fail(std::string_view message) { throw DifferenceError(std::string(message)); }

// Progress events take int32 values: a file beyond that range (up to 4 GiB)
// is scaled down, both figures alike, so the ratio stays right.
void ReportEntryProgress(RunEvents& events, std::int64_t done, std::int64_t total) {
  while (total > INT32_MAX) {
    done >>= 1;
    total >>= 1;
  }
  events.EntryProgress(static_cast<std::int32_t>(done), static_cast<std::int32_t>(total));
}

// Tells the run's events the new-file bytes written since the last report,
// from a running total of them.
class WrittenBytes {
 public:
  explicit WrittenBytes(RunEvents& events) : events_(events) {}
  void ReportUpTo(std::int64_t total) {
    if (total <= reported_) return;
    events_.BytesWritten(total - reported_);
    reported_ = total;
  }

 private:
  RunEvents& events_;
  std::int64_t reported_ = 0;
};

// The difference stream of a rebuild entry as the applier reads it: at most
// `limit` bytes of the entry's data, with the CRC-32 of every byte that went
// through, so the stream is checked without being held anywhere.  The
// applier reads it block by block, before it writes each block: every read
// is a point where the run may stop, a large file's rebuild included.
class CrcCountingReader final : public Stream {
 public:
  CrcCountingReader(Stream& source, std::int64_t limit, const RunContext& run)
      : source_(source), limit_(limit), run_(run) {}

  std::size_t ReadUpTo(void* buffer, std::size_t count) override {
    run_.AtSafePoint();
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(count, limit_ - taken_));
    if (want == 0) return 0;
    const std::size_t n = source_.ReadUpTo(buffer, want);
    crc_ = Crc32Update(buffer, crc_, n);
    taken_ += static_cast<std::int64_t>(n);
    return n;
  }
  void Write(const void*, std::size_t) override { throw WriteError(); }
  void Seek(std::int64_t position) override {
    if (position != taken_) throw ReadError();  // read strictly forwards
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
  const RunContext& run_;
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

std::string FileOperations::MakeTempFileName() { return ReserveName(run_.WorkFolder); }

void FileOperations::PrepareWorkFolder() { run_.WorkFolder = WorkFolderIn(run_.TargetDir); }

std::string FileOperations::WorkFolderIn(const std::string& folder) {
  for (const auto& made : run_.PrivateFolders) {
    if (FolderOf(made.substr(0, made.size() - 1)) == folder) return made;
  }
  if (!fs_.OpenToOthers(folder)) return folder;
  // Named in the journal first, like every name the run takes, so that a
  // killed run's folder is removed by the next one.  Whoever may write the
  // folder can move a new folder away before it is opened (it then stays
  // where they put it, empty and of no use to them): a few more names are
  // tried, then the run gives up rather than build where others can reach.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::string name = ReserveName(folder);
    if (fs_.MakePrivateFolder(name)) {
      run_.PrivateFolders.push_back(name + kSeparator);
      return run_.PrivateFolders.back();
    }
  }
  Fail(msg::kNoTempName);
}

void FileOperations::RemovePrivateFolders() {
  // Newest first; each is empty by now unless an original could not be
  // restored from it, which the log has named already.
  for (auto it = run_.PrivateFolders.rbegin(); it != run_.PrivateFolders.rend(); ++it) {
    const std::string path = it->substr(0, it->size() - 1);
    if (!fs_.RemovePrivateFolder(path) && fs_.DirectoryExists(path)) {
      log_.Append(FormatMessage(msg::kCannotDeleteTemp, {path}));
    }
  }
  run_.PrivateFolders.clear();
}

bool FileOperations::InPrivateFolder(const std::string& full_path) const {
  const std::string key = PathKey(full_path);
  for (const auto& made : run_.PrivateFolders) {
    const std::string folder_key = PathKey(made);
    if (key == folder_key || key.starts_with(folder_key + kSeparator)) return true;
  }
  return false;
}

std::string FileOperations::FolderForTemporaries(const std::string& path) {
  const std::string folder = FolderOf(path);
  if (folder == run_.TargetDir) return run_.WorkFolder;
  const auto here = fs_.GetAttributes(folder), top = fs_.GetAttributes(run_.TargetDir);
  if (!here || !top || here->device == top->device) return run_.WorkFolder;
  return WorkFolderIn(folder);  // another file system (a mount point inside the target)
}

std::string FileOperations::ReserveName(const std::string& folder) {
  // The journal learns the name before any file can exist under it, so that
  // whatever a crash leaves there is removed by the next run, and a file the
  // journal does not name is never ours.  The folder lock keeps other runs
  // from taking the name meanwhile.
  const auto name = fs_.FreeTempName(folder, kWorkingNamePrefix);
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

void FileOperations::SaveOriginal(const std::string& path, UndoList* undo_list,
                                  const std::string& temp_file_name) {
  if (undo_list == nullptr) {
    if (fs_.FileExists(path) && !fs_.Delete(path)) Fail(msg::kCannotDeleteOld);
    return;
  }
  SetAside(path, *undo_list, temp_file_name, OwnName::kGivenUp);
}

void FileOperations::SetAside(const std::string& path, UndoList& undo_list, const std::string& temp_file_name,
                              OwnName own_name) {
  const AsidePlan plan =
      AnnounceAside(path, undo_list, temp_file_name, MissingOriginal::kNotAnnounced, Flush::kAtOnce);
  MoveAside(path, undo_list, plan, own_name);
}

AsidePlan FileOperations::AnnounceAside(const std::string& path, UndoList& undo_list,
                                        const std::string& temp_file_name, MissingOriginal missing, Flush flush,
                                        const std::vector<std::string>& taken) {
  const bool flush_now = flush == Flush::kAtOnce;
  AsidePlan plan;
  plan.record = undo_list.Append();
  plan.existed = fs_.FileExists(path);
  if (!plan.existed) {
    if (missing == MissingOriginal::kAnnouncedAsMade) undo_list.Announce(plan.record, path, "", flush_now);
    return plan;
  }
  // The working names have no file behind them between entries, so the
  // system may hand them out again; none may hold an original, since they
  // are cleared after every entry.
  do {
    plan.saved = ReserveName(FolderForTemporaries(path));  // where the file can be renamed to
  } while (plan.saved == temp_file_name || IsWorkingName(plan.saved) ||
           std::find(taken.begin(), taken.end(), plan.saved) != taken.end());
  undo_list.Announce(plan.record, path, plan.saved, flush_now);
  return plan;
}

void FileOperations::MoveAside(const std::string& path, UndoList& undo_list, const AsidePlan& plan,
                               OwnName own_name) {
  if (!plan.existed) return;
  // Kept in place, the original gets a second name and stays under its own
  // until the new version replaces it; where the file system has no second
  // names it is moved aside as for a delete.
  if (!(own_name == OwnName::kKeptUntilReplaced && fs_.Link(path, plan.saved)) && !fs_.Rename(path, plan.saved)) Fail(msg::kCannotDeleteOld);
  undo_list.SetSaved(plan.record, path, plan.saved);
}

bool FileOperations::IsWorkingName(const std::string& name) const {
  return name == run_.TempFileName ||
         std::find(run_.SpareWorkingNames.begin(), run_.SpareWorkingNames.end(), name) !=
             run_.SpareWorkingNames.end();
}

void FileOperations::SyncFolders(const std::string& full_path) {
  const std::string folder = FolderOf(full_path);
  fs_.SyncFolder(folder);
  if (folder != run_.TargetDir) fs_.SyncFolder(run_.TargetDir);
}

void FileOperations::PutInPlace(const std::string& temp_file_name, const std::string& full_path,
                                UndoList* undo_list, const std::optional<FileIdentity>& written) {
  AsidePlan plan;
  if (undo_list != nullptr) {
    plan = AnnounceAside(full_path, *undo_list, temp_file_name, MissingOriginal::kAnnouncedAsMade, Flush::kAtOnce);
  }
  Place(temp_file_name, full_path, undo_list, plan, written);
  SyncFolders(full_path);
}

void FileOperations::Place(const std::string& temp_file_name, const std::string& full_path, UndoList* undo_list,
                           const AsidePlan& plan, const std::optional<FileIdentity>& written) {
  // The new version takes the name in one step, over the original if there
  // is one: at no moment is neither version under the file's own name.
  bool existed = plan.existed;
  if (undo_list != nullptr) {
    MoveAside(full_path, *undo_list, plan, OwnName::kKeptUntilReplaced);
  } else {
    existed = fs_.FileExists(full_path);
    // What keeps a file from being deleted keeps it from being replaced.
    const auto attributes = existed ? fs_.GetAttributes(full_path) : std::nullopt;
    if (attributes && attributes->read_only) Fail(msg::kCannotDeleteOld);
  }
  // A rebuilt file keeps its mode and owner; a new one gets the mode new
  // files get.  Working files are private until here, so nobody read the
  // new version while it was written.
  if (!(existed && fs_.CopyPermissions(full_path, temp_file_name))) fs_.SetNewFileMode(temp_file_name);
  // Only the file the entry wrote goes in place (where the system can tell).
  if (written && fs_.IdentityOf(temp_file_name) != written) Fail(msg::kCannotReplace);
  if (!(existed ? fs_.Replace(temp_file_name, full_path) : fs_.Rename(temp_file_name, full_path))) {
    Fail(msg::kCannotReplace);
  }
  if (undo_list != nullptr) undo_list->SetPlaced(plan.record, full_path);
}

void FileOperations::Finish(const EntryJob& job, const std::string& working_name, Placement placement,
                            std::string log_line, std::int64_t size, const std::optional<FileIdentity>& written) {
  if (placement == Placement::kBatched) {
    run_.Batch.Add({job.full_path, working_name, std::move(log_line), size, written, {}, nullptr});
    return;
  }
  run_.AwaitCheckedPayload();
  PutInPlace(working_name, job.full_path, job.undo_list, written);
  log_.Append(log_line);
}

void FileOperations::FlushDeferred(std::vector<DeferredPlacement>& batch) {
  if (batch.size() >= run_.Batch.limits().one_go_flush && fs_.SyncFileSystem(run_.TargetDir)) return;
  // One by one, so that a file that cannot be flushed fails its own entry.
  // Opened for writing: Windows flushes no file through a read-only handle.
  for (auto& placement : batch) {
    try {
      fs_.OpenWrite(placement.working_name)->Sync();
    } catch (const std::exception& e) {
      try {
        FailInUse(e);
      } catch (...) {
        placement.failure = std::current_exception();
      }
    }
  }
}

void FileOperations::AnnounceDeferred(std::vector<DeferredPlacement>& batch, UndoList& undo_list) {
  // A free name stays free until its original is moved there, which for a
  // batch is after every name is announced: so the system may offer one name
  // twice, and the names given out so far are passed along to be refused.
  std::vector<std::string> taken;
  for (auto& placement : batch) {
    if (placement.failure) break;  // the run ends at this entry; the later ones never move anything
    try {
      placement.aside = AnnounceAside(placement.full_path, undo_list, placement.working_name,
                                      MissingOriginal::kAnnouncedAsMade, Flush::kByCaller, taken);
      if (placement.aside.existed) taken.push_back(placement.aside.saved);
    } catch (...) {
      placement.failure = std::current_exception();
      break;
    }
  }
  try {
    undo_list.FlushAnnouncements();
  } catch (...) {
    // No record of the batch is safely written: its first entry fails.
    if (!batch.empty() && !batch.front().failure) batch.front().failure = std::current_exception();
  }
}

void FileOperations::PlaceDeferred(const DeferredPlacement& placement, UndoList* undo_list) {
  if (placement.failure) std::rethrow_exception(placement.failure);
  Place(placement.working_name, placement.full_path, undo_list, placement.aside, placement.written);
  log_.Append(placement.log_line);
}

void FileOperations::SyncFoldersOf(const std::vector<DeferredPlacement>& batch) {
  std::vector<std::string> folders{run_.TargetDir};
  for (const auto& placement : batch) {
    std::string folder = FolderOf(placement.full_path);
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(std::move(folder));
  }
  for (const auto& folder : folders) fs_.SyncFolder(folder);
}

std::optional<std::string> FileOperations::SpareWorkingName(std::size_t slot) {
  if (slot == 0) return run_.TempFileName;
  try {
    while (run_.SpareWorkingNames.size() < slot) {
      std::string name;
      do {
        name = ReserveName(run_.WorkFolder);
      } while (IsWorkingName(name));
      run_.SpareWorkingNames.push_back(std::move(name));
    }
  } catch (const DifferenceError&) {
    return std::nullopt;
  }
  return run_.SpareWorkingNames[slot - 1];
}

bool FileOperations::WorksInTargetDir(const std::string& full_path) {
  return FolderForTemporaries(full_path) == run_.WorkFolder;
}

FileOperations::WorkingFile::WorkingFile(FileOperations& ops, const std::string& temp_file_name,
                                         const std::string& full_path)
    : ops_(ops), name_(temp_file_name) {
  const std::string folder = ops.FolderForTemporaries(full_path);
  if (folder == ops.run_.WorkFolder) return;
  name_ = ops.ReserveName(folder);  // for this entry alone
  own_ = true;
}

FileOperations::WorkingFile::~WorkingFile() {
  if (!own_) return;  // the run's own name is cleared after the entry
  ops_.DeleteTemporary(name_);
}

// An entry's files are opened after its WorkingFile and so closed before it
// goes: nothing of the entry is open once its working file is removed.
void FileOperations::AddNewFile(const EntryJob& job) {
  const TUpdateEntry& entry = job.entry;
  const std::uint32_t size = entry.NewFingerprint.SizeLow();

  const WorkingFile working(*this, job.working_name, job.full_path);
  // A working file of its own (on another file system) cannot wait in the batch.
  const Placement placement = working.owned() ? Placement::kAtOnce : job.placement;
  TFileFingerprint written;
  std::optional<FileIdentity> identity;
  try {
    const std::unique_ptr<FileStream> file = fs_.Create(working.name());
    identity = file->Identity();
    // The CRC-32 is taken of the bytes as they are handed to the file, whose
    // size then says that every one of them arrived.
    // Between two pieces the run may be stopped, and a large file's copy
    // tells how far it is.
    WrittenBytes written_bytes(events_);
    const std::uint32_t crc = CopyWithCrc(job.data, *file, size, [&](std::int64_t copied) {
      run_.AtSafePoint();
      if (copied == 0) return;  // the entry's gauge starts at 0 anyway
      written_bytes.ReportUpTo(copied);
      ReportEntryProgress(events_, copied, size);
    });
    written_bytes.ReportUpTo(size);
    if (size > 0) ReportEntryProgress(events_, size, size);
    file->SetDosFileTime(entry.FileDate);
    written = TFileFingerprint::Make(crc, static_cast<std::uint64_t>(file->Size()));
    // On disk before it can take the target's name (a batch flushes its own).
    if (placement == Placement::kAtOnce) file->Sync();
  } catch (const std::exception& e) {
    FailInUse(e);
  }
  if (!(written == entry.NewFingerprint)) Fail(msg::kAddedFailsCrc);

  Finish(job, working.name(), placement, FormatMessage(msg::kAddedNewFile, {job.full_path}), size, identity);
}

void FileOperations::DeleteObsoleteFile(const EntryJob& job) {
  const std::string& full_path = job.full_path;
  if (!fs_.FileExists(full_path)) throw HarmlessDifferenceError(std::string(msg::kFileNotFound));
  run_.AwaitCheckedPayload();
  SaveOriginal(full_path, job.undo_list, run_.TempFileName);
  if (job.undo_list != nullptr) job.undo_list->SetPlaced(job.undo_list->size() - 1, full_path);
  SyncFolders(full_path);
  log_.Append(FormatMessage(msg::kDeletedObsolete, {full_path}));
}

void FileOperations::UpdateFileByDifference(const EntryJob& job) {
  const TUpdateEntry& entry = job.entry;
  const std::string& full_path = job.full_path;
  Stream& data = job.data;
  if (!fs_.FileExists(full_path)) Fail(msg::kFileNotFound);

  const WorkingFile working(*this, job.working_name, full_path);
  const Placement placement = working.owned() ? Placement::kAtOnce : job.placement;
  std::unique_ptr<FileStream> old_stream, new_stream;
  std::int64_t old_size = 0;
  std::optional<FileIdentity> identity;
  try {
    old_stream = fs_.OpenRead(full_path);
    new_stream = fs_.Create(working.name());
    identity = new_stream->Identity();
    old_size = old_stream->Size();
  } catch (const std::exception& e) {
    FailInUse(e);
  }
  FileStream& old_file = *old_stream;
  FileStream& new_file = *new_stream;
  // Which version the file is decides first, whatever happens after.  Checked
  // first, so an entry whose two fingerprints are equal ends here.
  const auto check_version = [&](const TFileFingerprint& current) {
    if (current == entry.NewFingerprint) {
      // Done by the interrupted run of this very file, or by hand where the
      // caller accepts that (RunContext::AlreadyNewIsHarmless).
      if (run_.AlreadyNewIsHarmless) throw HarmlessDifferenceError(FormatMessage(msg::kAlreadyUpdated, {run_.NewLabel}));
      throw DifferenceError(FormatMessage(msg::kAlreadyUpdated, {run_.NewLabel}));
    }
    if (!(current == entry.OldFingerprint)) {
      throw DifferenceError(FormatMessage(msg::kNotExpectedVersion, {run_.OldLabel}));
    }
  };
  const auto whole_fingerprint = [&]() {
    try {
      return StreamFingerprint(old_file);
    } catch (const std::exception& e) {
      FailInUse(e);
    }
  };

  // N counts the difference stream and its CRC-32; the walk has read it.
  const std::int64_t n = data.Size();
  if (n <= 4 || static_cast<std::uint64_t>(old_size) != entry.OldFingerprint.Size()) {
    // Not the expected version, or nothing to apply: no reason to rebuild.
    check_version(whole_fingerprint());
    Fail(msg::kInvalidChanges);
  }

  // The old file is read once: the applier reads it block by block and its
  // fingerprint comes from the CRCs of those blocks and of whatever the
  // stream left over, so the file is rebuilt before its version is known.
  // Nothing of it is kept unless the version is right, and the verdicts come
  // in the same order as if the fingerprint had been taken first: the
  // version, the lack of memory, the stream's CRC, the applier's failure.
  CrcCountingReader diff(data, n - 4, run_);
  DiffTally tally;
  WrittenBytes written_bytes(events_);
  bool applied = false;
  bool out_of_memory = false;
  try {
    // The tally grows as the blocks are written: it tells the bytes written.
    ApplyDifferences(diff, old_file, new_file,
                     [&](std::int32_t current_value, std::int32_t maximum) {
                       written_bytes.ReportUpTo(static_cast<std::int64_t>(tally.new_bytes));
                       events_.EntryProgress(current_value, maximum);
                     },
                     run_.DiffBuffers, &tally);
    applied = true;
    written_bytes.ReportUpTo(static_cast<std::int64_t>(tally.new_bytes));
  } catch (const std::bad_alloc&) {
    out_of_memory = true;
  } catch (const std::exception&) {
    // judged below, once the version is known
  }
  if (applied) {
    TFileFingerprint current;
    try {
      current = FingerprintAfterReading(old_file, tally.old_bytes, tally.old_crc);
    } catch (const std::exception& e) {
      FailInUse(e);
    }
    check_version(current);
  } else {
    check_version(whole_fingerprint());
    if (out_of_memory) throw std::bad_alloc();
    if (!DifferenceStreamIntact(diff, data)) Fail(msg::kInvalidChanges);
    Fail(msg::kErrorApplying);
  }
  if (!DifferenceStreamIntact(diff, data)) Fail(msg::kInvalidChanges);

  new_file.SetDosFileTime(entry.FileDate);
  TFileFingerprint rebuilt;
  try {
    if (placement == Placement::kAtOnce) new_file.Sync();  // on disk before it can take the target's name
    // What the applier wrote, in order from the start of the empty file,
    // with the CRC of every byte of it: the file's content, unread.
    rebuilt = FingerprintOfWritten(new_file, tally.new_bytes, tally.new_crc);
  } catch (const std::exception& e) {
    FailInUse(e);
  }
  old_stream.reset();
  new_stream.reset();  // closed before it is renamed
  if (!(rebuilt == entry.NewFingerprint)) Fail(msg::kUpdatedFailsCrc);

  Finish(job, working.name(), placement, FormatMessage(msg::kUpdatedFile, {run_.NewLabel, full_path}),
         entry.NewFingerprint.SizeLow(), identity);
}

void FileOperations::DeleteTemporary(const std::string& path) {
  // A working file may have taken on a read-only original's mode.
  rivelo::DeleteTemporary(fs_, log_, path);
}

void FileOperations::RemoveSavedOriginals(const UndoList& undo_list) {
  undo_list.RemoveSavedOriginals(fs_, log_);
}

void FileOperations::UndoChanges(UndoList& undo_list) {
  log_.Append(msg::kUndoing);
  undo_list.RollBack(fs_, log_);
  fs_.SyncFolder(run_.TargetDir);
}

}  // namespace rivelo
