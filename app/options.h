// The options of `rivelo`.  Every argument of the command-line mode is a
// path, so options are taken only from the front of the command line and only
// in these exact spellings; anything else, "-h" or "--Help" included, keeps
// its meaning as a path:
//
//   --help         usage on standard output, exit status 0
//   --version      program name, version, update-file format; exit status 0
//   --exit-status  the exit status tells the outcome (see ExitStatusOf)
//   --quiet        nothing on standard error when there is nothing to do (a
//                  series up to date) or every update file applied; what
//                  failed or was refused is still said
//   --no-progress  no progress line on a terminal
//   --summary      the one-line summary of each update file also when
//                  standard error is not a terminal
//   --allow-unsafe-path
//                  a run by root applies to a target folder whose path
//                  another user can change (platform/path_safety.h), which
//                  it refuses otherwise
//   --accept-applied
//                  a file that a rebuild entry finds already at its new
//                  version (applied by hand) is a harmless skip in every run
//                  of the process, not a failure
//   --check-first  nothing is applied unless every update file the run would
//                  apply passes the check before the run (engine/run_check.h):
//                  otherwise nothing changes, the log (".err") lists every
//                  reason, and the run counts as failed
//   --trusted-key FILE
//                  apply only update files signed with this minisign public
//                  key (may be given more than once: any of the keys)
//   --report FILE  a command-line run writes what it did into FILE, as one
//                  JSON document (series/run_report.h); the last one given
//                  counts
//   --choose FILE  window mode with FILE chosen as the update file; nothing
//                  is applied until the user says so (the menu entry's call)
//   --             ends the options: the next argument is a path even if it
//                  looks like one of the above
//
// Any other leading "--word" is refused as a usage error rather than taken
// as a path, so that a mistyped option cannot run an update; a path that
// starts with "--" goes after "--".  For the same reason an argument spelled
// as one of the options above (an option put after the arguments) is a usage
// error unless "--" came first; another word that starts with "--" there is
// a path, as it always was.
#pragma once

#include <string>
#include <vector>

#include "series/auto_update.h"
#include "ui/console/console_front_end.h"

namespace rivelo {

struct ProgramOptions {
  bool help = false;
  bool version = false;
  bool exit_status = false;
  bool allow_unsafe_path = false;
  bool accept_applied = false;
  ConsoleOptions console;                 // --quiet, --no-progress, --summary
  bool check_first = false;
  std::vector<std::string> trusted_keys;  // key files, in the order given
  std::string choose;                     // --choose: the update file to preselect
  std::string report;                     // --report: where the run's report goes
  std::string usage_error;                // not empty: the one-line reason the call is refused
  std::vector<std::string> args;          // the arguments after the options
};

// Takes the options from the front of `command_line` (the arguments after the
// program name).  --help and --version end the reading: what follows them is
// not looked at.
ProgramOptions ParseProgramOptions(const std::vector<std::string>& command_line);

// The exit status of a command-line run with --exit-status:
//   0  every update file applied without a failure
//   3  an update file failed or was not applied (its .err file tells why), or
//      the run stopped on an error after it had begun (the --report file
//      that cannot be written is one: see RunProgramEntry)
//   4  the arguments were refused (or no file matched): nothing was applied
//   5  a series found nothing newer to apply: the folder is up to date
// A damaged code table (1) and too few arguments (2) keep their statuses.
int ExitStatusOf(SeriesOutcome outcome);

// The usage text: how to call the program, its options and exit statuses.
const char* UsageText();

}  // namespace rivelo
