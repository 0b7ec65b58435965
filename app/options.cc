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
    if (arg == "--trusted-key") {
      if (i + 1 == command_line.size()) {
        options.usage_error = "rivelo: option --trusted-key needs a public key file; see rivelo --help";
        return options;
      }
      options.trusted_keys.push_back(command_line[++i]);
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
         "  rivelo [--exit-status] [--trusted-key KEYFILE]... [--] UPDFILE TARGETDIR [PROGRAM]\n"
         "      apply one update file to TARGETDIR, then start PROGRAM\n"
         "  rivelo [--exit-status] [--trusted-key KEYFILE]... [--] 'DIR/NAME???.upd' TARGETDIR 'KEY\\PATH\\VALUE' [PROGRAM]\n"
         "      apply the next files of a numbered series (NAME001.upd, NAME002.upd, ...); the number of the\n"
         "      last applied file is kept in the registry value KEY\\PATH\\VALUE below HKEY_LOCAL_MACHINE\n"
         "  rivelo [--choose UPDFILE]\n"
         "      window mode: the main window, with UPDFILE chosen; nothing is applied until \"Update ausf\xC3\xBChren\"\n"
         "  rivelo UPDFILE\n"
         "      window mode: apply UPDFILE to the current folder at once and show the result\n"
         "  rivelo --help | --version\n"
         "\n"
         "After each update file, NAME.log (or NAME.err after a failure) is written into TARGETDIR.\n"
         "The registry hives are kept in $RIVELO_REGISTRY when it is set, else in /var/lib/rivelo.\n"
         "While a run works, TARGETDIR holds its journal (Rivelo.journal) and a lock: the next run finishes\n"
         "an interrupted one, and a second run on the same folder is refused.\n"
         "\n"
         "Options are read only in front of the arguments and only as spelled here; any other leading\n"
         "--word is refused:\n"
         "  --help          show this text\n"
         "  --version       show the version and the update-file format it reads\n"
         "  --exit-status   let the exit status tell the outcome (without it, it is 0 whatever happened)\n"
         "  --trusted-key KEYFILE\n"
         "                  apply an update file only when NAME.upd.minisig beside it is a valid signature by\n"
         "                  this minisign public key (repeatable: any of the keys); keys in\n"
         "                  /etc/rivelo/trusted-keys/*.pub (owned and writable by root only) count as given\n"
         "  --choose FILE   open the main window with FILE chosen as the update file\n"
         "  --              end of options: the next argument is a path even if it starts with --\n"
         "\n"
         "Exit status: 0 (with --exit-status: every update file applied), 1 an update file's payload has a\n"
         "damaged code table, 2 a usage error, a trusted key that cannot be used or no desktop for window\n"
         "mode; with --exit-status also 3 an update file failed or its signature was refused (see its .err\n"
         "file), 4 the arguments were refused and nothing was applied, 5 a series had nothing newer to apply.\n"
         "\n"
         "Front end: RIVELO_UI=console or RIVELO_UI=qt decides; otherwise a command-line run typed at a\n"
         "terminal uses the console, and window mode and runs without a terminal use the windows when a\n"
         "desktop session (DISPLAY or WAYLAND_DISPLAY) is there.  The windows are in rivelo-desktop\n"
         "(package rivelo-desktop).\n";
}

}  // namespace rivelo
