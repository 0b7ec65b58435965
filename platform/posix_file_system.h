// The file services on POSIX systems.
//
// - Open without sharing: open(2), then flock(LOCK_EX | LOCK_NB); a lock held
//   elsewhere makes the open fail.  flock locks belong to the open file
//   description, so two opens of one file in this process exclude each other
//   too, as on the system the format comes from.
// - Every descriptor has O_CLOEXEC; files opened for writing have O_NOFOLLOW so
//   a planted symbolic link cannot redirect a write out of the target folder.
// - Read-only means the owner has no write permission.
// - Rename uses renameat2(RENAME_NOREPLACE), or link + unlink where the file
//   system lacks it.
// - A file held without sharing by another opener cannot be renamed,
//   replaced or deleted: those calls first take the same lock on it.
// - The whole file system is flushed with syncfs(2), whose result also
//   tells of writes that failed since the folder was opened.
// - The folder lock is flock(LOCK_EX | LOCK_NB) on the folder's own
//   descriptor.
#pragma once

#include "platform/file_system.h"

namespace rivelo {

class PosixFileSystem final : public FileSystem {
 public:
  bool FileExists(const std::string& path) override;
  bool DirectoryExists(const std::string& path) override;
  std::unique_ptr<FileStream> OpenRead(const std::string& path) override;
  std::unique_ptr<FileStream> Create(const std::string& path) override;
  std::unique_ptr<FileStream> OpenWrite(const std::string& path) override;
  OwnFile OpenOwnFile(const std::string& path, OwnFileMode mode) override;
  bool Rename(const std::string& from, const std::string& to) override;
  bool Replace(const std::string& from, const std::string& to) override;
  bool Link(const std::string& from, const std::string& to) override;
  bool Delete(const std::string& path) override;
  std::optional<FileAttributes> GetAttributes(const std::string& path) override;
  bool SetAttributes(const std::string& path, const FileAttributes& attributes) override;
  bool CopyPermissions(const std::string& from, const std::string& to) override;
  bool IsPlainPathBeneath(const std::string& root, const std::string& path) override;
  FolderLockResult LockFolder(const std::string& folder) override;
  std::optional<std::string> MakeTempFile(const std::string& folder, const std::string& prefix) override;
  std::optional<std::string> FreeTempName(const std::string& folder, const std::string& prefix) override;
  std::vector<std::string> FindFiles(const std::string& folder, const std::string& mask) override;
  std::string CurrentFolder() override;
  bool SetCurrentFolder(const std::string& path) override;
  void SyncFolder(const std::string& folder) override;
  bool SyncFileSystem(const std::string& folder) override;
};

}  // namespace rivelo
