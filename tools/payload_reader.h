// Opens an update file as the update run does (header, payload CRC) and
// decodes its payload, for the commands that inspect update files.
#pragma once

#include <memory>
#include <string>

#include "engine/update_file_header.h"
#include "platform/stream.h"

namespace rivelo::tool {

// Decodes an -lh5- payload; a damaged code table raises an Error saying so.
void DecodePayload(Stream& compressed, MemoryStream& payload);

// The payload as the update run reads it (in memory when small, streamed in
// fixed memory when large); a damaged code table raises an Error saying so.
// `compressed` stands at the payload and must outlive the result.
std::unique_ptr<Stream> OpenDecodedPayload(Stream& compressed);

// The header and payload CRC of an update file, checked as the update run
// checks them; the header's stream stands at the payload.
struct CheckedUpdateFile {
  UpdateFileHeader header;
  std::uint32_t stored_crc = 0;
};

// Raises EFOpenError with the system's reason when the file cannot be read,
// or UpdateFileError with the message the update run would log.
void OpenUpdateFile(FileSystem& fs, const std::string& path, CheckedUpdateFile& file);

// The whole payload decoded into memory, for the commands that need it all.
struct DecodedUpdateFile : CheckedUpdateFile {
  MemoryStream payload;  // at position 0
};

// Raises EFOpenError with the system's reason when the file cannot be read,
// UpdateFileError with the message the update run would log, or the Error
// of DecodePayload.
void DecodeUpdateFile(FileSystem& fs, const std::string& path, DecodedUpdateFile& file);

}  // namespace rivelo::tool
