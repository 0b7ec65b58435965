#include "platform/process.h"

#include <limits.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>

#include "platform/errors.h"

extern char** environ;

namespace rivelo {

ProcessLauncher& ProcessLauncher::Default() {
  static PosixProcessLauncher launcher;
  return launcher;
}

bool PosixProcessLauncher::Start(const std::string& path) {
  if (path.empty()) return false;
  // The child is not waited for: the updater ends right after starting it,
  // and the system then adopts it.
  std::string arg0 = path;
  char* argv[] = {arg0.data(), nullptr};
  pid_t pid;
  // posix_spawn (not posix_spawnp): the path is taken as it stands.
  return ::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) == 0;
}

std::string ExecutableFolder() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n <= 0 || n == static_cast<ssize_t>(sizeof buffer)) return {};
  std::string path(buffer, static_cast<std::size_t>(n));
  return path.substr(0, path.rfind('/') + 1);
}

std::string ReplaceProcess(const std::string& path, const std::vector<std::string>& args) {
  std::vector<std::string> copies(args);
  std::vector<char*> argv;
  for (auto& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  ::execv(path.c_str(), argv.data());
  return SystemReason(errno);
}

}  // namespace rivelo
