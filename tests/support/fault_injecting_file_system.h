// A FileSystem that forwards every call to another one but can be told to
// fail the Nth call of a kind (1-based, counted from construction or the last
// Reset).  A failed call does nothing: it reports failure the way the real
// call would (false, nothing, or the platform error), so the code under test
// sees exactly what it would see on a real failure.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace rivelo::testing {

enum class FsCall { kOpen, kCreate, kWrite, kRename, kDelete, kSetAttributes, kTempName, kSetTime, kSync, kCount };

const char* FsCallName(FsCall call);

class FaultInjectingFileSystem final : public FileSystem {
 public:
  explicit FaultInjectingFileSystem(FileSystem& inner) : inner_(inner) {}

  // Fails the `nth` call of `kind` (and only that one); 0 switches it off.
  void FailNth(FsCall kind, int nth) { fail_at_[static_cast<int>(kind)] = nth; }
  // The process "dies" at the `nth` call of `kind`: that call and every later
  // one never reach the disk (each fails as the real call would), so what is
  // on disk afterwards is what a kill at that point leaves.
  void DieAtNth(FsCall kind, int nth) { die_at_[static_cast<int>(kind)] = nth; }
  bool Dead() const { return dead_; }
  // The `nth` call of `kind` runs out of memory (raises std::bad_alloc).
  void OutOfMemoryAtNth(FsCall kind, int nth) { out_of_memory_at_[static_cast<int>(kind)] = nth; }
  void Reset() {
    calls_.fill(0);
    fail_at_.fill(0);
    die_at_.fill(0);
    mortal_calls_.fill(0);
    out_of_memory_at_.fill(0);
    dead_ = false;
    fired_ = false;
  }
  int Calls(FsCall kind) const { return calls_[static_cast<int>(kind)]; }
  // Calls of `kind` at which DieAtNth can stop the process.
  int MortalCalls(FsCall kind) const { return mortal_calls_[static_cast<int>(kind)]; }
  bool Fired() const { return fired_; }

  // Counts the call and says whether it must fail.
  bool ShouldFail(FsCall kind);

  // Counts a call at which the process may die; true when it is dead (the
  // call must then do nothing).
  bool Died(FsCall kind);

  bool FileExists(const std::string& path) override { return inner_.FileExists(path); }
  bool DirectoryExists(const std::string& path) override { return inner_.DirectoryExists(path); }
  std::unique_ptr<FileStream> OpenRead(const std::string& path) override;
  std::unique_ptr<FileStream> Create(const std::string& path) override;
  std::unique_ptr<FileStream> OpenWrite(const std::string& path) override;
  OwnFile OpenOwnFile(const std::string& path, OwnFileMode mode) override;
  bool Rename(const std::string& from, const std::string& to) override;
  bool Replace(const std::string& from, const std::string& to) override;
  bool Link(const std::string& from, const std::string& to) override;
  bool Delete(const std::string& path) override;
  std::optional<FileAttributes> GetAttributes(const std::string& path) override { return inner_.GetAttributes(path); }
  bool SetAttributes(const std::string& path, const FileAttributes& attributes) override;
  bool CopyPermissions(const std::string& from, const std::string& to) override;
  bool IsPlainPathBeneath(const std::string& root, const std::string& path) override {
    return inner_.IsPlainPathBeneath(root, path);
  }
  FolderLockResult LockFolder(const std::string& folder) override { return inner_.LockFolder(folder); }
  std::optional<std::string> MakeTempFile(const std::string& folder, const std::string& prefix) override;
  std::optional<std::string> FreeTempName(const std::string& folder, const std::string& prefix) override;
  std::vector<std::string> FindFiles(const std::string& folder, const std::string& mask) override {
    return inner_.FindFiles(folder, mask);
  }
  std::string CurrentFolder() override { return inner_.CurrentFolder(); }
  bool SetCurrentFolder(const std::string& path) override { return inner_.SetCurrentFolder(path); }
  void SyncFolder(const std::string& folder) override;
  bool SyncFileSystem(const std::string& folder) override;

 private:
  FileSystem& inner_;
  std::array<int, static_cast<int>(FsCall::kCount)> calls_{};
  std::array<int, static_cast<int>(FsCall::kCount)> fail_at_{};
  std::array<int, static_cast<int>(FsCall::kCount)> die_at_{};
  std::array<int, static_cast<int>(FsCall::kCount)> mortal_calls_{};  // calls that may die, by kind
  std::array<int, static_cast<int>(FsCall::kCount)> out_of_memory_at_{};
  bool fired_ = false;
  bool dead_ = false;
};

}  // namespace rivelo::testing
