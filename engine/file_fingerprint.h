// Fingerprint of a named file.
#pragma once

#include <cstdint>
#include <string>

#include "codecs/fingerprint.h"
#include "platform/file_system.h"

namespace rivelo {

// Opens the file for reading without sharing (so nobody changes it while it
// is read), takes its size and the CRC-32 of its whole content, and closes it
// on every way out.  The open error (naming the file) and read errors pass
// through unchanged; a caller that gets one must not use any result.
TFileFingerprint GetFileFingerprint(FileSystem& fs, const std::string& path);

// The fingerprint of the open `file` when its first `read` bytes, whose
// CRC-32 is `read_crc`, went through the caller already and the stream
// stands right after them: only the rest is read.  Should the file not stand
// there (or be shorter now), the whole file is read instead, so the result
// is always that of the file's content as it is.  Read errors pass through.
TFileFingerprint FingerprintAfterReading(Stream& file, std::uint64_t read, std::uint32_t read_crc);

// The fingerprint of the open `file` that the caller created empty and wrote
// `written` bytes to, from position 0 on, in order, with CRC-32
// `written_crc`: when the file's size is `written`, its content is exactly
// those bytes and nothing is read; otherwise the file is read back.
TFileFingerprint FingerprintOfWritten(Stream& file, std::uint64_t written, std::uint32_t written_crc);

}  // namespace rivelo
