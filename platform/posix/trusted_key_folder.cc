#include "platform/trusted_key_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/errors.h"
#include "platform/messages.h"

namespace rivelo {
namespace {

// A key file is a few lines; anything longer is not one.
constexpr std::size_t kMaxKeyFile = 4096;

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Empty when `st` may be trusted; otherwise why not.
std::string Untrusted(const struct stat& st, std::uint32_t owner) {
  if (st.st_uid != owner) return std::string(owner == 0 ? msg::kNotOwnedByRoot : msg::kNotOwnedByOwner);
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return std::string(msg::kWritableByOthers);
  return {};
}

}  // namespace

std::string SystemTrustedKeyFolder() { return "/etc/rivelo/trusted-keys/"; }

TrustedKeyFolder ReadTrustedKeyFolder(const std::string& folder, std::uint32_t owner) {
  TrustedKeyFolder result;
  const Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.get() < 0) {
    if (errno != ENOENT) result.ignored.push_back(folder + ": " + SystemReason(errno));
    return result;
  }
  struct stat st;
  if (::fstat(dir.get(), &st) != 0) {
    result.ignored.push_back(folder + ": " + SystemReason(errno));
    return result;
  }
  if (const std::string why = Untrusted(st, owner); !why.empty()) {
    result.ignored.push_back(folder + ": " + why);
    return result;
  }
  std::vector<std::string> names;
  if (DIR* d = ::fdopendir(::dup(dir.get()))) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() > 4 && name.ends_with(".pub")) names.push_back(name);
    }
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    const std::string path = folder + name;
    const Fd fd(::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat fst;
    if (fd.get() < 0 || ::fstat(fd.get(), &fst) != 0) {
      result.ignored.push_back(path + ": " + SystemReason(errno));
      continue;
    }
    std::string why = S_ISREG(fst.st_mode) ? Untrusted(fst, owner) : std::string(msg::kNotRegularFile);
    if (!why.empty()) {
      result.ignored.push_back(path + ": " + why);
      continue;
    }
    std::string text(kMaxKeyFile + 1, '\0');
    std::size_t got = 0;
    for (;;) {
      const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
      if (got == text.size()) break;
    }
    text.resize(got);
    result.keys.push_back({path, std::move(text)});
  }
  return result;
}

}  // namespace rivelo
