#include "platform/trusted_key_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/errors.h"
#include "platform/messages.h"
#include "platform/posix/unique_fd.h"

namespace rivelo {
namespace {

// A key file is a few lines; anything longer is not one.
constexpr std::size_t kMaxKeyFile = 4096;


struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

// Empty when `st` may be trusted; otherwise why not.  A sticky folder is
// no exception: whoever may add a name there may put a key or a folder of
// their own under a name that is not there yet.
std::string Untrusted(const struct stat& st, std::uint32_t owner) {
  if (st.st_uid != owner) return std::string(owner == 0 ? msg::kNotOwnedByRoot : msg::kNotOwnedByOwner);
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return std::string(msg::kWritableByOthers);
  return {};
}

// Why `name` in the folder `dir` could not be opened (errno set by the
// failed open): a link or something other than a folder is named as such.
std::string WhyNotOpened(int dir, const char* name, int error) {
  struct stat st;
  if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) return std::string(msg::kLinkOrJunction);
    if (error == ENOTDIR) return std::string(msg::kNotAFolder);
  }
  return SystemReason(error);
}

// Opens the folder `name` in `dir` (a folder handle, or -1 for an absolute
// `name`) without following a link, and checks it.  Nothing with `why` empty
// when it is not there.
UniqueFd OpenCheckedFolder(int dir, const std::string& name, std::uint32_t owner, std::string& why) {
  const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  UniqueFd fd(dir < 0 ? ::open(name.c_str(), flags) : ::openat(dir, name.c_str(), flags));
  if (fd.get() < 0) {
    const int error = errno;
    if (error != ENOENT) why = dir < 0 ? SystemReason(error) : WhyNotOpened(dir, name.c_str(), error);
    return UniqueFd();
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) {
    why = SystemReason(errno);
    return UniqueFd();
  }
  why = Untrusted(st, owner);
  if (!why.empty()) return UniqueFd();
  return fd;
}

// The text of the key file `name` in `dir`, or why it cannot be trusted.
std::string ReadKeyFile(int dir, const std::string& name, std::uint32_t owner, std::string& text) {
  const UniqueFd fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) {
    const int error = errno;
    return error == ELOOP ? std::string(msg::kLinkOrJunction) : SystemReason(error);
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return SystemReason(errno);
  if (!S_ISREG(st.st_mode)) return std::string(msg::kNotRegularFile);
  if (std::string why = Untrusted(st, owner); !why.empty()) return why;
  text.assign(kMaxKeyFile + 1, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return SystemReason(errno);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  return {};
}

}  // namespace

std::string SystemTrustedKeyFolder() { return "/etc/rivelo/trusted-keys"; }

TrustedKeyFolder ReadTrustedKeyFolder(const std::string& folder, const KeyFolderRules& rules) {
  TrustedKeyFolder result;
  const std::string top = rules.checked_from.empty() ? std::string("/") : rules.checked_from;
  const auto refuse = [&](const std::string& path, const std::string& why) {
    result.refused.push_back(path + ": " + why);
    return result;
  };
  std::size_t at = top.size();
  if (folder.compare(0, top.size(), top) != 0 || (at < folder.size() && top.back() != '/' && folder[at] != '/')) {
    return refuse(folder, std::string(msg::kNotAFolder));
  }

  // From the top down, each folder opened from its parent's descriptor: a
  // folder on the way that somebody else may change could be swapped for
  // one of theirs between two looks.
  std::string why;
  // A trailing "/" would make the kernel follow a link despite O_NOFOLLOW.
  const std::string top_name = top.size() > 1 && top.back() == '/' ? top.substr(0, top.size() - 1) : top;
  UniqueFd dir = OpenCheckedFolder(-1, top_name, rules.owner, why);
  if (dir.get() < 0) return why.empty() ? result : refuse(top, why);
  std::string path = top;
  while (at < folder.size()) {
    const std::size_t end = std::min(folder.find('/', at), folder.size());
    const std::string name = folder.substr(at, end - at);
    at = end + 1;
    if (name.empty() || name == ".") continue;
    path += (path.back() == '/' ? "" : "/") + name;
    if (name == "..") return refuse(path, std::string(msg::kNotAFolder));
    UniqueFd next = OpenCheckedFolder(dir.get(), name, rules.owner, why);
    if (next.get() < 0) return why.empty() ? result : refuse(path, why);
    dir = std::move(next);
  }

  // The entries, read through the checked folder's own descriptor.
  std::vector<std::string> names;
  {
    const int listed = ::dup(dir.get());
    std::unique_ptr<DIR, DirCloser> entries(listed < 0 ? nullptr : ::fdopendir(listed));
    if (!entries) {
      const int error = errno;
      if (listed >= 0) ::close(listed);
      return refuse(path, SystemReason(error));
    }
    for (;;) {
      errno = 0;
      const dirent* e = ::readdir(entries.get());
      if (e == nullptr) {
        if (errno != 0) return refuse(path, SystemReason(errno));
        break;
      }
      const std::string name = e->d_name;
      if (name.size() > 4 && name.ends_with(".pub")) names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  const std::string prefix = path.back() == '/' ? path : path + "/";
  for (const auto& name : names) {
    std::string text;
    if (const std::string refused = ReadKeyFile(dir.get(), name, rules.owner, text); !refused.empty()) {
      result.refused.push_back(prefix + name + ": " + refused);
      continue;
    }
    result.keys.push_back({prefix + name, std::move(text)});
  }
  return result;
}

}  // namespace rivelo
