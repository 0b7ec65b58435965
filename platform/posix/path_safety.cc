#include "platform/path_safety.h"

#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "platform/errors.h"
#include "platform/messages.h"
#include "platform/posix/unique_fd.h"

namespace rivelo {
namespace {

// As many links as the kernel follows in one path lookup.
constexpr int kMaxLinks = 40;


// A folder reached on the walk: held open (O_PATH) so that what is judged
// below it is looked up in this very folder, with its status and its path.
struct Folder {
  UniqueFd fd;
  struct stat st;
  std::string path;
};

bool Trusted(uid_t uid) { return uid == 0 || uid == ::geteuid(); }

std::string UserName(uid_t uid) {
  std::vector<char> buffer(4096);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) return found->pw_name;
  return std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  std::vector<char> buffer(4096);
  struct group entry;
  struct group* found = nullptr;
  if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) return found->gr_name;
  return std::to_string(gid);
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// Why someone other than root and the user running can change the entry
// `path` of `folder`: empty when nobody can.  `st` is the component's own
// status, nullptr when it does not exist.
std::string EntryOpenToOthers(const Folder& folder, const std::string& path, const struct stat* st) {
  const bool other_owner = !Trusted(folder.st.st_uid);
  const bool group_writes = (folder.st.st_mode & S_IWGRP) != 0;
  const bool all_write = (folder.st.st_mode & S_IWOTH) != 0;
  if (!other_owner && !group_writes && !all_write) return {};
  if (st == nullptr) return FormatMessage(msg::kPathMissingInOpenFolder, {path, folder.path});
  if (other_owner) return FormatMessage(msg::kPathFolderOfOtherUser, {folder.path, UserName(folder.st.st_uid), path});
  if ((folder.st.st_mode & S_ISVTX) != 0) {
    if (Trusted(st->st_uid)) return {};
    return FormatMessage(msg::kPathStickyOtherOwner, {path, UserName(st->st_uid), folder.path});
  }
  if (all_write) return FormatMessage(msg::kPathFolderWritableByAll, {folder.path, path});
  return FormatMessage(msg::kPathFolderWritableByGroup, {folder.path, GroupName(folder.st.st_gid), path});
}

PathSafety Unsafe(std::string component, std::string reason) { return {false, std::move(component), std::move(reason)}; }

PathSafety CannotExamine(const std::string& path, int errnum) {
  return Unsafe(path, FormatMessage(msg::kPathCannotExamine, {path, SystemReason(errnum)}));
}

// Pushes the parts of `path` onto `pending` so that the first part is taken
// first (from the back).
void PushParts(const std::string& path, std::vector<std::string>& pending) {
  std::vector<std::string> parts;
  std::size_t begin = 0;
  while (begin <= path.size()) {
    std::size_t end = path.find('/', begin);
    if (end == std::string::npos) end = path.size();
    if (end > begin) parts.push_back(path.substr(begin, end - begin));
    begin = end + 1;
  }
  pending.insert(pending.end(), parts.rbegin(), parts.rend());
}

}  // namespace

bool RunsAsRoot() { return ::geteuid() == 0; }

PathSafety JudgePathSafety(const std::string& path) {
  std::vector<std::string> pending;
  PushParts(path, pending);
  if (path.empty() || path[0] != '/') {
    std::vector<char> cwd(PATH_MAX + 1);
    if (::getcwd(cwd.data(), cwd.size()) == nullptr) return CannotExamine(".", errno);
    PushParts(cwd.data(), pending);
  }

  // The folders from "/" down to where the walk is; ".." goes back one.
  std::vector<Folder> folders;
  {
    Folder root{UniqueFd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)), {}, "/"};
    if (root.fd.get() < 0 || ::fstat(root.fd.get(), &root.st) != 0) return CannotExamine("/", errno);
    if (!Trusted(root.st.st_uid)) {
      return Unsafe("/", FormatMessage(msg::kPathFolderOfOtherUser, {"/", UserName(root.st.st_uid), "any folder"}));
    }
    folders.push_back(std::move(root));
  }

  int links = 0;
  while (!pending.empty()) {
    const std::string name = std::move(pending.back());
    pending.pop_back();
    if (name == ".") continue;
    if (name == "..") {
      if (folders.size() > 1) folders.pop_back();
      continue;
    }
    const Folder& folder = folders.back();
    const std::string component = Join(folder.path, name);
    UniqueFd fd(::openat(folder.fd.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
      if (errno != ENOENT) return CannotExamine(component, errno);
      // Nothing there: the caller finds the folder missing, unless someone
      // else could put one there first.
      if (std::string why = EntryOpenToOthers(folder, component, nullptr); !why.empty()) {
        return Unsafe(component, std::move(why));
      }
      return {};
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return CannotExamine(component, errno);
    if (std::string why = EntryOpenToOthers(folder, component, &st); !why.empty()) {
      return Unsafe(component, std::move(why));
    }
    if (S_ISLNK(st.st_mode)) {
      if (!Trusted(st.st_uid)) {
        return Unsafe(component, FormatMessage(msg::kPathLinkOfOtherUser, {component, UserName(st.st_uid)}));
      }
      if (++links > kMaxLinks) {
        return Unsafe(component, FormatMessage(msg::kPathTooManyLinks, {path, std::to_string(kMaxLinks)}));
      }
      std::string target(PATH_MAX + 1, '\0');
      const ssize_t n = ::readlinkat(fd.get(), "", target.data(), target.size());
      if (n < 0) return CannotExamine(component, errno);
      target.resize(static_cast<std::size_t>(n));
      // An empty link leads nowhere: the caller finds no folder.
      if (target.empty()) return {};
      if (target[0] == '/') folders.resize(1);
      PushParts(target, pending);
      continue;
    }
    // Not a folder: no folder there for the caller to open, and its entry
    // is safe, so nobody else can put one there.
    if (!S_ISDIR(st.st_mode)) return {};
    // A folder: the next component's entry is judged by it, and so is its
    // owner (a folder's owner may change what it holds); the target's own
    // owner is never judged.
    folders.push_back(Folder{std::move(fd), st, component});
  }
  return {};
}

}  // namespace rivelo
