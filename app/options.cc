#include "app/options.h"

namespace rivelo {

ProgramOptions ParseProgramOptions(const std::vector<std::string>& command_line) {
  ProgramOptions options;
  std::size_t i = 0;
  for (; i < command_line.size(); ++i) {
    const std::string& arg = command_line[i];
    if (arg == "--help") {
      options.help = true;
      return options;
    }
    if (arg == "--version") {
      options.version = true;
      return options;
    }
    if (arg == "--exit-status") {
      options.exit_status = true;
      continue;
    }
    if (arg == "--choose") {
      if (i + 1 == command_line.size()) {
        options.usage_error = "rivelo: option --choose needs an update file; see rivelo --help";
        return options;
      }
      options.choose = command_line[++i];
      continue;
    }
    if (arg == "--") {
      ++i;
    } else if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
      options.usage_error = "rivelo: unknown option " + arg +
                            "; see rivelo --help (a path that starts with -- goes after --)";
      return options;
    }
    break;
  }
  options.args.assign(command_line.begin() + static_cast<std::ptrdiff_t>(i), command_line.end());
  return options;
}

int ExitStatusOf(SeriesOutcome outcome) {
  switch (outcome) {
    case SeriesOutcome::kApplied: return 0;
    case SeriesOutcome::kFailed: return 3;
    case SeriesOutcome::kRefused: return 4;
    case SeriesOutcome::kUpToDate: return 5;
  }
  return 3;
}

const char* UsageText() {
  return "Usage:\n"
         "  rivelo [--exit-status] [--] UPDFILE TARGETDIR [PROGRAM]\n"
         "      apply one update file to TARGETDIR, then start PROGRAM\n"
         "  rivelo [--exit-status] [--] 'DIR/NAME???.upd' TARGETDIR 'KEY\\PATH\\VALUE' [PROGRAM]\n"
         "      apply the next files of a numbered series (NAME001.upd, NAME002.upd, ...); the number of the\n"
         "      last applied file is kept in the registry value KEY\\PATH\\VALUE below HKEY_LOCAL_MACHINE\n"
         "  rivelo --help | --version\n"
         "\n"
         "After each update file, NAME.log (or NAME.err after a failure) is written into TARGETDIR.\n"
         "The registry hives are kept in $RIVELO_REGISTRY when it is set, else in /var/lib/rivelo.\n"
         "\n"
         "Options are read only in front of the arguments and only as spelled here:\n"
         "  --help         show this text\n"
         "  --version      show the version and the update-file format it reads\n"
         "  --exit-status  let the exit status tell the outcome (without it, it is 0 whatever happened)\n"
         "  --             end of options: the next argument is a path even if it starts with --\n"
         "\n"
         "Exit status: 0 (with --exit-status: every update file applied), 1 an update file's payload has a\n"
         "damaged code table, 2 too few arguments; with --exit-status also 3 an update file failed (see its\n"
         ".err file), 4 the arguments were refused and nothing was applied.\n"
         "\n"
         "Window mode (no argument or one) needs the desktop front end, which this build does not include;\n"
         "use the command-line mode above.\n";
}

}  // namespace rivelo
