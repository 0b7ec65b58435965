#include <cstdio>

#include "engine/file_fingerprint.h"
#include "platform/file_system.h"
#include "tools/commands.h"

namespace rivelo::tool {

// One line per file: "crc32hex size path".  A file that cannot be read gets
// its error on standard error; the others are still done, and the status is 1.
int FingerprintCommand(const Args& args) {
  FileSystem& fs = FileSystem::Default();
  int status = 0;
  for (const auto& path : args) {
    try {
      const auto fingerprint = GetFileFingerprint(fs, path);
      std::printf("%s %s\n", fingerprint.ToString().c_str(), path.c_str());
    } catch (const std::exception& e) {
      status = ReportFailure(e, path);
    }
  }
  return status;
}

}  // namespace rivelo::tool
