#include "platform/posix/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <sys/syscall.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/errors.h"
#include "platform/messages.h"
#include "platform/posix/unique_fd.h"

namespace rivelo {
namespace {

// File systems whose bytes this machine's kernel alone writes.  Network and
// user-space ones (NFS, SMB, FUSE) and layers over other trees (overlayfs)
// are not among them: a server, a daemon or the tree below may change what
// a read returns, whatever the file's permissions say.
bool IsLocalFileSystem(__fsword_t type) {
  switch (type) {
    case EXT4_SUPER_MAGIC:  // ext2, ext3 and ext4 alike
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
      return true;
    default:
      return false;
  }
}

// True when someone holds the file open for writing (a writer that opened
// it before its permissions were narrowed keeps that right): a read lease is
// refused then, so one is taken and let go at once.  A writer opening the
// file in between would have the lease holder told by a signal, which is
// made SIGURG, ignored unless handled, instead of the fatal SIGIO.  Where no
// lease can be had (leases switched off, not the file's owner), false.
bool HeldOpenForWriting(int fd) {
  const int access = ::fcntl(fd, F_GETFL);
  if (access < 0 || (access & O_ACCMODE) != O_RDONLY || ::fcntl(fd, F_SETSIG, SIGURG) != 0) return false;
  if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    return false;
  }
  return errno == EAGAIN;
}

// See FileStream::WhoElseCanWrite.
OtherWriters OtherWritersOf(int fd) {
  struct stat st;
  struct statfs fs;
  if (::fstat(fd, &st) != 0 || ::fstatfs(fd, &fs) != 0) return OtherWriters::kUnknown;
  if (!S_ISREG(st.st_mode)) return OtherWriters::kNotRegular;
  if (!IsLocalFileSystem(fs.f_type)) return OtherWriters::kUnlistedFileSystem;
  if (st.st_uid != ::geteuid() && st.st_uid != 0) return OtherWriters::kOtherOwner;
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 || HeldOpenForWriting(fd)) return OtherWriters::kOpenToOthers;
  return OtherWriters::kNone;
}

// Files are read with pread(2) into the caller's buffer, never mapped: on
// the kernels measured, mapping a cached file and faulting its pages in cost
// about four times a plain read of the same bytes, and a read keeps the
// bytes in a buffer the caller sized for its cache.
class PosixFileStream final : public FileStream {
 public:
  PosixFileStream(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}

  std::size_t ReadUpTo(void* buffer, std::size_t count) override {
    const std::size_t n = ReadAt(buffer, count, position_);
    position_ += static_cast<std::int64_t>(n);
    return n;
  }

  bool CanReadAt() const override { return true; }
  std::size_t ReadAt(void* buffer, std::size_t count, std::int64_t offset) override {
    if (offset < 0) throw ReadError();
    for (;;) {
      const ssize_t n = ::pread(fd_.get(), buffer, count, offset);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) throw ReadError();
    }
  }

  void Write(const void* buffer, std::size_t count) override {
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    while (count > 0) {
      const ssize_t n = ::pwrite(fd_.get(), p, count, position_);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw WriteError(SystemReason(n < 0 ? errno : ENOSPC));  // nothing written: the disk is full
      position_ += n;
      p += n;
      count -= static_cast<std::size_t>(n);
    }
  }

  void Seek(std::int64_t position) override {
    if (position < 0) throw ReadError();
    position_ = position;
  }
  std::int64_t Position() const override { return position_; }
  std::int64_t Size() const override {
    struct stat st;
    if (::fstat(fd_.get(), &st) != 0) throw ReadError();
    return st.st_size;
  }

  bool SetDosFileTime(std::int32_t dos_date_time) override {
    const auto seconds = DosDateTimeToUnix(dos_date_time);
    if (!seconds) return false;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // only the last-write time is given
    times[1].tv_sec = static_cast<time_t>(*seconds);
    times[1].tv_nsec = 0;
    return ::futimens(fd_.get(), times) == 0;
  }

  void Sync() override {
    if (::fsync(fd_.get()) != 0) throw WriteError(SystemReason(errno));
  }

  const std::string& Path() const override { return path_; }

  OtherWriters WhoElseCanWrite() const override { return OtherWritersOf(fd_.get()); }

  std::optional<FileIdentity> Identity() const override {
    struct stat st;
    if (::fstat(fd_.get(), &st) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  }

 private:
  UniqueFd fd_;
  std::string path_;
  std::int64_t position_ = 0;
};

// Takes the "no sharing" lock; false when another opener holds the file.
bool LockExclusive(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// While a file is being renamed, replaced or deleted, holds the "no sharing"
// lock on it, so that a file another opener holds is left alone as the
// system the format comes from would.  A name that cannot be opened (missing,
// no read permission, a symbolic link) is not held by anyone in that sense.
class RemovalGuard {
 public:
  RemovalGuard(int dir, const char* name)
      : fd_(::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)) {}
  // False when another opener holds the file.
  bool Acquired() const { return fd_.get() < 0 || LockExclusive(fd_.get()); }

 private:
  UniqueFd fd_;
};

std::string WithSlash(const std::string& folder) {
  if (folder.empty() || folder.back() == '/') return folder;
  return folder + "/";
}

}  // namespace

// A folder's descriptor and a name inside it.  The descriptor is the root's
// or the process's current folder (not owned) or a folder opened on the way
// (shared with the cache, closed with the last of them).
class PosixFileSystem::Place {
 public:
  Place(int dir, std::string name, std::shared_ptr<const UniqueFd> owned = nullptr)
      : dir_(dir), name_(std::move(name)), owned_(std::move(owned)) {}
  int dir() const { return dir_; }
  const char* name() const { return name_.c_str(); }

 private:
  int dir_;
  std::string name_;
  std::shared_ptr<const UniqueFd> owned_;
};

struct PosixFileSystem::FolderCache {
  std::mutex mutex;
  std::string folder;  // below the root, parts joined by "/"
  std::shared_ptr<const UniqueFd> fd;
  // The private folders made here (MakePrivateFolder), by their path below
  // the root; looked up before anything else, so that their names are
  // never resolved again.
  std::vector<std::pair<std::string, std::shared_ptr<const UniqueFd>>> pinned;

  std::shared_ptr<const UniqueFd> Pinned(const std::string& below_root) const {
    for (const auto& [name, pinned_fd] : pinned) {
      if (name == below_root) return pinned_fd;
    }
    return nullptr;
  }
};

namespace {

// openat2 where the kernel has it; glibc offers no wrapper for it.
int OpenAt2(int dir, const char* path, int flags, std::uint64_t resolve) {
  struct open_how how {};
  how.flags = static_cast<std::uint64_t>(flags);
  how.resolve = resolve;
  return static_cast<int>(::syscall(SYS_openat2, dir, path, &how, sizeof how));
}

// Opens the folder `part` inside `dir` without following a link; a link
// there is reported as ELOOP, whatever the system said.
int OpenSubfolder(int dir, const std::string& part) {
  const int fd = ::openat(dir, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) return fd;
  const int error = errno;
  struct stat st;
  errno = (::fstatat(dir, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) ? ELOOP : error;
  return -1;
}

// The process's umask, read without changing it (the umask(2) call that
// reads it also sets it, for every thread at once).
mode_t CurrentUmask() {
  if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status) != nullptr) found = std::sscanf(line, "Umask: %o", &mask) == 1;
    std::fclose(status);
    if (found) return static_cast<mode_t>(mask & 0777);
  }
  return 022;  // the usual default, where the kernel does not say
}

constexpr std::uint64_t kBeneathOnly = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;

}  // namespace

FileSystem& FileSystem::Default() {
  static PosixFileSystem system;
  return system;
}

PosixFileSystem::PosixFileSystem() : new_file_mode_(0666 & ~CurrentUmask()) {}

PosixFileSystem::PosixFileSystem(const std::string& root, Lookup lookup)
    : root_path_(WithSlash(root)),
      walk_only_(lookup == Lookup::kWalk),
      cache_(std::make_unique<FolderCache>()),
      new_file_mode_(0666 & ~CurrentUmask()) {
  root_fd_ = ::open(root_path_.empty() ? "." : root_path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root_fd_ < 0) root_errno_ = errno;
}

PosixFileSystem::~PosixFileSystem() {
  if (root_fd_ >= 0) ::close(root_fd_);
}

std::unique_ptr<FileSystem> PosixFileSystem::OpenBeneath(const std::string& root) {
  return std::make_unique<PosixFileSystem>(root);
}

std::optional<PosixFileSystem::Place> PosixFileSystem::Locate(const std::string& path) {
  if (!Anchored()) {
    if (path.empty()) {
      errno = ENOENT;
      return std::nullopt;
    }
    return Place(AT_FDCWD, path);
  }
  const std::string_view root(root_path_.data(), root_path_.size() - (root_path_.empty() ? 0 : 1));
  const bool is_root = path == root_path_ || (path == root && !root.empty());
  if (!is_root && (path.size() <= root_path_.size() || path.compare(0, root_path_.size(), root_path_) != 0)) {
    errno = EXDEV;  // not below the folder
    return std::nullopt;
  }
  if (root_fd_ < 0) {
    errno = root_errno_;
    return std::nullopt;
  }
  // The parts below the root, without "." and empty ones.
  std::vector<std::string> parts;
  for (std::size_t start = root_path_.size(); !is_root && start <= path.size();) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(start, slash - start);
    if (part == "..") {
      errno = EXDEV;
      return std::nullopt;
    }
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    start = slash + 1;
  }
  if (parts.empty()) return Place(root_fd_, ".");
  std::string folder;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) folder += (folder.empty() ? "" : "/") + parts[i];
  std::string name = std::move(parts.back());
  parts.pop_back();
  {
    const std::lock_guard<std::mutex> hold(cache_->mutex);
    if (!cache_->pinned.empty()) {
      // A pinned folder itself, or a name inside one.
      if (auto pinned = cache_->Pinned(folder.empty() ? name : folder + "/" + name)) {
        const int at = pinned->get();
        return Place(at, ".", std::move(pinned));
      }
      if (auto pinned = cache_->Pinned(folder)) {
        const int at = pinned->get();
        return Place(at, std::move(name), std::move(pinned));
      }
    }
    if (parts.empty()) return Place(root_fd_, std::move(name));
    if (cache_->fd && cache_->folder == folder) return Place(cache_->fd->get(), std::move(name), cache_->fd);
  }
  UniqueFd dir;
  for (int attempt = 0; !walk_only_ && attempt < 8; ++attempt) {
    dir.reset(OpenAt2(root_fd_, folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, kBeneathOnly));
    if (dir.get() >= 0) break;
    if (errno == EAGAIN || errno == EINTR) continue;  // a rename elsewhere raced the lookup: look again
    if (errno != ENOSYS && errno != EPERM) return std::nullopt;  // ELOOP for a link on the way
    walk_only_ = true;  // an old kernel, or a sandbox that forbids the call
  }
  if (dir.get() < 0) {
    for (const auto& part : parts) {
      UniqueFd next(OpenSubfolder(dir.get() >= 0 ? dir.get() : root_fd_, part));
      if (next.get() < 0) return std::nullopt;
      dir = std::move(next);
    }
  }
  auto fd = std::make_shared<const UniqueFd>(std::move(dir));
  {
    const std::lock_guard<std::mutex> hold(cache_->mutex);
    cache_->folder = folder;
    cache_->fd = fd;
  }
  const int at = fd->get();
  return Place(at, std::move(name), std::move(fd));
}

std::optional<PosixFileSystem::Place> PosixFileSystem::LocateFolder(const std::string& folder) {
  return Locate(folder.empty() && !Anchored() ? std::string(".") : folder);
}

int PosixFileSystem::OpenFolderAt(const Place& place, int flags) const {
  return ::openat(place.dir(), place.name(), flags | O_DIRECTORY | O_CLOEXEC | (Anchored() ? O_NOFOLLOW : 0));
}

bool PosixFileSystem::FileExists(const std::string& path) {
  const auto place = Locate(path);
  struct stat st;
  return place && ::fstatat(place->dir(), place->name(), &st, Anchored() ? AT_SYMLINK_NOFOLLOW : 0) == 0 &&
         !S_ISDIR(st.st_mode);
}

bool PosixFileSystem::DirectoryExists(const std::string& path) {
  const auto place = Locate(path);
  struct stat st;
  return place && ::fstatat(place->dir(), place->name(), &st, Anchored() ? AT_SYMLINK_NOFOLLOW : 0) == 0 &&
         S_ISDIR(st.st_mode);
}

namespace {

// Opens an existing regular file without sharing.  The open does not block,
// so that a pipe without a writer is refused at once instead of waiting for
// one; only regular files are taken.  Raises EFOpenError with the reason.
UniqueFd OpenExistingFile(int dir, const char* name, const std::string& path, int access) {
  UniqueFd fd(::openat(dir, name, access | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) throw EFOpenError(path, SystemReason(errno));
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) throw EFOpenError(path, SystemReason(errno));
  if (S_ISDIR(st.st_mode)) throw EFOpenError(path, SystemReason(EISDIR));
  if (!S_ISREG(st.st_mode)) throw EFOpenError(path, std::string(msg::kNotRegularFile));
  if (!LockExclusive(fd.get())) throw EFOpenError(path, std::string(msg::kInUseElsewhere));
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) throw EFOpenError(path, SystemReason(errno));
  return fd;
}

}  // namespace

std::unique_ptr<FileStream> PosixFileSystem::OpenRead(const std::string& path) {
  const auto place = Locate(path);
  if (!place) throw EFOpenError(path, SystemReason(errno));
  const int flags = O_RDONLY | (Anchored() ? O_NOFOLLOW : 0);
  return std::make_unique<PosixFileStream>(OpenExistingFile(place->dir(), place->name(), path, flags), path);
}

std::unique_ptr<FileStream> PosixFileSystem::OpenWrite(const std::string& path) {
  const auto place = Locate(path);
  if (!place) throw EFOpenError(path, SystemReason(errno));
  return std::make_unique<PosixFileStream>(
      OpenExistingFile(place->dir(), place->name(), path, O_RDWR | O_NOFOLLOW), path);
}

std::unique_ptr<FileStream> PosixFileSystem::Create(const std::string& path) {
  const auto place = Locate(path);
  if (!place) throw EFCreateError(path, SystemReason(errno));
  // Lock before truncating: a file held by another opener must not lose its
  // content to a create that then fails.
  // Private until its final mode is given (CopyPermissions, SetNewFileMode).
  UniqueFd fd(::openat(place->dir(), place->name(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd.get() < 0) throw EFCreateError(path, SystemReason(errno));
  if (!LockExclusive(fd.get())) throw EFCreateError(path, std::string(msg::kInUseElsewhere));
  if (::ftruncate(fd.get(), 0) != 0) throw EFCreateError(path, SystemReason(errno));
  return std::make_unique<PosixFileStream>(std::move(fd), path);
}

namespace {

// What the open file `fd` is, by the rules of FileTrust.
FileTrust TrustOf(int fd, const std::string& path) {
  struct stat st;
  if (::fstat(fd, &st) != 0) throw EFOpenError(path, SystemReason(errno));
  if (!S_ISREG(st.st_mode)) return FileTrust::kNotRegular;
  if (st.st_nlink != 1) return FileTrust::kSeveralNames;
  if (st.st_uid != ::geteuid()) return FileTrust::kOtherOwner;
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return FileTrust::kOpenToOthers;
  return FileTrust::kOwn;
}

}  // namespace

OwnFile PosixFileSystem::OpenOwnFile(const std::string& path, OwnFileMode mode) {
  const bool create = mode == OwnFileMode::kCreate;
  auto fail = [&](const std::string& reason) -> OwnFile {
    if (create) throw EFCreateError(path, reason);
    throw EFOpenError(path, reason);
  };
  constexpr int kFlags = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  const auto place = Locate(path);
  if (!place) {
    // A link on the way is a link all the same: the file is not ours to use.
    if (errno == ELOOP) return {nullptr, FileTrust::kLink};
    return fail(SystemReason(errno));
  }
  // Never O_TRUNC: a file found there is emptied only once it is known to be ours.
  UniqueFd fd(::openat(place->dir(), place->name(), O_RDWR | kFlags | (create ? O_CREAT : 0), 0600));
  if (fd.get() < 0) {
    const int error = errno;
    if (error == ELOOP) return {nullptr, FileTrust::kLink};
    if (error == EISDIR) return {nullptr, FileTrust::kNotRegular};
    // Not writable: still say whose file it is, when it can be looked at.
    if (error == EACCES || error == EROFS || error == ETXTBSY) {
      const UniqueFd look(::openat(place->dir(), place->name(), O_RDONLY | kFlags));
      if (look.get() >= 0) {
        const FileTrust trust = TrustOf(look.get(), path);
        if (trust != FileTrust::kOwn) return {nullptr, trust};
      }
    }
    return fail(SystemReason(error));
  }
  FileTrust trust = TrustOf(fd.get(), path);
  // Made by us, or ours already: only the mode stands between, and that is ours to set.
  if (create && trust == FileTrust::kOpenToOthers) trust = FileTrust::kOwn;
  if (trust != FileTrust::kOwn) return {nullptr, trust};
  if (!LockExclusive(fd.get())) return fail(std::string(msg::kInUseElsewhere));
  if (create && (::fchmod(fd.get(), 0600) != 0 || ::ftruncate(fd.get(), 0) != 0)) return fail(SystemReason(errno));
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(SystemReason(errno));
  return {std::make_unique<PosixFileStream>(std::move(fd), path), FileTrust::kOwn};
}

bool PosixFileSystem::Rename(const std::string& from, const std::string& to) {
  const auto a = Locate(from), b = Locate(to);
  if (!a || !b) return false;
  const RemovalGuard guard(a->dir(), a->name());
  if (!guard.Acquired()) return false;
  if (::renameat2(a->dir(), a->name(), b->dir(), b->name(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // No RENAME_NOREPLACE here: link refuses an existing name, which gives the
  // same never-replace guarantee.
  if (::linkat(a->dir(), a->name(), b->dir(), b->name(), 0) != 0) return false;
  if (::unlinkat(a->dir(), a->name(), 0) != 0) {
    ::unlinkat(b->dir(), b->name(), 0);
    return false;
  }
  return true;
}

bool PosixFileSystem::Replace(const std::string& from, const std::string& to) {
  const auto a = Locate(from), b = Locate(to);
  if (!a || !b) return false;
  struct stat sa, sb;
  if (::fstatat(a->dir(), a->name(), &sa, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(sa.st_mode)) return false;
  if (::fstatat(b->dir(), b->name(), &sb, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(sb.st_mode)) return false;
    // rename(2) does nothing at all when both names are links to one file.
    if (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) return ::unlinkat(a->dir(), a->name(), 0) == 0;
  }
  const RemovalGuard from_guard(a->dir(), a->name()), to_guard(b->dir(), b->name());
  if (!from_guard.Acquired() || !to_guard.Acquired()) return false;
  return ::renameat(a->dir(), a->name(), b->dir(), b->name()) == 0;
}

bool PosixFileSystem::Link(const std::string& from, const std::string& to) {
  const auto a = Locate(from), b = Locate(to);
  if (!a || !b) return false;
  const RemovalGuard guard(a->dir(), a->name());
  if (!guard.Acquired()) return false;
  return ::linkat(a->dir(), a->name(), b->dir(), b->name(), 0) == 0;
}

bool PosixFileSystem::Delete(const std::string& path) {
  const auto place = Locate(path);
  struct stat st;
  if (!place || ::fstatat(place->dir(), place->name(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode))
    return false;
  if (!S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0) return false;  // read-only
  const RemovalGuard guard(place->dir(), place->name());
  if (!guard.Acquired()) return false;
  return ::unlinkat(place->dir(), place->name(), 0) == 0;
}

std::optional<FileAttributes> PosixFileSystem::GetAttributes(const std::string& path) {
  const auto place = Locate(path);
  struct stat st;
  if (!place || ::fstatat(place->dir(), place->name(), &st, Anchored() ? AT_SYMLINK_NOFOLLOW : 0) != 0)
    return std::nullopt;
  return FileAttributes{(st.st_mode & S_IWUSR) == 0, S_ISDIR(st.st_mode),
                        !S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode), static_cast<std::uint64_t>(st.st_dev)};
}

namespace {

// Opens the file at `place` to change its mode or owner through the
// descriptor, never through the name: a link there is refused, and so is a
// file with several names, whose other names may lie anywhere (a mode
// changed through one name is every name's).  A regular file of another
// user than the one running is refused to the administrator only when
// `own_only`.
UniqueFd OpenToChangeMode(int dir, const char* name, bool own_only) {
  UniqueFd fd(::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat st;
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
      (own_only && st.st_uid != ::geteuid())) {
    return UniqueFd();
  }
  return fd;
}


}  // namespace

bool PosixFileSystem::SetAttributes(const std::string& path, const FileAttributes& attributes) {
  const auto place = Locate(path);
  if (!place) return false;
  const UniqueFd fd = OpenToChangeMode(place->dir(), place->name(), false);
  struct stat st;
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) return false;
  mode_t mode = st.st_mode & 07777;
  mode = attributes.read_only ? (mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
  return ::fchmod(fd.get(), mode) == 0;
}

bool PosixFileSystem::CopyPermissions(const std::string& from, const std::string& to) {
  const auto a = Locate(from), b = Locate(to);
  struct stat st;
  if (!a || !b || ::fstatat(a->dir(), a->name(), &st, Anchored() ? AT_SYMLINK_NOFOLLOW : 0) != 0 ||
      !S_ISREG(st.st_mode)) {
    return false;
  }
  const UniqueFd fd = OpenToChangeMode(b->dir(), b->name(), true);
  if (fd.get() < 0) return false;
  const mode_t mode = st.st_mode & 07777;
  // Owner first: changing it may clear the set-user and set-group bits, which
  // the mode then puts back.  Only the superuser may give a file away.
  bool ok = true;
  if (::geteuid() == 0) ok = ::fchown(fd.get(), st.st_uid, st.st_gid) == 0;
  return ::fchmod(fd.get(), mode) == 0 && ok;
}

bool PosixFileSystem::SetNewFileMode(const std::string& path) {
  const auto place = Locate(path);
  if (!place) return false;
  const UniqueFd fd = OpenToChangeMode(place->dir(), place->name(), true);
  return fd.get() >= 0 && ::fchmod(fd.get(), new_file_mode_) == 0;
}

bool PosixFileSystem::DeleteRunFile(const std::string& path) {
  const auto place = Locate(path);
  struct stat st;
  if (!place || ::fstatat(place->dir(), place->name(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode))
    return false;
  const RemovalGuard guard(place->dir(), place->name());
  if (!guard.Acquired()) return false;
  return ::unlinkat(place->dir(), place->name(), 0) == 0;
}

std::optional<FileIdentity> PosixFileSystem::IdentityOf(const std::string& path) {
  const auto place = Locate(path);
  struct stat st;
  if (!place || ::fstatat(place->dir(), place->name(), &st, Anchored() ? AT_SYMLINK_NOFOLLOW : 0) != 0)
    return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

bool PosixFileSystem::OpenToOthers(const std::string& folder) {
  const auto place = LocateFolder(folder);
  if (!place) return false;
  const UniqueFd fd(OpenFolderAt(*place, O_PATH));
  struct stat st;
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) return false;
  return st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

namespace {

// The path of `path` below `root` (ending in "/"), with empty and "."
// parts dropped: the key a pinned folder is found by.
std::string BelowRoot(const std::string& root, const std::string& path) {
  std::string below;
  for (std::size_t start = root.size(); start <= path.size();) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    const std::string part = path.substr(start, slash - start);
    if (!part.empty() && part != ".") below += (below.empty() ? "" : "/") + part;
    start = slash + 1;
  }
  return below;
}

}  // namespace

void PosixFileSystem::Pin(const std::string& path, UniqueFd fd) {
  const std::lock_guard<std::mutex> hold(cache_->mutex);
  cache_->pinned.emplace_back(BelowRoot(root_path_, path), std::make_shared<const UniqueFd>(std::move(fd)));
}

bool PosixFileSystem::MakePrivateFolder(const std::string& path) {
  if (!Anchored() || root_fd_ < 0 || path.compare(0, root_path_.size(), root_path_) != 0) return false;
  const auto place = Locate(path);
  if (!place || std::string_view(place->name()) == "." || ::mkdirat(place->dir(), place->name(), 0700) != 0)
    return false;
  UniqueFd fd(::openat(place->dir(), place->name(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  // What is found under the name must be a folder of the user's that nobody
  // else can enter: whatever was swapped in meanwhile, a folder like that
  // holds nothing anyone else put there, and nobody else can put anything.
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0 ||
      st.st_nlink != 2 || ::fchmod(fd.get(), 0700) != 0) {
    return false;
  }
  Pin(path, std::move(fd));
  return true;
}

bool PosixFileSystem::AdoptPrivateFolder(const std::string& path) {
  if (Anchored() && (root_fd_ < 0 || path.compare(0, root_path_.size(), root_path_) != 0)) return false;
  const auto place = Locate(path);
  if (!place || std::string_view(place->name()) == ".") return false;
  UniqueFd fd(::openat(place->dir(), place->name(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || st.st_uid != ::geteuid() ||
      (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return false;
  }
  if (!Anchored()) return true;  // paths are taken as they stand here: nothing to pin
  Pin(path, std::move(fd));
  return true;
}

bool PosixFileSystem::RemovePrivateFolder(const std::string& path) {
  std::shared_ptr<const UniqueFd> pinned;
  if (Anchored()) {
    const std::string key = BelowRoot(root_path_, path);
    const std::lock_guard<std::mutex> hold(cache_->mutex);
    auto& all = cache_->pinned;
    const auto it = std::find_if(all.begin(), all.end(), [&](const auto& entry) { return entry.first == key; });
    if (it != all.end()) {
      pinned = std::move(it->second);
      all.erase(it);
    }
  }
  const auto place = Locate(path);
  struct stat found, made;
  if (!place || ::fstatat(place->dir(), place->name(), &found, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISDIR(found.st_mode) || found.st_uid != ::geteuid()) {
    return false;
  }
  // Under its name still, not a folder someone put there meanwhile.
  if (pinned && (::fstat(pinned->get(), &made) != 0 || made.st_dev != found.st_dev || made.st_ino != found.st_ino))
    return false;
  return ::unlinkat(place->dir(), place->name(), AT_REMOVEDIR) == 0;
}

bool PosixFileSystem::IsPlainPathBeneath(const std::string& root, const std::string& path) {
  const std::string base = WithSlash(root);
  if (path.size() <= base.size() || path.compare(0, base.size(), base) != 0) return false;
  if (Anchored() && base == root_path_) {
    // Only a link is a way out; a missing folder or a file where a folder
    // should be makes the operation itself fail.
    const auto place = Locate(path);
    if (!place) return errno != ELOOP && errno != EXDEV;
    struct stat st;
    if (::fstatat(place->dir(), place->name(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    return !S_ISLNK(st.st_mode);
  }
  UniqueFd dir(::open(base.empty() ? "." : base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return false;
  std::size_t start = base.size();
  for (;;) {
    const std::size_t slash = path.find('/', start);
    const std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part == "..") return false;
    if (slash == std::string::npos) {
      struct stat st;
      if (::fstatat(dir.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
      return !S_ISLNK(st.st_mode);
    }
    if (!part.empty() && part != ".") {
      UniqueFd next(OpenSubfolder(dir.get(), part));
      if (next.get() < 0) return errno != ELOOP;
      dir = std::move(next);
    }
    start = slash + 1;
  }
}

namespace {

class PosixFolderLock final : public FolderLock {
 public:
  explicit PosixFolderLock(UniqueFd fd) : fd_(std::move(fd)) {}

 private:
  UniqueFd fd_;
};

}  // namespace

FolderLockResult PosixFileSystem::LockFolder(const std::string& folder) {
  const auto place = LocateFolder(folder);
  if (!place) return {};
  // A description of its own, so that the lock goes with this object alone.
  UniqueFd fd(OpenFolderAt(*place, O_RDONLY));
  if (fd.get() < 0) return {};
  for (;;) {
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return {std::make_unique<PosixFolderLock>(std::move(fd)), false};
    if (errno == EWOULDBLOCK) return {nullptr, true};
    if (errno != EINTR) return {};
  }
}

namespace {

// Tries the names the temporary-name service would hand out, from a
// time-based number counting on (0 never used), until `take` accepts one
// (returns 1) or gives up (returns -1).  `take` is given the name alone.
std::optional<std::string> FirstTempName(const std::string& folder, const std::string& prefix,
                                         const std::function<int(const std::string&)>& take) {
  const std::string dir = WithSlash(folder);
  const std::string stem = prefix.substr(0, 3);
  const auto ticks = std::chrono::steady_clock::now().time_since_epoch();
  unsigned start = static_cast<unsigned>(std::chrono::duration_cast<std::chrono::microseconds>(ticks).count());
  for (unsigned i = 0; i < 0x10000; ++i) {
    const unsigned number = (start + i) & 0xFFFF;
    if (number == 0) continue;
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", number);
    const std::string name = stem + hex + ".TMP";
    const int taken = take(name);
    if (taken > 0) return dir + name;
    if (taken < 0) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> PosixFileSystem::MakeTempFile(const std::string& folder, const std::string& prefix) {
  const auto place = LocateFolder(folder);
  if (!place) return std::nullopt;
  const UniqueFd dir(OpenFolderAt(*place, O_PATH));
  if (dir.get() < 0) return std::nullopt;
  return FirstTempName(folder, prefix, [&dir](const std::string& name) {
    UniqueFd fd(::openat(dir.get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() >= 0) return 1;
    return errno == EEXIST ? 0 : -1;  // no rights: counting on will not help
  });
}

std::optional<std::string> PosixFileSystem::FreeTempName(const std::string& folder, const std::string& prefix) {
  const auto place = LocateFolder(folder);
  if (!place) return std::nullopt;
  const UniqueFd dir(OpenFolderAt(*place, O_PATH));
  if (dir.get() < 0) return std::nullopt;
  return FirstTempName(folder, prefix, [&dir](const std::string& name) {
    struct stat st;
    if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return 0;
    return errno == ENOENT ? 1 : -1;
  });
}

std::vector<std::string> PosixFileSystem::FindFiles(const std::string& folder, const std::string& mask) {
  std::vector<std::string> names;
  const auto place = LocateFolder(folder);
  if (!place) return names;
  UniqueFd fd(OpenFolderAt(*place, O_RDONLY));
  if (fd.get() < 0) return names;
  DIR* d = ::fdopendir(fd.get());
  if (d == nullptr) return names;
  fd.release();  // the stream owns it now
  struct Closer {
    DIR* d;
    ~Closer() { ::closedir(d); }
  } closer{d};
  const int follow = Anchored() ? AT_SYMLINK_NOFOLLOW : 0;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name.empty() || name == "." || name == "..") continue;
    if (!MatchesMask(name, mask)) continue;
    bool is_dir = e->d_type == DT_DIR;
    struct stat st;
    if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK)
      is_dir = ::fstatat(::dirfd(d), name.c_str(), &st, follow) == 0 && S_ISDIR(st.st_mode);
    if (!is_dir) names.push_back(name);
  }
  return names;
}

std::string PosixFileSystem::CurrentFolder() {
  std::string buffer(PATH_MAX, '\0');
  if (::getcwd(buffer.data(), buffer.size()) == nullptr) return {};
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  return buffer;
}

bool PosixFileSystem::SetCurrentFolder(const std::string& path) { return ::chdir(path.c_str()) == 0; }

void PosixFileSystem::SyncFolder(const std::string& folder) {
  const auto place = LocateFolder(folder);
  if (!place) return;
  UniqueFd fd(OpenFolderAt(*place, O_RDONLY));
  if (fd.get() >= 0) ::fsync(fd.get());
}

bool PosixFileSystem::SyncFileSystem(const std::string& folder) {
  const auto place = LocateFolder(folder);
  if (!place) return false;
  UniqueFd fd(OpenFolderAt(*place, O_RDONLY));
  return fd.get() >= 0 && ::syncfs(fd.get()) == 0;
}

std::optional<DiskSpace> PosixFileSystem::FreeSpace(const std::string& folder) {
  const auto place = LocateFolder(folder);
  if (!place) return std::nullopt;
  UniqueFd fd(OpenFolderAt(*place, O_RDONLY));
  struct statvfs st;
  if (fd.get() < 0 || ::fstatvfs(fd.get(), &st) != 0) return std::nullopt;
  // f_bavail: the blocks an unprivileged user may fill; the administrator's
  // reserve is left out, so a run by root is judged on the safe side.
  return DiskSpace{static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize, static_cast<std::uint64_t>(st.f_frsize)};
}

std::unique_ptr<FileStream> PosixFileSystem::CreateNew(const std::string& path) {
  const auto place = Locate(path);
  if (!place) throw EFCreateError(path, SystemReason(errno));
  // O_EXCL with O_NOFOLLOW: an existing name, a link among them, is never
  // opened, so nothing that was planted there can be written through.
  UniqueFd fd(::openat(place->dir(), place->name(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
  if (fd.get() < 0) throw EFCreateError(path, SystemReason(errno));
  if (!LockExclusive(fd.get())) {
    // Someone opened the name in the moment since it was made: it is still
    // the call's own new file, and goes.
    ::unlinkat(place->dir(), place->name(), 0);
    throw EFCreateError(path, std::string(msg::kInUseElsewhere));
  }
  return std::make_unique<PosixFileStream>(std::move(fd), path);
}

// O_TMPFILE makes a file that never has a name, so no other process can
// open it by one; where the file system lacks it, a name made by mkstemp
// (mode 0600) is removed at once.
std::unique_ptr<FileStream> CreateScratchFile() {
  const char* env = std::getenv("TMPDIR");
  const std::string folder = env != nullptr && *env != '\0' ? env : "/tmp";
  UniqueFd fd(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (fd.get() < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    std::string name = folder + "/rivelo-XXXXXX";
    fd.reset(::mkostemp(name.data(), O_CLOEXEC));
    if (fd.get() >= 0) ::unlink(name.c_str());
  }
  if (fd.get() < 0) throw EFCreateError(folder, SystemReason(errno));
  return std::make_unique<PosixFileStream>(std::move(fd), folder);
}

}  // namespace rivelo
