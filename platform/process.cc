#include "platform/process.h"

#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace rivelo {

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

}  // namespace rivelo
