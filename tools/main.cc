// rivelo-tool: the helper commands around update files.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/version.h"
#include "platform/errors.h"
#include "platform/messages.h"
#include "tools/command_line.h"
#include "tools/commands.h"

namespace rivelo::tool {
namespace {

struct Command {
  const char* name;
  int (*run)(const Args&);
  std::size_t min_args;
  std::size_t max_args;  // 0: no limit
  const char* flags;     // the options it takes, blank-separated; nullptr: it reads its own
  std::string_view usage;
};

// The name must match exactly, and the general usage lists the commands in this order. With flags
// "" a word such as "--x" is an ordinary argument; with nullptr and the counts 0, 0 any number of
// arguments reaches the command, which checks them itself.
constexpr Command kCommands[] = {
    {"fingerprint", FingerprintCommand, 1, 0, "", msg::kToolUsageFingerprint},
    {"info", InfoCommand, 1, 1, "--json --trusted-key=", msg::kToolUsageInfo},
    {"keygen", KeygenCommand, 2, 2, "--no-password", msg::kToolUsageKeygen},
    {"make", MakeCommand, 0, 0, nullptr, msg::kToolUsageMake},
    {"sign", SignCommand, 0, 0, nullptr, msg::kToolUsageSign},
    {"verify", VerifyCommand, 2, 3, "--json --series --trusted-key=", msg::kToolUsageVerify},
    {"unpack", UnpackCommand, 2, 2, "", msg::kToolUsageUnpack},
};

// The general usage, or with `only` that command's own: its synopsis and
// what it does, without the list of the other commands.
int Usage(FILE* out, int status, const Command* only = nullptr) {
  if (only != nullptr) {
    // The usage is shown without its first two characters, so each usage text must have at least
    // two: substr throws when it starts past the end.
    Show(out, msg::kToolUsageOfOne, {only->usage.substr(2), msg::kToolExitStatus});
    return status;
  }
  Show(out, msg::kToolUsageHead);
  for (const auto& command : kCommands) Show(out, command.usage);
  Show(out, msg::kToolUsageTail);
  Show(out, msg::kToolExitStatus);
  return status;
}

}  // namespace

// Commands call this too, for faults they find in their own arguments. A name that is not in the
// table gets the general usage.
int UsageError(const std::string& command, const std::string& problem) {
  Show(stderr, msg::kToolUsageError, {command.c_str(), problem.c_str()});
  for (const auto& c : kCommands) {
    if (command == c.name) return Usage(stderr, 2, &c);
  }
  return Usage(stderr, 2);
}

int Main(int argc, char** argv) {
  // A missing command is an error, with the usage on standard error and status 2; help that was
  // asked for goes to standard output with status 0.
  if (argc < 2) return Usage(stderr, 2);
  const std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") return Usage(stdout, 0);
  if (name == "--version") {
    std::fputs(VersionText("rivelo-tool").c_str(), stdout);
    return 0;
  }
  // At least two arguments are certain here, so the range is valid, and empty when only the
  // command was given.
  const Args args(argv + 2, argv + argc);
  for (const auto& command : kCommands) {
    if (name != command.name) continue;
    const ArgumentCheck check = CheckArguments({command.flags, command.min_args, command.max_args}, args);
    switch (check.outcome) {
      // Leaves only the switch, on to the call below; the other outcomes return without running
      // the command.
      case ArgumentCheck::Outcome::kRun: break;
      case ArgumentCheck::Outcome::kHelp: return Usage(stdout, 0, &command);
      case ArgumentCheck::Outcome::kNeedsValue:
        return UsageError(name, FormatMessage(msg::kToolNeedsValue, {check.word}));
      case ArgumentCheck::Outcome::kUnknownOption:
        return UsageError(name, FormatMessage(msg::kToolUnknownOption, {check.word}));
      case ArgumentCheck::Outcome::kWrongCount: return UsageError(name, std::string(msg::kToolWrongArgumentCount));
    }
    return command.run(args);
  }
  // Reached only when no table entry has this name, as a match returns from inside the loop.
  Show(stderr, msg::kToolUnknownCommand, {name.c_str()});
  return Usage(stderr, 2);
}

}  // namespace rivelo::tool

int main(int argc, char** argv) {
  return rivelo::RunWithCodeTableGuard([&] { return rivelo::tool::Main(argc, argv); });
}
