// Fingerprint of a named file.
#pragma once

#include <string>

#include "codecs/fingerprint.h"
#include "platform/file_system.h"

namespace rivelo {

// Opens the file for reading without sharing (so nobody changes it while it
// is read), takes its size and the CRC-32 of its whole content, and closes it
// on every way out.  The open error (naming the file) and read errors pass
// through unchanged; a caller that gets one must not use any result.
TFileFingerprint GetFileFingerprint(FileSystem& fs, const std::string& path);

}  // namespace rivelo
