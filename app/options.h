// The options of `rivelo`.  Every argument of the command-line mode is a
// path, so options are taken only from the front of the command line and only
// in these exact spellings; anything else, "-h" or "--Help" included, keeps
// its meaning as a path:
//
//   --help         usage on standard output, exit status 0
//   --version      program name, version, update-file format; exit status 0
//   --exit-status  the exit status tells the outcome (see ExitStatusOf)
//   --trusted-key FILE
//                  apply only update files signed with this minisign public
//                  key (may be given more than once: any of the keys)
//   --             ends the options: the next argument is a path even if it
//                  looks like one of the above
#pragma once

#include <string>
#include <vector>

#include "series/auto_update.h"

namespace rivelo {

struct ProgramOptions {
  bool help = false;
  bool version = false;
  bool exit_status = false;
  std::vector<std::string> trusted_keys;  // key files, in the order given
  std::string error;                      // wrong options: what is wrong
  std::vector<std::string> args;          // the arguments after the options
};

// Takes the options from the front of `command_line` (the arguments after the
// program name).  --help and --version end the reading: what follows them is
// not looked at.
ProgramOptions ParseProgramOptions(const std::vector<std::string>& command_line);

// The exit status of a command-line run with --exit-status:
//   0  every update file applied without a failure
//   3  an update file failed or was not applied (its .err file tells why), or
//      the run stopped on an error after it had begun
//   4  the arguments were refused (or no file matched): nothing was applied
// A damaged code table (1) and too few arguments (2) keep their statuses.
int ExitStatusOf(SeriesOutcome outcome);

// The usage text: how to call the program, its options and exit statuses.
const char* UsageText();

}  // namespace rivelo
