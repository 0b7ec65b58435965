#include "platform/posix/hive_registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>
#include <utility>

#include "platform/errors.h"
#include "platform/hive.h"
#include "platform/messages.h"
#include "platform/posix/unique_fd.h"

namespace rivelo {
namespace {

using Clock = std::chrono::steady_clock;

const char* RootName(RegistryRoot root) {
  return root == RegistryRoot::kCurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::string(v) : fallback;
}

// Why a hive could not be read or written: the sentence for the registry
// error.  Thrown inside this file only.
struct HiveFailure {
  std::string reason;
};

[[noreturn]] void FailWriting(const std::string& path, int errnum) {
  throw HiveFailure{FormatMessage(msg::kRegistryCannotWrite, {path, SystemReason(errnum)})};
}


// A folder path as given, without the final slashes that would make the
// system follow a link in its last component.
std::string WithoutFinalSlash(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// Creates `folder` and its parents; 0, or why not.
int MakeFolders(const std::string& folder) {
  for (std::size_t at = 1; at <= folder.size(); ++at) {
    if (at == folder.size() || folder[at] == '/') {
      const std::string part = folder.substr(0, at);
      if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return errno;
    }
  }
  return 0;
}

// The registry folder, opened once and checked on its descriptor: a folder,
// not a symbolic link, of root or of the user running, that neither its
// group nor others can write to.  Inside such a folder nobody else can add,
// remove or swap a name, so what the run finds there was put there by root
// or by the user running.  (Its parents are not looked at: the folder's path
// is the administrator's choice.)  Nothing when the folder does not exist
// and `missing_is_empty`.
std::optional<UniqueFd> OpenHiveFolder(const std::string& given, bool missing_is_empty) {
  const std::string folder = WithoutFinalSlash(given);
  auto refuse = [&](std::string_view why) -> HiveFailure {
    return HiveFailure{FormatMessage(msg::kRegistryFolderRefused, {folder, why})};
  };
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.get() < 0) {
    const int err = errno;
    struct stat st {};
    if (err == ENOENT || (err == ENOTDIR && ::lstat(folder.c_str(), &st) != 0)) {
      if (missing_is_empty) return std::nullopt;
      FailWriting(folder, err);
    }
    if (err == ELOOP || err == ENOTDIR) {
      if (::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) throw refuse(msg::kSymbolicLink);
      if (missing_is_empty) return std::nullopt;  // no hive can be there
      throw refuse(msg::kNotAFolder);
    }
    FailWriting(folder, err);
  }
  struct stat st {};
  if (::fstat(dir.get(), &st) != 0) FailWriting(folder, errno);
  if (st.st_uid != 0 && st.st_uid != ::geteuid()) throw refuse(msg::kOwnedByOtherUser);
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) throw refuse(msg::kWritableByOthers);
  return dir;
}

// The hive file `name` in `dir` (AT_FDCWD with a whole path), or an empty
// hive when there is none or it cannot be read (as when no value was ever
// written).  The file is opened without waiting, so that a pipe put in its
// place cannot hold the run, and taken only if it is a regular file.
Hive LoadHive(int dir, const std::string& name, const std::string& path, RegistryRoot root) {
  UniqueFd fd(::openat(dir, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return Hive();
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Hive();
  if (!S_ISREG(st.st_mode)) {
    throw HiveFailure{FormatMessage(msg::kRegistryFileRefused, {path, msg::kNotRegularFile})};
  }
  std::string text;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return Hive::Parse(text, RootName(root));
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A lock file fit to be waited for: a regular file of the user running with
// one name that nobody else may open (mode 0600 or less).
bool FitLockFile(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1 && (st.st_mode & 077) == 0;
}

// Holds the hive's lock file NAME.reg.lock for the duration of a change.
//
// Only a process that can open the lock file can hold it, so it is created
// with mode 0600 and never opened by anyone but its owner; it stays in the
// folder afterwards, harmless.  A lock file that is not fit (one left with
// mode 0644 by an earlier version, another user's, or one with a second
// name) may be held open by anyone who could open it once: it is never
// waited for.  Its name is removed instead, which changes nothing in the file
// itself, and a fresh one is created.  No run of this version ever holds such
// a file, so this breaks no lock of ours (only one taken at that very moment
// by an earlier version).  A symbolic link or anything but a regular file
// there was put there by root or the user running: it is refused as it is,
// never followed or opened.
//
// The wait is bounded: a lock held longer ends the change with an error
// that says so and what to do.
class HiveLock {
 public:
  HiveLock(int dir, const std::string& name, const std::string& path, std::chrono::milliseconds wait) {
    const auto deadline = Clock::now() + wait;
    auto locked = [&] {
      return HiveFailure{FormatMessage(
          msg::kRegistryLocked,
          {path, std::to_string(std::chrono::duration_cast<std::chrono::seconds>(wait).count())})};
    };
    for (;;) {
      if (Clock::now() > deadline) throw locked();
      struct stat seen {};
      if (::fstatat(dir, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(seen.st_mode)) {
          throw HiveFailure{FormatMessage(msg::kRegistryFileRefused, {path, msg::kSymbolicLink})};
        }
        if (!S_ISREG(seen.st_mode)) {
          throw HiveFailure{FormatMessage(msg::kRegistryFileRefused, {path, msg::kNotRegularFile})};
        }
        if (!FitLockFile(seen)) {
          if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) FailWriting(path, errno);
          continue;
        }
        fd_ = UniqueFd(::openat(dir, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        if (fd_.get() < 0) {
          if (errno == ENOENT || errno == ELOOP) continue;  // changed meanwhile: look again
          FailWriting(path, errno);
        }
      } else if (errno == ENOENT) {
        fd_ = UniqueFd(::openat(dir, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
        if (fd_.get() < 0) {
          if (errno == EEXIST) continue;  // another run made it first
          FailWriting(path, errno);
        }
      } else {
        FailWriting(path, errno);
      }
      struct stat opened {};
      if (::fstat(fd_.get(), &opened) != 0) FailWriting(path, errno);
      if (!FitLockFile(opened)) continue;  // not the file looked at
      while (::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) FailWriting(path, errno);
        if (Clock::now() > deadline) throw locked();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      // Held; but it is the lock only while the name still leads to it.
      struct stat now {};
      if (::fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(now, opened)) return;
    }
  }
  HiveLock(const HiveLock&) = delete;
  HiveLock& operator=(const HiveLock&) = delete;

 private:
  UniqueFd fd_;  // closing it lets go of the lock
};

// Writes `text` as the hive `name` in `dir` through a new file beside it,
// NAME.new, that is flushed and renamed into place.  The new file is always
// one this write created: whatever is found under its name (a leftover, a
// pipe, a link to another file) is removed by name, never opened.  The hive
// keeps the old file's permissions for its group and others (0644 when
// there is none), never more than 0644.
void ReplaceHive(int dir, const std::string& name, const std::string& path, const std::string& text) {
  const std::string temp = name + ".new";
  const std::string temp_path = path + ".new";
  mode_t mode = 0644;
  struct stat old {};
  if (::fstatat(dir, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode)) {
    mode = (old.st_mode & 0644) | 0600;
  }
  if (::unlinkat(dir, temp.c_str(), 0) != 0 && errno != ENOENT) FailWriting(temp_path, errno);
  {
    UniqueFd fd(::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
    if (fd.get() < 0) FailWriting(temp_path, errno);
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        const int err = n < 0 ? errno : ENOSPC;
        ::unlinkat(dir, temp.c_str(), 0);
        FailWriting(temp_path, err);
      }
      done += static_cast<std::size_t>(n);
    }
    if (::fchmod(fd.get(), mode) != 0 || ::fsync(fd.get()) != 0) {
      const int err = errno;
      ::unlinkat(dir, temp.c_str(), 0);
      FailWriting(temp_path, err);
    }
  }
  if (::renameat(dir, temp.c_str(), dir, name.c_str()) != 0) {
    const int err = errno;
    ::unlinkat(dir, temp.c_str(), 0);
    FailWriting(path, err);
  }
  ::fsync(dir);
}

std::string HiveName(RegistryRoot root) { return std::string(RootName(root)) + ".reg"; }

// The hive as it stands.  The machine hive is taken only from a folder
// nobody else can write to (it decides what root applies next); the user
// hive is the user's own, read as it is.
Hive ReadHive(const std::string& folder, const std::string& path, RegistryRoot root) {
  if (root == RegistryRoot::kCurrentUser) return LoadHive(AT_FDCWD, path, path, root);
  const std::optional<UniqueFd> dir = OpenHiveFolder(folder, /*missing_is_empty=*/true);
  return dir ? LoadHive(dir->get(), HiveName(root), path, root) : Hive();
}

template <typename Change>
void ModifyHive(const std::string& folder, const std::string& path, RegistryRoot root,
                std::chrono::milliseconds lock_wait, Change change) {
  if (const int err = MakeFolders(WithoutFinalSlash(folder)); err != 0) FailWriting(path, err);
  const UniqueFd dir = *OpenHiveFolder(folder, /*missing_is_empty=*/false);
  const std::string name = HiveName(root);
  HiveLock lock(dir.get(), name + ".lock", path + ".lock", lock_wait);
  Hive hive = LoadHive(dir.get(), name, path, root);  // the latest state, under the lock
  change(hive);
  ReplaceHive(dir.get(), name, path, hive.Serialize(RootName(root)));
}

}  // namespace

Registry& Registry::Default() {
  static HiveRegistry registry;
  return registry;
}

HiveRegistry::HiveRegistry() {
  const std::string chosen = EnvOr("RIVELO_REGISTRY", "");
  if (!chosen.empty()) {
    user_folder_ = machine_folder_ = chosen;
    return;
  }
  user_folder_ = EnvOr("XDG_CONFIG_HOME", EnvOr("HOME", "") + "/.config") + "/rivelo";
  machine_folder_ = "/var/lib/rivelo";
}

HiveRegistry::HiveRegistry(std::string user_folder, std::string machine_folder, std::chrono::milliseconds lock_wait)
    : user_folder_(std::move(user_folder)), machine_folder_(std::move(machine_folder)), lock_wait_(lock_wait) {}

std::string HiveRegistry::HivePath(RegistryRoot root) const {
  return WithoutFinalSlash(Folder(root)) + "/" + HiveName(root);
}

const std::string& HiveRegistry::Folder(RegistryRoot root) const {
  return root == RegistryRoot::kCurrentUser ? user_folder_ : machine_folder_;
}

bool HiveRegistry::OpenKey(RegistryRoot root, const std::string& key, bool create) {
  const std::string path = HivePath(root);
  try {
    Hive hive = ReadHive(Folder(root), path, root);
    if (hive.FindKey(key) != nullptr) return true;
  } catch (const HiveFailure& failure) {
    throw RegistryError(failure.reason);
  }
  if (!create) return false;
  try {
    ModifyHive(Folder(root), path, root, lock_wait_, [&](Hive& h) { h.AddKey(key); });
    return true;
  } catch (const HiveFailure&) {
    return false;  // a key that cannot be made cannot be opened
  }
}

std::optional<std::string> HiveRegistry::ReadString(RegistryRoot root, const std::string& key,
                                                    const std::string& name) {
  Hive hive;
  try {
    hive = ReadHive(Folder(root), HivePath(root), root);
  } catch (const HiveFailure& failure) {
    throw RegistryError(failure.reason);
  }
  HiveKey* k = hive.FindKey(key);
  if (k == nullptr) return std::nullopt;
  HiveValue* v = Hive::FindValue(*k, name);
  if (v == nullptr) return std::nullopt;
  if (v->type == HiveValue::Type::kOther) throw RegistryError(FormatMessage(msg::kRegistryType, {name}));
  return v->text;
}

void HiveRegistry::WriteString(RegistryRoot root, const std::string& key, const std::string& name,
                               const std::string& value) {
  try {
    ModifyHive(Folder(root), HivePath(root), root, lock_wait_, [&](Hive& h) {
      HiveKey& k = h.AddKey(key);
      if (HiveValue* v = Hive::FindValue(k, name)) {
        v->type = HiveValue::Type::kString;
        v->text = value;
        v->raw.clear();
      } else {
        k.values.push_back(HiveValue{name, HiveValue::Type::kString, value, {}});
      }
    });
  } catch (const HiveFailure& failure) {
    throw RegistryError(FormatMessage(msg::kRegistryWrite, {name}) + "\r\n" + failure.reason);
  }
}

}  // namespace rivelo
