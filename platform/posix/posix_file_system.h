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
//
// Beneath a folder (OpenBeneath).  A run's folder is writable by people the
// run must not serve: between a check of a path and its use, any folder on
// it can be swapped for a symbolic link to somewhere else.  So the folder is
// opened once (following whatever links the path the user gave contains:
// that path is the user's own choice) and every later call reaches its file
// from that descriptor, never from the path string again:
//   - a path is split below the root; "." and empty parts are dropped, ".."
//     is refused (nothing the run does needs it);
//   - its folders are opened with openat2(RESOLVE_BENEATH |
//     RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS) from the root's
//     descriptor, or, where the kernel or a sandbox refuses openat2, by a
//     walk of openat(O_NOFOLLOW | O_DIRECTORY) one part at a time;
//   - the last part is used relative to the descriptor of its folder, with
//     the *at call that does the work (openat with O_NOFOLLOW, renameat2,
//     linkat, unlinkat, fstatat without following, fchmodat without
//     following), so the name is looked up once, inside a folder already
//     proven to lie beneath the root;
//   - paths that are not below the root are refused;
//   - a private folder the run made (MakePrivateFolder) is pinned: paths in
//     it are reached from the descriptor opened when it was made, never by
//     its name again, so a folder put under that name later changes nothing.
// Why a swap cannot lead outside: every descriptor on the way was opened
// from the one before it without following a link, so each is a real folder
// below the root at the moment it was opened.  A folder swapped for a link
// afterwards leaves our descriptor on the real folder (wherever it has been
// moved to by whoever could move it); a link in its place is refused by the
// next lookup.  At worst the entry fails.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include <sys/types.h>

#include "platform/file_system.h"
#include "platform/posix/unique_fd.h"

namespace rivelo {

class PosixFileSystem final : public FileSystem {
 public:
  // The system's services, paths used as they stand.
  PosixFileSystem();
  // How folders below the root are looked up: openat2 where the system
  // allows it, or always the walk (which tests use to prove it).
  enum class Lookup { kBest, kWalk };
  // Services beneath `root` only (see above).  When the folder cannot be
  // opened, every call below it fails as for a missing folder.
  explicit PosixFileSystem(const std::string& root, Lookup lookup = Lookup::kBest);
  ~PosixFileSystem() override;
  PosixFileSystem(const PosixFileSystem&) = delete;
  PosixFileSystem& operator=(const PosixFileSystem&) = delete;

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
  bool OpenToOthers(const std::string& folder) override;
  bool MakePrivateFolder(const std::string& path) override;
  bool AdoptPrivateFolder(const std::string& path) override;
  bool RemovePrivateFolder(const std::string& path) override;
  std::optional<FileIdentity> IdentityOf(const std::string& path) override;
  bool SetNewFileMode(const std::string& path) override;
  bool DeleteRunFile(const std::string& path) override;
  bool IsPlainPathBeneath(const std::string& root, const std::string& path) override;
  FolderLockResult LockFolder(const std::string& folder) override;
  std::optional<std::string> MakeTempFile(const std::string& folder, const std::string& prefix) override;
  std::optional<std::string> FreeTempName(const std::string& folder, const std::string& prefix) override;
  std::vector<std::string> FindFiles(const std::string& folder, const std::string& mask) override;
  std::string CurrentFolder() override;
  bool SetCurrentFolder(const std::string& path) override;
  void SyncFolder(const std::string& folder) override;
  bool SyncFileSystem(const std::string& folder) override;
  std::optional<DiskSpace> FreeSpace(const std::string& folder) override;
  std::unique_ptr<FileStream> CreateNew(const std::string& path) override;

  // Where a path leads: a folder's descriptor and a name inside it.
  class Place;

 private:
  // The place of `path`, or nothing with errno set (ELOOP for a link on
  // the way, EXDEV for a path that is not below the root).  Safe to call
  // from several threads.
  std::optional<Place> Locate(const std::string& path);
  // The place of a folder argument ("" meaning the current folder).
  std::optional<Place> LocateFolder(const std::string& folder);
  // A descriptor for the folder at `place`, opened with `flags`.
  int OpenFolderAt(const Place& place, int flags) const;
  bool Anchored() const { return root_fd_ != kNotAnchored; }
  // A private folder at `path` below the root, opened as `fd`: from now on
  // every path below it is reached through `fd`, not looked up by name.
  void Pin(const std::string& path, UniqueFd fd);

  static constexpr int kNotAnchored = -2;
  int root_fd_ = kNotAnchored;  // -1: anchored, but the folder could not be opened
  int root_errno_ = 0;
  std::string root_path_;       // ends in "/"
  std::atomic<bool> walk_only_{false};  // openat2 was refused once: walk from then on
  // The folder looked up last, kept open: a run works folder by folder, so
  // most lookups are the one before.  Its descriptor was found beneath the
  // root like any other; keeping it changes no rule above.
  struct FolderCache;
  std::unique_ptr<FolderCache> cache_;
  // The mode a new file gets (0666 less the umask), read once: the umask
  // cannot be read without being set, for every thread at once.
  mode_t new_file_mode_ = 0644;
};

}  // namespace rivelo
