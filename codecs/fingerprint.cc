/*
 * Makes fingerprints from a known CRC and size or by reading a whole stream, and formats them.
 */
#include "codecs/fingerprint.h"

#include <cstdio>

#include "codecs/crc32.h"
#include "platform/stream.h"

namespace rivelo {

TFileFingerprint TFileFingerprint::Make(std::uint32_t crc, std::uint64_t size) {
  TFileFingerprint f;
  f.SetCrc(crc);
  f.SetSize(size);
  return f;
}

std::string TFileFingerprint::ToString() const {
  // At most 8 hex digits, a space, 20 decimal digits and the terminator: 30 bytes.
  char text[40];
  std::snprintf(text, sizeof text, "%08x %llu", Crc(), static_cast<unsigned long long>(Size()));
  return text;
}

TFileFingerprint StreamFingerprint(Stream& stream) {
  TFileFingerprint f;
  // Fields are filled as they are obtained: size first, then CRC.
  f.SetSize(static_cast<std::uint64_t>(stream.Size()));
  const std::int64_t saved = stream.Position();
  stream.Seek(0);
  std::uint32_t crc;
  try {
    crc = StreamCrc32(stream);
  } catch (...) {
    // A failed read must also leave the caller's position restored before the exception goes on.
    stream.Seek(saved);
    throw;
  }
  stream.Seek(saved);
  f.SetCrc(crc);
  return f;
}

}  // namespace rivelo
