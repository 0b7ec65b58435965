/*
 * Holds the file through a forked child that opens it, reports over a pipe and sleeps until the
 * destructor kills it; on Windows a stream member holds it.
 */
#include "tests/support/held_file.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <stdexcept>

namespace rivelo::testing {

#ifdef _WIN32

FileHeldByAnotherProcess::FileHeldByAnotherProcess(const std::string& path)
    : held_(FileSystem::Default().OpenRead(path)) {}

FileHeldByAnotherProcess::~FileHeldByAnotherProcess() = default;

#else

FileHeldByAnotherProcess::FileHeldByAnotherProcess(const std::string& path) {
  int ready[2];
  if (::pipe(ready) != 0) throw std::runtime_error("pipe failed");
  child_ = ::fork();
  if (child_ == 0) {
    auto held = FileSystem::Default().OpenRead(path);
    const char c = 1;
    (void)!::write(ready[1], &c, 1);
    ::pause();
    // Reached only if a handled signal ends the pause; skips the exit handlers and buffers copied
    // from the parent.
    std::_Exit(0);
  }
  char c = 0;
  const bool held = child_ > 0 && ::read(ready[0], &c, 1) == 1;
  ::close(ready[0]);
  ::close(ready[1]);
  if (!held) throw std::runtime_error("the other process could not hold " + path);
}

FileHeldByAnotherProcess::~FileHeldByAnotherProcess() {
  // kill takes 0 or -1 as a whole set of processes, so only a real child id may pass.
  if (child_ <= 0) return;
  ::kill(child_, SIGKILL);
  ::waitpid(child_, nullptr, 0);
}

#endif

}  // namespace rivelo::testing
