// rivelo-tool: the helper commands around update files.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/errors.h"
#include "tools/commands.h"

namespace rivelo::tool {
namespace {

constexpr const char kUsage[] =
    "Usage: rivelo-tool COMMAND [ARGUMENTS]\n"
    "\n"
    "Commands:\n"
    "  fingerprint FILE...      print \"CRC SIZE PATH\" for each file (CRC-32 in hex, size in bytes)\n"
    "  info UPDFILE             show the header and the entries of an update file, checking its payload CRC\n"
    "  make OLD_DIR NEW_DIR OUT.upd [--all-or-nothing] [--old-label TEXT] [--new-label TEXT] [--no-check] [--fast|--best]\n"
    "                           write an update file that brings OLD_DIR to NEW_DIR, then check it on a copy\n"
    "  verify UPDFILE TARGETDIR a dry run: would each entry apply to TARGETDIR? (changes nothing)\n"
    "  unpack UPDFILE OUT       check an update file and write its decoded payload to OUT (- for standard output)\n"
    "\n"
    "Exit status: 0 on success, 1 when a file could not be read or checked, 2 for wrong arguments.\n";

int Usage(FILE* out, int status) {
  std::fputs(kUsage, out);
  return status;
}

struct Command {
  const char* name;
  int (*run)(const Args&);
  std::size_t min_args;
  std::size_t max_args;  // 0: no limit
};

constexpr Command kCommands[] = {
    {"fingerprint", FingerprintCommand, 1, 0},
    {"info", InfoCommand, 1, 1},
    {"unpack", UnpackCommand, 2, 2},
    {"make", MakeCommand, 3, 0},
    {"verify", VerifyCommand, 2, 2},
};

}  // namespace

std::string ForTerminal(const std::string& message) {
  std::string out;
  out.reserve(message.size());
  for (std::size_t i = 0; i < message.size(); ++i) {
    if (message[i] == '\r' && i + 1 < message.size() && message[i + 1] == '\n') continue;
    out.push_back(message[i]);
  }
  return out;
}

int Main(int argc, char** argv) {
  if (argc < 2) return Usage(stderr, 2);
  const std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") return Usage(stdout, 0);
  Args args(argv + 2, argv + argc);
  for (const auto& arg : args) {
    if (arg == "--help" || arg == "-h") return Usage(stdout, 0);
  }
  for (const auto& command : kCommands) {
    if (name != command.name) continue;
    if (args.size() < command.min_args || (command.max_args != 0 && args.size() > command.max_args)) {
      std::fprintf(stderr, "rivelo-tool %s: wrong number of arguments\n\n", command.name);
      return Usage(stderr, 2);
    }
    return command.run(args);
  }
  std::fprintf(stderr, "rivelo-tool: unknown command \"%s\"\n\n", name.c_str());
  return Usage(stderr, 2);
}

}  // namespace rivelo::tool

int main(int argc, char** argv) {
  return rivelo::RunWithCodeTableGuard([&] { return rivelo::tool::Main(argc, argv); });
}
