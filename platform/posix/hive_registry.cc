#include "platform/posix/hive_registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/errors.h"
#include "platform/hive.h"
#include "platform/messages.h"

namespace rivelo {
namespace {

const char* RootName(RegistryRoot root) {
  return root == RegistryRoot::kCurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::string(v) : fallback;
}

// Creates `folder` and its parents; true when it exists afterwards.
bool MakeFolders(const std::string& folder) {
  for (std::size_t at = 1; at <= folder.size(); ++at) {
    if (at == folder.size() || folder[at] == '/') {
      const std::string part = folder.substr(0, at);
      if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
  }
  struct stat st;
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

Hive LoadHive(const std::string& path, RegistryRoot root) {
  const auto text = ReadWholeFile(path);
  return text ? Hive::Parse(*text, RootName(root)) : Hive();
}

// Holds the hive's lock file for the duration of a change.
class HiveLock {
 public:
  explicit HiveLock(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        ::close(fd_);
        fd_ = -1;
      }
    }
  }
  ~HiveLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  HiveLock(const HiveLock&) = delete;
  HiveLock& operator=(const HiveLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Writes `text` to `path` through a new file beside it that is flushed and
// renamed into place.
bool ReplaceFile(const std::string& path, const std::string& text) {
  const std::string temp = path + ".new";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  const bool ok = done == text.size() && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  const std::string folder = path.substr(0, path.rfind('/') + 1);
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

template <typename Change>
bool ModifyHive(const std::string& path, RegistryRoot root, Change change) {
  const std::string folder = path.substr(0, path.rfind('/'));
  if (!MakeFolders(folder)) return false;
  HiveLock lock(path + ".lock");
  if (!lock.held()) return false;
  Hive hive = LoadHive(path, root);  // the latest state, under the lock
  change(hive);
  return ReplaceFile(path, hive.Serialize(RootName(root)));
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

HiveRegistry::HiveRegistry(std::string user_folder, std::string machine_folder)
    : user_folder_(std::move(user_folder)), machine_folder_(std::move(machine_folder)) {}

std::string HiveRegistry::HivePath(RegistryRoot root) const {
  const std::string& folder = root == RegistryRoot::kCurrentUser ? user_folder_ : machine_folder_;
  return folder + "/" + RootName(root) + ".reg";
}

bool HiveRegistry::OpenKey(RegistryRoot root, const std::string& key, bool create) {
  const std::string path = HivePath(root);
  Hive hive = LoadHive(path, root);
  if (hive.FindKey(key) != nullptr) return true;
  if (!create) return false;
  return ModifyHive(path, root, [&](Hive& h) { h.AddKey(key); });
}

std::optional<std::string> HiveRegistry::ReadString(RegistryRoot root, const std::string& key,
                                                    const std::string& name) {
  Hive hive = LoadHive(HivePath(root), root);
  HiveKey* k = hive.FindKey(key);
  if (k == nullptr) return std::nullopt;
  HiveValue* v = Hive::FindValue(*k, name);
  if (v == nullptr) return std::nullopt;
  if (v->type == HiveValue::Type::kOther) throw RegistryError(FormatMessage(msg::kRegistryType, {name}));
  return v->text;
}

void HiveRegistry::WriteString(RegistryRoot root, const std::string& key, const std::string& name,
                               const std::string& value) {
  const bool ok = ModifyHive(HivePath(root), root, [&](Hive& h) {
    HiveKey& k = h.AddKey(key);
    if (HiveValue* v = Hive::FindValue(k, name)) {
      v->type = HiveValue::Type::kString;
      v->text = value;
      v->raw.clear();
    } else {
      k.values.push_back(HiveValue{name, HiveValue::Type::kString, value, {}});
    }
  });
  if (!ok) throw RegistryError(FormatMessage(msg::kRegistryWrite, {name}));
}

}  // namespace rivelo
