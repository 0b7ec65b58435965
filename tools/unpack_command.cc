#include <cstdio>

#include "platform/errors.h"
#include "platform/posix_file_system.h"
#include "tools/commands.h"
#include "tools/payload_reader.h"

namespace rivelo::tool {

// Checks an update file and writes its decoded payload to OUT ("-" for
// standard output).
int UnpackCommand(const Args& args) {
  const std::string& path = args.at(0);
  const std::string& out = args.at(1);
  PosixFileSystem fs;
  try {
    DecodedUpdateFile file;
    DecodeUpdateFile(fs, path, file);
    const auto& bytes = file.payload.Bytes();
    if (out == "-") {
      if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0) {
        throw EWriteError();
      }
    } else {
      auto target = fs.Create(out);
      target->Write(bytes.data(), bytes.size());
    }
    return 0;
  } catch (const Error& e) {
    std::fprintf(stderr, "%s\n", ForTerminal(e.Message()).c_str());
    return 1;
  }
}

}  // namespace rivelo::tool
