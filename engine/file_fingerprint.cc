/*
 * Gets a file's size and CRC-32, reusing a CRC the caller already has where position and size bear
 * it out, and otherwise handing the file to StreamFingerprint.
 */
#include "engine/file_fingerprint.h"

#include "codecs/crc32.h"

namespace rivelo {

TFileFingerprint GetFileFingerprint(FileSystem& fs, const std::string& path) {
  const auto file = fs.OpenRead(path);
  return StreamFingerprint(*file);
}

TFileFingerprint FingerprintAfterReading(Stream& file, std::uint64_t read, std::uint32_t read_crc) {
  const std::int64_t size = file.Size();
  // The sign is tested first, as a negative position would turn into a huge unsigned number.
  if (file.Position() < 0 || static_cast<std::uint64_t>(file.Position()) != read ||
      static_cast<std::uint64_t>(size) < read) {
    return StreamFingerprint(file);
  }
  const std::uint32_t rest = StreamCrc32(file);
  // Joining needs the second part's length: with 100 of 150 bytes read, it is 50.
  return TFileFingerprint::Make(Crc32Combine(read_crc, rest, static_cast<std::uint64_t>(size) - read),
                                static_cast<std::uint64_t>(size));
}

TFileFingerprint FingerprintOfWritten(Stream& file, std::uint64_t written, std::uint32_t written_crc) {
  const std::int64_t size = file.Size();
  if (static_cast<std::uint64_t>(size) != written) return StreamFingerprint(file);
  return TFileFingerprint::Make(written_crc, written);
}

}  // namespace rivelo
