// Reading the uncompressed header of an update file (its layout is in
// codecs/update_file_format.h), and its checks.
//
// The checks are split where the update run makes its temporary name between
// them: ReadUpdateFileHeader covers the file's existence, the ID label, the
// labels and the flag; ReadPayloadCrc and CheckPayloadCrc the checksum.  Every
// failure is an UpdateFileError with the message the user sees.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "codecs/update_file_format.h"
#include "platform/file_system.h"

namespace rivelo {

struct UpdateFileHeader {
  std::unique_ptr<FileStream> stream;  // positioned after what was read
  std::string OldLabel;
  std::string NewLabel;
  std::uint8_t AllOrNothing = 0;
};

// Opens the file and reads it up to and including AllOrNothing.
UpdateFileHeader ReadUpdateFileHeader(FileSystem& fs, const std::string& path);
// The same on a stream already opened (at offset 0) for the file `path`.
UpdateFileHeader ReadUpdateFileHeader(std::unique_ptr<FileStream> stream, const std::string& path);
// The same fields read from a stream (at offset 0) that stays the caller's;
// the result's `stream` is empty.
UpdateFileHeader ReadUpdateFileHeaderFields(Stream& stream, const std::string& path);

// Opens an update file for reading, with the header's messages for a file
// that is missing, is no regular file or cannot be opened.
std::unique_ptr<FileStream> OpenUpdateFile(FileSystem& fs, const std::string& path);

// Reads the stored PayloadCrc; the stream must stand at kPayloadCrcOffset.
std::uint32_t ReadPayloadCrc(Stream& stream, const std::string& path);

// Compares `stored` with the CRC-32 from the stream's position
// (kPayloadOffset) to the end; the position is back there afterwards.
void CheckPayloadCrc(Stream& stream, std::uint32_t stored);
// The same rule for a CRC-32 already computed over those bytes.
void CheckPayloadCrc(std::uint32_t computed, std::uint32_t stored);

}  // namespace rivelo
