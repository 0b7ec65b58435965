// Bases for a FileSystem (or FileStream) that wraps another: every call goes
// to the wrapped object unchanged, so a wrapper overrides only the calls it
// has something to add to (a fault injector the calls it can fail, the
// services beneath a folder the calls that must check a path first), and a
// call added to the interface later reaches the wrapped object by itself
// instead of being forgotten in one wrapper.
//
// OpenBeneath forwards too, and so hands out the wrapped object's own
// services beneath the folder, without this wrapper around them: a wrapper
// that must also see the calls made below the folder overrides it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_system.h"

namespace rivelo {

class ForwardingFileStream : public FileStream {
 public:
  explicit ForwardingFileStream(std::unique_ptr<FileStream> target) : target_(std::move(target)) {}

  std::size_t ReadUpTo(void* buffer, std::size_t count) override { return target_->ReadUpTo(buffer, count); }
  void Write(const void* buffer, std::size_t count) override { target_->Write(buffer, count); }
  void Seek(std::int64_t position) override { target_->Seek(position); }
  std::int64_t Position() const override { return target_->Position(); }
  std::int64_t Size() const override { return target_->Size(); }
  std::span<const std::uint8_t> PeekContiguous() override { return target_->PeekContiguous(); }
  bool CanReadAt() const override { return target_->CanReadAt(); }
  std::size_t ReadAt(void* buffer, std::size_t count, std::int64_t offset) override {
    return target_->ReadAt(buffer, count, offset);
  }
  bool SetDosFileTime(std::int32_t dos_date_time) override { return target_->SetDosFileTime(dos_date_time); }
  void Sync() override { target_->Sync(); }
  OtherWriters WhoElseCanWrite() const override { return target_->WhoElseCanWrite(); }
  std::optional<FileIdentity> Identity() const override { return target_->Identity(); }
  const std::string& Path() const override { return target_->Path(); }

 protected:
  FileStream& target() const { return *target_; }

 private:
  std::unique_ptr<FileStream> target_;
};

class ForwardingFileSystem : public FileSystem {
 public:
  // Forwards to `target`, which must outlive this object.
  explicit ForwardingFileSystem(FileSystem& target) : target_(&target) {}
  // Forwards to `target`, which this object owns.
  explicit ForwardingFileSystem(std::unique_ptr<FileSystem> target)
      : owned_(std::move(target)), target_(owned_.get()) {}

  std::unique_ptr<FileSystem> OpenBeneath(const std::string& root) override { return target_->OpenBeneath(root); }
  bool FileExists(const std::string& path) override { return target_->FileExists(path); }
  bool DirectoryExists(const std::string& path) override { return target_->DirectoryExists(path); }
  std::unique_ptr<FileStream> OpenRead(const std::string& path) override { return target_->OpenRead(path); }
  std::unique_ptr<FileStream> Create(const std::string& path) override { return target_->Create(path); }
  std::unique_ptr<FileStream> OpenWrite(const std::string& path) override { return target_->OpenWrite(path); }
  OwnFile OpenOwnFile(const std::string& path, OwnFileMode mode) override { return target_->OpenOwnFile(path, mode); }
  bool Rename(const std::string& from, const std::string& to) override { return target_->Rename(from, to); }
  bool Replace(const std::string& from, const std::string& to) override { return target_->Replace(from, to); }
  bool Link(const std::string& from, const std::string& to) override { return target_->Link(from, to); }
  bool Delete(const std::string& path) override { return target_->Delete(path); }
  std::optional<FileAttributes> GetAttributes(const std::string& path) override {
    return target_->GetAttributes(path);
  }
  bool SetAttributes(const std::string& path, const FileAttributes& attributes) override {
    return target_->SetAttributes(path, attributes);
  }
  bool CopyPermissions(const std::string& from, const std::string& to) override {
    return target_->CopyPermissions(from, to);
  }
  bool OpenToOthers(const std::string& folder) override { return target_->OpenToOthers(folder); }
  bool MakePrivateFolder(const std::string& path) override { return target_->MakePrivateFolder(path); }
  bool AdoptPrivateFolder(const std::string& path) override { return target_->AdoptPrivateFolder(path); }
  bool RemovePrivateFolder(const std::string& path) override { return target_->RemovePrivateFolder(path); }
  std::optional<FileIdentity> IdentityOf(const std::string& path) override { return target_->IdentityOf(path); }
  bool SetNewFileMode(const std::string& path) override { return target_->SetNewFileMode(path); }
  bool DeleteRunFile(const std::string& path) override { return target_->DeleteRunFile(path); }
  bool IsPlainPathBeneath(const std::string& root, const std::string& path) override {
    return target_->IsPlainPathBeneath(root, path);
  }
  FolderLockResult LockFolder(const std::string& folder) override { return target_->LockFolder(folder); }
  std::optional<std::string> MakeTempFile(const std::string& folder, const std::string& prefix) override {
    return target_->MakeTempFile(folder, prefix);
  }
  std::optional<std::string> FreeTempName(const std::string& folder, const std::string& prefix) override {
    return target_->FreeTempName(folder, prefix);
  }
  std::vector<std::string> FindFiles(const std::string& folder, const std::string& mask) override {
    return target_->FindFiles(folder, mask);
  }
  std::string CurrentFolder() override { return target_->CurrentFolder(); }
  bool SetCurrentFolder(const std::string& path) override { return target_->SetCurrentFolder(path); }
  void SyncFolder(const std::string& folder) override { target_->SyncFolder(folder); }
  bool SyncFileSystem(const std::string& folder) override { return target_->SyncFileSystem(folder); }
  std::optional<DiskSpace> FreeSpace(const std::string& folder) override { return target_->FreeSpace(folder); }
  std::unique_ptr<FileStream> CreateNew(const std::string& path) override { return target_->CreateNew(path); }

 protected:
  FileSystem& target() const { return *target_; }

 private:
  std::unique_ptr<FileSystem> owned_;  // empty when the target is borrowed
  FileSystem* target_;
};

}  // namespace rivelo
