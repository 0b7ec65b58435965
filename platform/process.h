// Starting a program and not waiting for it.
#pragma once

#include <string>
#include <vector>

namespace rivelo {

class ProcessLauncher {
 public:
  virtual ~ProcessLauncher() = default;
  // posix_spawn, or CreateProcessA on Windows.
  static ProcessLauncher& Default();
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

// What the name of a program file ends in: "" here, ".exe" on Windows.
#ifdef _WIN32
inline constexpr const char kProgramSuffix[] = ".exe";
#else
inline constexpr const char kProgramSuffix[] = "";
#endif

// The folder that holds the running program, ending in "/"; empty when the
// system cannot tell.
std::string ExecutableFolder();

// Replaces this process with the program at `path`, given `args` as its
// argv (argv[0] included), the same environment, descriptors and folder.
// Returns only when that failed, with the system's reason.
std::string ReplaceProcess(const std::string& path, const std::vector<std::string>& args);

}  // namespace rivelo
