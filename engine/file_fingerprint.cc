#include "engine/file_fingerprint.h"

namespace rivelo {

TFileFingerprint GetFileFingerprint(FileSystem& fs, const std::string& path) {
  const auto file = fs.OpenRead(path);
  return StreamFingerprint(*file);
}

}  // namespace rivelo
