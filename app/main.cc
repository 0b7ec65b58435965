// rivelo: applies update files to an installed product's folder.
//
// This program links no window toolkit, so the unattended command-line runs
// start fast and small.  When the windows are chosen it hands the whole run,
// arguments and environment unchanged, to rivelo-desktop beside it.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/program_entry.h"
#include "platform/errors.h"
#include "platform/process.h"

namespace {

std::unique_ptr<rivelo::FrontEnd> HandOverToDesktop(const std::vector<std::string>& args) {
  const std::string desktop = rivelo::ExecutableFolder() + "rivelo-desktop" + rivelo::kProgramSuffix;
  std::vector<std::string> argv{desktop};
  argv.insert(argv.end(), args.begin(), args.end());
  const std::string reason = rivelo::ReplaceProcess(desktop, argv);
  std::fprintf(stderr, "rivelo: the desktop windows need %s, which cannot be started: %s\n", desktop.c_str(),
               reason.c_str());
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // A damaged code table in a payload ends the program with status 1 and
  // nothing else: no message, no log file.
  return rivelo::RunWithCodeTableGuard(
      [&] { return rivelo::RunProgramEntry(args, [&] { return HandOverToDesktop(args); }); });
}
