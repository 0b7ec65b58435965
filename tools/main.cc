// rivelo-tool: the helper commands around update files.
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/version.h"
#include "platform/errors.h"
#include "tools/commands.h"

namespace rivelo::tool {
namespace {

constexpr const char kUsageHead[] = "Usage: rivelo-tool COMMAND [ARGUMENTS]\n       rivelo-tool --help | --version\n\nCommands:\n";
constexpr const char kExitStatusLine[] =
    "\nExit status: 0 on success, 1 when a file could not be read, written or checked, 2 for wrong arguments.\n";
constexpr const char kUsageTail[] = "\nrivelo-tool COMMAND --help shows one command's usage.\n";

struct Command {
  const char* name;
  int (*run)(const Args&);
  std::size_t min_args;
  std::size_t max_args;  // 0: no limit
  const char* flags;     // the options it takes, blank-separated; nullptr: it reads its own
  const char* usage;
};

constexpr Command kCommands[] = {
    {"fingerprint", FingerprintCommand, 1, 0, "",
     "  fingerprint FILE...      print \"CRC SIZE PATH\" for each file (CRC-32 in hex, size in bytes)\n"},
    {"info", InfoCommand, 1, 1, "--json --trusted-key=",
     "  info [--json] UPDFILE    show the header and the entries of an update file, checking its payload CRC\n"
     "       [--trusted-key PUBFILE]...\n"
     "                           and the signature UPDFILE.minisig against the keys\n"},
    {"keygen", KeygenCommand, 2, 2, "--no-password",
     "  keygen PUBFILE SECFILE [--no-password]\n"
     "                           make a key pair in minisign's format; the secret key is protected by a password\n"
     "                           (asked on the terminal, or read as one line from standard input)\n"},
    {"make", MakeCommand, 0, 0, nullptr,
     "  make OLD_DIR NEW_DIR OUT.upd [--all-or-nothing] [--old-label TEXT] [--new-label TEXT] [--no-check]\n"
     "       [--force] [--fast|--best] [--sign SECFILE]\n"
     "                           write an update file that brings OLD_DIR to NEW_DIR, then check it on a copy;\n"
     "                           an existing OUT.upd is replaced only with --force; --fast writes in one pass,\n"
     "                           --best tries harder for a smaller file; --sign SECFILE also writes OUT.upd.minisig\n"},
    {"sign", SignCommand, 0, 0, nullptr,
     "  sign UPDFILE... --key SECFILE\n"
     "                           write UPDFILE.minisig beside each file, a minisign signature by the secret key\n"},
    {"verify", VerifyCommand, 2, 2, "--json --trusted-key=",
     "  verify [--json] UPDFILE TARGETDIR\n"
     "                           a dry run: would each entry apply to TARGETDIR? (changes nothing); exit status 0\n"
     "                           every entry would apply, 3 already applied, 4 partly applied, 1 another version,\n"
     "                           a missing file, a file that cannot be read or a refused signature\n"
     "       [--trusted-key PUBFILE]...\n"
     "                           and would the signature UPDFILE.minisig be accepted with these keys?\n"},
    {"unpack", UnpackCommand, 2, 2, "",
     "  unpack UPDFILE OUT       check an update file and write its decoded payload to OUT (a file, a device,\n"
     "                           or - for standard output)\n"},
};

// The general usage, or with `only` that command's own: its synopsis and
// what it does, without the list of the other commands.
int Usage(FILE* out, int status, const Command* only = nullptr) {
  if (only != nullptr) {
    std::fprintf(out, "Usage: rivelo-tool %s%s", only->usage + 2, kExitStatusLine);
    return status;
  }
  std::fputs(kUsageHead, out);
  for (const auto& command : kCommands) std::fputs(command.usage, out);
  std::fputs(kUsageTail, out);
  std::fputs(kExitStatusLine, out);
  return status;
}

bool IsFlagOf(const Command& command, const std::string& arg) {
  const std::string flags = std::string(" ") + command.flags + " ";
  return flags.find(" " + arg + " ") != std::string::npos;
}

// A flag written "--name=" in the table takes the next argument as its value.
bool TakesValue(const Command& command, const std::string& arg) {
  const std::string flags = std::string(" ") + command.flags + " ";
  return flags.find(" " + arg + "= ") != std::string::npos;
}

}  // namespace

int UsageError(const std::string& command, const std::string& problem) {
  std::fprintf(stderr, "rivelo-tool: %s: %s\n\n", command.c_str(), problem.c_str());
  for (const auto& c : kCommands) {
    if (command == c.name) return Usage(stderr, 2, &c);
  }
  return Usage(stderr, 2);
}

int Main(int argc, char** argv) {
  if (argc < 2) return Usage(stderr, 2);
  const std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") return Usage(stdout, 0);
  if (name == "--version") {
    std::fputs(VersionText("rivelo-tool").c_str(), stdout);
    return 0;
  }
  const Args args(argv + 2, argv + argc);
  for (const auto& command : kCommands) {
    if (name != command.name) continue;
    std::size_t positional = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string& arg = args[i];
      if (arg == "--help" || arg == "-h") return Usage(stdout, 0, &command);
      if (command.flags == nullptr) continue;
      if (IsFlagOf(command, arg)) continue;
      if (TakesValue(command, arg)) {
        if (i + 1 == args.size()) return UsageError(name, arg + " needs a value");
        ++i;
        continue;
      }
      if (arg.starts_with("--") && *command.flags != '\0') return UsageError(name, "unknown option " + arg);
      ++positional;
    }
    if (command.flags == nullptr) positional = args.size();
    if (positional < command.min_args || (command.max_args != 0 && positional > command.max_args)) {
      return UsageError(name, "wrong number of arguments");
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
