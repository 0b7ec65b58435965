#include "app/program_entry.h"

#include <cstdio>

#include "app/options.h"
#include "engine/run_state.h"
#include "engine/update_run.h"
#include "engine/version.h"
#include "platform/errors.h"
#include "platform/posix_file_system.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/terminal.h"
#include "series/auto_update.h"
#include "ui/console/console_front_end.h"

namespace rivelo {
namespace {

// The caption under which errors that end the program are reported.
constexpr const char kApplicationTitle[] = "Rivelo";

}  // namespace

int RunProgramEntry(const std::vector<std::string>& command_line) {
  const ProgramOptions options = ParseProgramOptions(command_line);
  if (options.help || options.version) {
    std::fputs(options.help ? UsageText() : VersionText("rivelo").c_str(), stdout);
    return 0;
  }
  const std::vector<std::string>& args = options.args;

  PosixFileSystem fs;
  RunState state = InitialRunState(fs);

  // The console front end serves the command-line mode; it writes to standard
  // error and draws progress only when that is a terminal.
  ConsoleResultWindow result(stderr);
  const bool on_terminal = IsTerminal(stderr);
  ConsoleProgressWindow progress(stderr, on_terminal);
  ConsoleShell shell(stderr, on_terminal);

  HiveRegistry registry;
  PosixProcessLauncher launcher;
  UpdateRun run(state, fs, progress, result, shell);
  CommandLineSeries series(state, fs, registry, launcher, run, progress, result, shell);

  try {
    if (!series.RunAutoUpdate(args)) {
      std::fputs(UsageText(), stderr);
      return 2;
    }
  } catch (const Error& e) {
    shell.ShowError(kApplicationTitle, e.Message());
  } catch (const std::exception& e) {
    shell.ShowError(kApplicationTitle, e.what());
  }
  return options.exit_status ? ExitStatusOf(series.Outcome()) : 0;
}

}  // namespace rivelo
