// rivelo-desktop: rivelo with its desktop windows.  rivelo hands a run over
// to it when the windows are chosen; started directly it behaves the same.
// The windows are Qt's on Linux and the system's own on Windows, where this
// is a program of the window subsystem (no console of its own).
#include <memory>
#include <string>
#include <vector>

#include "app/program_entry.h"
#include "platform/errors.h"
#ifdef _WIN32
#include "ui/win32/win32_front_end.h"
using DesktopFrontEnd = rivelo::Win32FrontEnd;
#else
#include "ui/qt/qt_front_end.h"
using DesktopFrontEnd = rivelo::QtFrontEnd;
#endif

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // A damaged code table in a payload ends the program with status 1 and
  // nothing else: no message, no log file.
  return rivelo::RunWithCodeTableGuard([&] {
    return rivelo::RunProgramEntry(args, [] { return std::make_unique<DesktopFrontEnd>(); });
  });
}
