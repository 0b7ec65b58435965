#include "app/program_entry.h"

#include <unistd.h>

#include <cstdio>

#include "engine/run_state.h"
#include "engine/update_run.h"
#include "platform/errors.h"
#include "platform/posix_file_system.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "series/auto_update.h"
#include "ui/console/console_front_end.h"

namespace rivelo {
namespace {

constexpr const char kUsage[] =
    "Usage:\n"
    "  rivelo UPDFILE TARGETDIR [PROGRAM]\n"
    "      apply one update file to TARGETDIR, then start PROGRAM\n"
    "  rivelo 'DIR/NAME???.upd' TARGETDIR 'KEY\\PATH\\VALUE' [PROGRAM]\n"
    "      apply the next files of a numbered series (NAME001.upd, NAME002.upd, ...); the number of the\n"
    "      last applied file is kept in the registry value KEY\\PATH\\VALUE below HKEY_LOCAL_MACHINE\n"
    "\n"
    "After each update file, NAME.log (or NAME.err after a failure) is written into TARGETDIR.\n"
    "The registry hives are kept in $RIVELO_REGISTRY when it is set, else in /var/lib/rivelo.\n"
    "\n"
    "Window mode (no argument or one) needs the desktop front end, which this build does not include;\n"
    "use the command-line mode above.\n";

// The caption under which errors that end the program are reported.
constexpr const char kApplicationTitle[] = "Rivelo";

}  // namespace

int RunProgramEntry(const std::vector<std::string>& args) {
  PosixFileSystem fs;
  RunState state = InitialRunState(fs);

  // The console front end serves the command-line mode; it writes to standard
  // error and draws progress only when that is a terminal.
  ConsoleResultWindow result(stderr);
  ConsoleProgressWindow progress(stderr, ::isatty(STDERR_FILENO) == 1);
  ConsoleShell shell(stderr);

  HiveRegistry registry;
  PosixProcessLauncher launcher;
  UpdateRun run(state, fs, progress, result, shell);
  CommandLineSeries series(state, fs, registry, launcher, run, progress, result, shell);

  try {
    if (!series.RunAutoUpdate(args)) {
      std::fputs(kUsage, stderr);
      return 2;
    }
  } catch (const Error& e) {
    shell.ShowError(kApplicationTitle, e.Message());
  } catch (const std::exception& e) {
    shell.ShowError(kApplicationTitle, e.what());
  }
  return 0;
}

}  // namespace rivelo
