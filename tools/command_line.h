// How rivelo-tool reads a command's arguments before it runs the command:
// the options the command's table entry names, their values, and the count
// of the other arguments.  Apart from running, so that it can be checked
// on its own.
#pragma once

#include <cstddef>
#include <string>

#include "tools/commands.h"

namespace rivelo::tool {

struct ArgumentRules {
  const char* flags;      // the options taken, blank-separated, "--name=" taking a value; nullptr: it reads its own
  std::size_t min_args;
  std::size_t max_args;   // 0: no limit
};

struct ArgumentCheck {
  enum class Outcome {
    kRun,            // run the command with the arguments as they stand
    kHelp,           // "--help" or "-h" among them: the command's usage
    kNeedsValue,     // `word` takes a value and is the last argument
    kUnknownOption,  // `word` starts with "--" and is no option of the command
    kWrongCount,     // too few or too many other arguments
  };
  Outcome outcome = Outcome::kRun;
  std::string word;
};

// Reads `args` (after the command's name) from the front; the first fault
// found is the outcome.  A command that reads its own options (flags
// nullptr) has only "--help"/"-h" looked for, and every argument counts.
// One with no options (flags "") takes every word as an argument.
ArgumentCheck CheckArguments(const ArgumentRules& rules, const Args& args);

}  // namespace rivelo::tool
