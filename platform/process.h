// Starting a program and not waiting for it.
#pragma once

#include <string>

namespace rivelo {

class ProcessLauncher {
 public:
  virtual ~ProcessLauncher() = default;
  // Starts exactly the file at `path` (the path is never split at blanks or
  // searched for), with argv[0] = path and no further arguments, the caller's
  // environment and current folder.  Returns whether the process was created.
  virtual bool Start(const std::string& path) = 0;
};

// posix_spawn; every descriptor of ours is opened close-on-exec, so only the
// standard three reach the new program.
class PosixProcessLauncher final : public ProcessLauncher {
 public:
  bool Start(const std::string& path) override;
};

}  // namespace rivelo
