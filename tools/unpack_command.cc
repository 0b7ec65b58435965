#include "platform/errors.h"
#include "platform/output_file.h"
#include "platform/file_system.h"
#include "tools/commands.h"
#include "tools/payload_reader.h"

namespace rivelo::tool {

// Checks an update file and writes its decoded payload to OUT: any path that
// can be written (a file, a device such as /dev/null, a pipe), or "-" for
// standard output.  OUT is opened only once the payload has been decoded.
int UnpackCommand(const Args& args) {
  const std::string& path = args.at(0);
  const std::string& out = args.at(1);
  FileSystem& fs = FileSystem::Default();
  DecodedUpdateFile file;
  try {
    DecodeUpdateFile(fs, path, file);
  } catch (const Error& e) {
    return ReportFailure(e, path);
  }
  try {
    const auto& bytes = file.payload.Bytes();
    OutputFile target = OutputFile::Open(out);
    target.Write(bytes.data(), bytes.size());
    target.Close();
    return 0;
  } catch (const Error& e) {
    return ReportFailure(e, out);
  }
}

}  // namespace rivelo::tool
