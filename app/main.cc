// rivelo: applies update files to an installed product's folder.
#include <string>
#include <vector>

#include "app/program_entry.h"
#include "platform/errors.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // A damaged code table in a payload ends the program with status 1 and
  // nothing else: no message, no log file.
  return rivelo::RunWithCodeTableGuard([&] { return rivelo::RunProgramEntry(args); });
}
