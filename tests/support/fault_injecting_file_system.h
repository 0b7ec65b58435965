// A FileSystem that forwards every call to another one but can be told to
// fail the Nth call of a kind (1-based, counted from construction or the last
// Reset).  A failed call does nothing: it reports failure the way the real
// call would (false, nothing, or the platform error), so the code under test
// sees exactly what it would see on a real failure.
//
// OpenBeneath gives a wrapper of the inner system's anchored services that
// counts and fails in step with this one: a run that works through the
// folder it opened is counted here as if it called this object.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/forwarding_file_system.h"

namespace rivelo::testing {

enum class FsCall { kOpen, kCreate, kWrite, kRename, kDelete, kSetAttributes, kTempName, kSetTime, kSync, kCount };

const char* FsCallName(FsCall call);

class FaultInjectingFileSystem final : public ForwardingFileSystem {
 public:
  explicit FaultInjectingFileSystem(FileSystem& inner) : ForwardingFileSystem(inner), c_(&own_) {}

  // Fails the `nth` call of `kind` (and only that one); 0 switches it off.
  void FailNth(FsCall kind, int nth) { c_->fail_at[static_cast<int>(kind)] = nth; }
  // The process "dies" at the `nth` call of `kind`: that call and every later
  // one never reach the disk (each fails as the real call would), so what is
  // on disk afterwards is what a kill at that point leaves.
  void DieAtNth(FsCall kind, int nth) { c_->die_at[static_cast<int>(kind)] = nth; }
  bool Dead() const { return c_->dead; }
  // The `nth` call of `kind` runs out of memory (raises std::bad_alloc).
  void OutOfMemoryAtNth(FsCall kind, int nth) { c_->out_of_memory_at[static_cast<int>(kind)] = nth; }
  void Reset() { *c_ = Counters{}; }
  int Calls(FsCall kind) const { return c_->calls[static_cast<int>(kind)]; }
  // Calls of `kind` at which DieAtNth can stop the process.
  int MortalCalls(FsCall kind) const { return c_->mortal_calls[static_cast<int>(kind)]; }
  bool Fired() const { return c_->fired; }

  // Counts the call and says whether it must fail.
  bool ShouldFail(FsCall kind);

  // Counts a call at which the process may die; true when it is dead (the
  // call must then do nothing).
  bool Died(FsCall kind);

  std::unique_ptr<FileSystem> OpenBeneath(const std::string& root) override;
  std::unique_ptr<FileStream> OpenRead(const std::string& path) override;
  std::unique_ptr<FileStream> Create(const std::string& path) override;
  std::unique_ptr<FileStream> OpenWrite(const std::string& path) override;
  OwnFile OpenOwnFile(const std::string& path, OwnFileMode mode) override;
  bool Rename(const std::string& from, const std::string& to) override;
  bool Replace(const std::string& from, const std::string& to) override;
  bool Link(const std::string& from, const std::string& to) override;
  bool Delete(const std::string& path) override;
  bool SetAttributes(const std::string& path, const FileAttributes& attributes) override;
  bool CopyPermissions(const std::string& from, const std::string& to) override;
  bool SetNewFileMode(const std::string& path) override;
  bool DeleteRunFile(const std::string& path) override;
  bool MakePrivateFolder(const std::string& path) override;
  bool RemovePrivateFolder(const std::string& path) override;
  std::optional<std::string> MakeTempFile(const std::string& folder, const std::string& prefix) override;
  std::optional<std::string> FreeTempName(const std::string& folder, const std::string& prefix) override;
  void SyncFolder(const std::string& folder) override;
  bool SyncFileSystem(const std::string& folder) override;
  std::unique_ptr<FileStream> CreateNew(const std::string& path) override;

 private:
  struct Counters {
    std::array<int, static_cast<int>(FsCall::kCount)> calls{};
    std::array<int, static_cast<int>(FsCall::kCount)> fail_at{};
    std::array<int, static_cast<int>(FsCall::kCount)> die_at{};
    std::array<int, static_cast<int>(FsCall::kCount)> mortal_calls{};  // calls that may die, by kind
    std::array<int, static_cast<int>(FsCall::kCount)> out_of_memory_at{};
    bool fired = false;
    bool dead = false;
  };

  // A wrapper of `inner` (which it owns) counted by `parent`.
  FaultInjectingFileSystem(std::unique_ptr<FileSystem> inner, FaultInjectingFileSystem& parent)
      : ForwardingFileSystem(std::move(inner)), c_(parent.c_) {}

  Counters own_;
  Counters* c_;  // this object's own, or the one of the wrapper it was opened from
};

}  // namespace rivelo::testing
