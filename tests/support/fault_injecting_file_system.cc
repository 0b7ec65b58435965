/*
 * Wraps a real file system and its streams so that a test can make a chosen call fail, run out of
 * memory, or be the moment at which the program dies. A call first passes Died or Dead, then
 * ShouldFail, and reaches the real target only if both let it through. Died is for calls that
 * change a name or flush to disk, the points at which a death can be planned; the others only ask
 * whether it has already happened. The two keep separate counters per kind of call, and streams
 * report to the file system that made them, so its counts run across all its streams.
 */
#include "tests/support/fault_injecting_file_system.h"

#include <new>

#include "platform/errors.h"

namespace rivelo::testing {
namespace {

// Forwards to the real stream; writes, time setting and syncs are counted by
// the file system that made it.
class FaultInjectingFileStream final : public ForwardingFileStream {
 public:
  FaultInjectingFileStream(std::unique_ptr<FileStream> inner, FaultInjectingFileSystem& fs)
      : ForwardingFileStream(std::move(inner)), fs_(fs) {}

  // A refused write throws before the target sees it, so no part of the buffer is written. A write
  // is never itself the planned point of death, but fails after one.
  void Write(const void* buffer, std::size_t count) override {
    if (fs_.Dead() || fs_.ShouldFail(FsCall::kWrite)) throw WriteError();
    target().Write(buffer, count);
  }
  bool SetDosFileTime(std::int32_t dos_date_time) override {
    if (fs_.Dead() || fs_.ShouldFail(FsCall::kSetTime)) return false;
    return target().SetDosFileTime(dos_date_time);
  }
  void Sync() override {
    // Unlike a write, a sync can be the point of death; the data written before it has then
    // reached the target without being flushed through this call.
    if (fs_.Died(FsCall::kSync) || fs_.ShouldFail(FsCall::kSync)) throw WriteError();
    target().Sync();
  }

 private:
  // A reference, so the file system has to outlive the streams it hands out.
  FaultInjectingFileSystem& fs_;
};

}  // namespace

const char* FsCallName(FsCall call) {
  // Indexed by the value of the enumerator, so the names have to stay in the order of FsCall and
  // grow with it.
  static const char* const names[] = {"open", "create", "write", "rename", "delete",
                                      "set-attributes", "temp-name", "set-time", "sync"};
  return names[static_cast<int>(call)];
}

// Counts from 1, and 0 in die_at means no death. With die_at 2 for renames, the first goes
// through; the second sets dead and is itself refused, as is every later call that asks. Once
// dead, nothing more is counted here.
bool FaultInjectingFileSystem::Died(FsCall kind) {
  if (c_->dead) return true;
  const int i = static_cast<int>(kind);
  ++c_->mortal_calls[i];
  if (c_->die_at[i] != 0 && c_->mortal_calls[i] == c_->die_at[i]) c_->dead = true;
  return c_->dead;
}

// Also counts from 1, with 0 for no fault, but hits a single call: with fail_at 3, calls 1 and 2
// pass, the third fails and the fourth passes again. This lets a test see how the caller recovers,
// where a death ends everything.
bool FaultInjectingFileSystem::ShouldFail(FsCall kind) {
  const int i = static_cast<int>(kind);
  ++c_->calls[i];
  // Checked before fail_at, so if both name the same call the exception wins and fired stays
  // unset.
  if (c_->out_of_memory_at[i] != 0 && c_->calls[i] == c_->out_of_memory_at[i]) throw std::bad_alloc();
  if (c_->fail_at[i] != 0 && c_->calls[i] == c_->fail_at[i]) {
    c_->fired = true;
    return true;
  }
  return false;
}

std::unique_ptr<FileSystem> FaultInjectingFileSystem::OpenBeneath(const std::string& root) {
  // The narrower file system is wrapped as well; returned bare, it would let its calls past the
  // counters.
  return std::unique_ptr<FileSystem>(new FaultInjectingFileSystem(target().OpenBeneath(root), *this));
}

// Opening to read and to write share one count: a read followed by a write are calls 1 and 2 of
// kOpen.
std::unique_ptr<FileStream> FaultInjectingFileSystem::OpenRead(const std::string& path) {
  if (Dead() || ShouldFail(FsCall::kOpen)) throw EFOpenError(path);
  return std::make_unique<FaultInjectingFileStream>(target().OpenRead(path), *this);
}

std::unique_ptr<FileStream> FaultInjectingFileSystem::OpenWrite(const std::string& path) {
  if (Dead() || ShouldFail(FsCall::kOpen)) throw EFOpenError(path);
  return std::make_unique<FaultInjectingFileStream>(target().OpenWrite(path), *this);
}

OwnFile FaultInjectingFileSystem::OpenOwnFile(const std::string& path, OwnFileMode mode) {
  // Only this mode is treated as making a name, so only here can the open be the point of death;
  // the other modes count as plain opens.
  if (mode == OwnFileMode::kCreate) {
    if (Died(FsCall::kCreate) || ShouldFail(FsCall::kCreate)) throw EFCreateError(path);
  } else if (Dead() || ShouldFail(FsCall::kOpen)) {
    throw EFOpenError(path);
  }
  OwnFile own = target().OpenOwnFile(path, mode);
  // The result may come without a stream, and is then passed on as it is. A wrapper around nothing
  // would hide that from the caller's own test.
  if (own.stream) own.stream = std::make_unique<FaultInjectingFileStream>(std::move(own.stream), *this);
  return own;
}

std::unique_ptr<FileStream> FaultInjectingFileSystem::Create(const std::string& path) {
  if (Died(FsCall::kCreate) || ShouldFail(FsCall::kCreate)) throw EFCreateError(path);
  return std::make_unique<FaultInjectingFileStream>(target().Create(path), *this);
}

std::unique_ptr<FileStream> FaultInjectingFileSystem::CreateNew(const std::string& path) {
  if (Died(FsCall::kCreate) || ShouldFail(FsCall::kCreate)) throw EFCreateError(path);
  return std::make_unique<FaultInjectingFileStream>(target().CreateNew(path), *this);
}

// A set-aside by link, a replace and a plain rename all count as renames:
// each is one change of a name in the folder.
bool FaultInjectingFileSystem::Rename(const std::string& from, const std::string& to) {
  // Died has to come first: at a death ShouldFail is skipped, so the call is not counted there and
  // no planned fault fires. In either case both names stay as they were.
  if (Died(FsCall::kRename) || ShouldFail(FsCall::kRename)) return false;
  return target().Rename(from, to);
}

bool FaultInjectingFileSystem::Replace(const std::string& from, const std::string& to) {
  if (Died(FsCall::kRename) || ShouldFail(FsCall::kRename)) return false;
  return target().Replace(from, to);
}

bool FaultInjectingFileSystem::Link(const std::string& from, const std::string& to) {
  if (Died(FsCall::kRename) || ShouldFail(FsCall::kRename)) return false;
  return target().Link(from, to);
}

bool FaultInjectingFileSystem::Delete(const std::string& path) {
  if (Died(FsCall::kDelete) || ShouldFail(FsCall::kDelete)) return false;
  return target().Delete(path);
}

// Attributes, permissions and the mode of a new file share the kSetAttributes count, so a planned
// fault hits whichever of them comes at that number.
bool FaultInjectingFileSystem::SetAttributes(const std::string& path, const FileAttributes& attributes) {
  if (Dead() || ShouldFail(FsCall::kSetAttributes)) return false;
  return target().SetAttributes(path, attributes);
}

bool FaultInjectingFileSystem::CopyPermissions(const std::string& from, const std::string& to) {
  if (Dead() || ShouldFail(FsCall::kSetAttributes)) return false;
  return target().CopyPermissions(from, to);
}

bool FaultInjectingFileSystem::SetNewFileMode(const std::string& path) {
  if (Dead() || ShouldFail(FsCall::kSetAttributes)) return false;
  return target().SetNewFileMode(path);
}

bool FaultInjectingFileSystem::DeleteRunFile(const std::string& path) {
  if (Died(FsCall::kDelete) || ShouldFail(FsCall::kDelete)) return false;
  return target().DeleteRunFile(path);
}

// A folder made or removed is a name made or removed, as for a file.
bool FaultInjectingFileSystem::MakePrivateFolder(const std::string& path) {
  if (Died(FsCall::kCreate) || ShouldFail(FsCall::kCreate)) return false;
  return target().MakePrivateFolder(path);
}

bool FaultInjectingFileSystem::RemovePrivateFolder(const std::string& path) {
  if (Died(FsCall::kDelete) || ShouldFail(FsCall::kDelete)) return false;
  return target().RemovePrivateFolder(path);
}

std::optional<std::string> FaultInjectingFileSystem::MakeTempFile(const std::string& folder,
                                                                  const std::string& prefix) {
  // Two kinds on purpose: for a death this counts as a creation, for a fault as a temporary name.
  // A fault planned for kCreate therefore never hits it, while a death planned there can.
  if (Died(FsCall::kCreate) || ShouldFail(FsCall::kTempName)) return std::nullopt;
  return target().MakeTempFile(folder, prefix);
}

std::optional<std::string> FaultInjectingFileSystem::FreeTempName(const std::string& folder,
                                                                  const std::string& prefix) {
  if (Dead() || ShouldFail(FsCall::kTempName)) return std::nullopt;
  return target().FreeTempName(folder, prefix);
}

void FaultInjectingFileSystem::SyncFolder(const std::string& folder) {
  if (Died(FsCall::kSync)) return;
  // The result is dropped and the flush still goes ahead, but a planned fault sets fired, and
  // planned memory exhaustion still throws from here.
  ShouldFail(FsCall::kSync);  // counted; a folder flush is best effort and cannot fail
  target().SyncFolder(folder);
}

// Shares the kSync count with SyncFolder and the streams' Sync, but reports a planned fault to its
// caller.
bool FaultInjectingFileSystem::SyncFileSystem(const std::string& folder) {
  if (Died(FsCall::kSync) || ShouldFail(FsCall::kSync)) return false;
  return target().SyncFileSystem(folder);
}

}  // namespace rivelo::testing
