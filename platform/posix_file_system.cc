#include "platform/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <algorithm>
#include <ctime>
#include <functional>
#include <utility>

#include "platform/errors.h"

namespace rivelo {
namespace {

// Owns one descriptor; closes it on every way out.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// Files at least this large are mapped for PeekContiguous; below it the
// mapping costs more than it saves.  The window bounds the address space a
// large file takes at once.
constexpr std::int64_t kMapThreshold = 1 << 20;
constexpr std::int64_t kMapWindow = 8 << 20;

class PosixFileStream final : public FileStream {
 public:
  PosixFileStream(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
  ~PosixFileStream() override { Unmap(); }

  // Maps a window of the file read-only and shows it from the position.  The
  // file is held without sharing, so nobody who keeps to that convention
  // changes its size under the mapping.
  std::span<const std::uint8_t> PeekContiguous() override {
    const std::int64_t size = Size();
    if (size < kMapThreshold || position_ >= size) return {};
    if (map_ == nullptr || position_ < map_offset_ || position_ >= map_offset_ + map_length_ ||
        map_offset_ + map_length_ > size) {
      Unmap();
      const std::int64_t offset = position_ & ~(kMapWindow - 1);  // page aligned
      const std::int64_t length = std::min(kMapWindow, size - offset);
      void* p = ::mmap(nullptr, static_cast<std::size_t>(length), PROT_READ, MAP_SHARED | MAP_POPULATE, fd_.get(),
                       offset);
      if (p == MAP_FAILED) return {};
      map_ = static_cast<const std::uint8_t*>(p);
      map_offset_ = offset;
      map_length_ = length;
    }
    const std::int64_t at = position_ - map_offset_;
    return {map_ + at, static_cast<std::size_t>(map_length_ - at)};
  }

  std::size_t ReadUpTo(void* buffer, std::size_t count) override {
    for (;;) {
      const ssize_t n = ::pread(fd_.get(), buffer, count, position_);
      if (n >= 0) {
        position_ += n;
        return static_cast<std::size_t>(n);
      }
      if (errno != EINTR) throw EReadError();
    }
  }

  void Write(const void* buffer, std::size_t count) override {
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    while (count > 0) {
      const ssize_t n = ::pwrite(fd_.get(), p, count, position_);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw EWriteError();
      position_ += n;
      p += n;
      count -= static_cast<std::size_t>(n);
    }
  }

  void Seek(std::int64_t position) override {
    if (position < 0) throw EReadError();
    position_ = position;
  }
  std::int64_t Position() const override { return position_; }
  std::int64_t Size() const override {
    struct stat st;
    if (::fstat(fd_.get(), &st) != 0) throw EReadError();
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
    if (::fsync(fd_.get()) != 0) throw EWriteError();
  }

  const std::string& Path() const override { return path_; }

 private:
  void Unmap() {
    if (map_ != nullptr) ::munmap(const_cast<std::uint8_t*>(map_), static_cast<std::size_t>(map_length_));
    map_ = nullptr;
  }

  UniqueFd fd_;
  const std::uint8_t* map_ = nullptr;
  std::int64_t map_offset_ = 0;
  std::int64_t map_length_ = 0;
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
  explicit RemovalGuard(const std::string& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)) {}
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

FileSystem& FileSystem::Default() {
  static PosixFileSystem system;
  return system;
}

bool PosixFileSystem::FileExists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool PosixFileSystem::DirectoryExists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

// Opens an existing regular file without sharing.  The open does not block,
// so that a pipe without a writer is refused at once instead of waiting for
// one; only regular files are taken.  Raises EFOpenError with the reason.
UniqueFd OpenExistingFile(const std::string& path, int access) {
  UniqueFd fd(::open(path.c_str(), access | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) throw EFOpenError(path, SystemReason(errno));
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) throw EFOpenError(path, SystemReason(errno));
  if (S_ISDIR(st.st_mode)) throw EFOpenError(path, SystemReason(EISDIR));
  if (!S_ISREG(st.st_mode)) throw EFOpenError(path, "not a regular file");
  if (!LockExclusive(fd.get())) throw EFOpenError(path, "in use by another process");
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) throw EFOpenError(path, SystemReason(errno));
  return fd;
}

}  // namespace

std::unique_ptr<FileStream> PosixFileSystem::OpenRead(const std::string& path) {
  return std::make_unique<PosixFileStream>(OpenExistingFile(path, O_RDONLY), path);
}

std::unique_ptr<FileStream> PosixFileSystem::OpenWrite(const std::string& path) {
  return std::make_unique<PosixFileStream>(OpenExistingFile(path, O_RDWR | O_NOFOLLOW), path);
}

std::unique_ptr<FileStream> PosixFileSystem::Create(const std::string& path) {
  // Lock before truncating: a file held by another opener must not lose its
  // content to a create that then fails.
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666));
  if (fd.get() < 0) throw EFCreateError(path, SystemReason(errno));
  if (!LockExclusive(fd.get())) throw EFCreateError(path, "in use by another process");
  if (::ftruncate(fd.get(), 0) != 0) throw EFCreateError(path, SystemReason(errno));
  return std::make_unique<PosixFileStream>(std::move(fd), path);
}

bool PosixFileSystem::Rename(const std::string& from, const std::string& to) {
  if (from.empty() || to.empty()) return false;
  const RemovalGuard guard(from);
  if (!guard.Acquired()) return false;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // No RENAME_NOREPLACE here: link refuses an existing name, which gives the
  // same never-replace guarantee.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  if (::unlink(from.c_str()) != 0) {
    ::unlink(to.c_str());
    return false;
  }
  return true;
}

bool PosixFileSystem::Replace(const std::string& from, const std::string& to) {
  if (from.empty() || to.empty()) return false;
  struct stat a, b;
  if (::lstat(from.c_str(), &a) != 0 || S_ISDIR(a.st_mode)) return false;
  if (::lstat(to.c_str(), &b) == 0) {
    if (S_ISDIR(b.st_mode)) return false;
    // rename(2) does nothing at all when both names are links to one file.
    if (a.st_dev == b.st_dev && a.st_ino == b.st_ino) return ::unlink(from.c_str()) == 0;
  }
  const RemovalGuard from_guard(from), to_guard(to);
  if (!from_guard.Acquired() || !to_guard.Acquired()) return false;
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool PosixFileSystem::Link(const std::string& from, const std::string& to) {
  if (from.empty() || to.empty()) return false;
  const RemovalGuard guard(from);
  if (!guard.Acquired()) return false;
  return ::link(from.c_str(), to.c_str()) == 0;
}

bool PosixFileSystem::Delete(const std::string& path) {
  struct stat st;
  if (path.empty() || ::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  if (!S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0) return false;  // read-only
  const RemovalGuard guard(path);
  if (!guard.Acquired()) return false;
  return ::unlink(path.c_str()) == 0;
}

std::optional<FileAttributes> PosixFileSystem::GetAttributes(const std::string& path) {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileAttributes{(st.st_mode & S_IWUSR) == 0, S_ISDIR(st.st_mode),
                        !S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode), static_cast<std::uint64_t>(st.st_dev)};
}

bool PosixFileSystem::SetAttributes(const std::string& path, const FileAttributes& attributes) {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
  mode_t mode = st.st_mode & 07777;
  mode = attributes.read_only ? (mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
  return ::chmod(path.c_str(), mode) == 0;
}

bool PosixFileSystem::CopyPermissions(const std::string& from, const std::string& to) {
  struct stat st;
  if (::stat(from.c_str(), &st) != 0) return false;
  UniqueFd fd(::open(to.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return false;
  // Owner first: changing it may clear the set-user and set-group bits, which
  // the mode then puts back.  Only the superuser may give a file away.
  bool ok = true;
  if (::geteuid() == 0) ok = ::fchown(fd.get(), st.st_uid, st.st_gid) == 0;
  return ::fchmod(fd.get(), st.st_mode & 07777) == 0 && ok;
}

bool PosixFileSystem::IsPlainPathBeneath(const std::string& root, const std::string& path) {
  const std::string base = WithSlash(root);
  if (path.size() <= base.size() || path.compare(0, base.size(), base) != 0) return false;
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
      UniqueFd next(::openat(dir.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (next.get() < 0) {
        // Only a link is a way out; a missing folder or a file where a folder
        // should be makes the operation itself fail.
        struct stat st;
        return ::fstatat(dir.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode);
      }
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
  UniqueFd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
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
// (returns 1) or gives up (returns -1).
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
    const std::string path = dir + stem + hex + ".TMP";
    const int taken = take(path);
    if (taken > 0) return path;
    if (taken < 0) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> PosixFileSystem::MakeTempFile(const std::string& folder, const std::string& prefix) {
  return FirstTempName(folder, prefix, [](const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (fd.get() >= 0) return 1;
    return errno == EEXIST ? 0 : -1;  // missing folder, no rights: counting on will not help
  });
}

std::optional<std::string> PosixFileSystem::FreeTempName(const std::string& folder, const std::string& prefix) {
  if (!DirectoryExists(folder.empty() ? std::string(".") : folder)) return std::nullopt;
  return FirstTempName(folder, prefix, [](const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) return 0;
    return errno == ENOENT ? 1 : -1;
  });
}

std::vector<std::string> PosixFileSystem::FindFiles(const std::string& folder, const std::string& mask) {
  std::vector<std::string> names;
  const std::string dir = folder.empty() ? std::string(".") : folder;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return names;
  struct Closer {
    DIR* d;
    ~Closer() { ::closedir(d); }
  } closer{d};
  const std::string base = WithSlash(folder);
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name.empty() || name == "." || name == "..") continue;
    if (!MatchesMask(name, mask)) continue;
    bool is_dir = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) is_dir = DirectoryExists(base + name);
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
  UniqueFd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

bool PosixFileSystem::SyncFileSystem(const std::string& folder) {
  UniqueFd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return fd.get() >= 0 && ::syncfs(fd.get()) == 0;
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
