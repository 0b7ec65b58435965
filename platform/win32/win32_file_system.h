// The file services on Windows, through the system's own calls.
//
// - Open without sharing: CreateFileA with share mode 0, so any other opener
//   (of this or another process) is refused with a sharing violation while we
//   hold the file, and we are refused while another holds it.
// - Files we create or open for writing are never reached through a reparse
//   point (a symbolic link or junction): such a name is refused.
// - Read-only is the file's read-only attribute; DeleteFileA refuses such a
//   file, as the rest of the engine expects.
// - Rename is MoveFileExA without MOVEFILE_REPLACE_EXISTING (it never
//   replaces); Replace adds MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH
//   and is one step on the volume (Windows replaces no read-only file); Link
//   is CreateHardLinkA, refused for a read-only file.
// - Temporary names come from GetTempFileNameA itself.
// - Wildcard search is FindFirstFileA, without regard to case.
// - The folder lock is a named kernel semaphore of count one, named after
//   the folder's identity on its volume (volume serial number and file
//   index), so every spelling of one folder takes the same lock.  The system
//   destroys it when the last process holding it ends, however it ends; no
//   file is ever left in the folder.
#pragma once

#include "platform/file_system.h"

namespace rivelo {

class Win32FileSystem final : public FileSystem {
 public:
  std::unique_ptr<FileSystem> OpenBeneath(const std::string& root) override;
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
  std::optional<DiskSpace> FreeSpace(const std::string& folder) override;
  std::unique_ptr<FileStream> CreateNew(const std::string& path) override;
};

}  // namespace rivelo
