// Opens an update file as the update run does (header, payload CRC) and
// decodes its payload, for the commands that inspect update files.
#pragma once

#include <string>

#include "engine/update_file_header.h"
#include "platform/stream.h"

namespace rivelo::tool {

struct DecodedUpdateFile {
  UpdateFileHeader header;
  std::uint32_t stored_crc = 0;
  MemoryStream payload;  // at position 0
};

// Decodes an -lh5- payload; a damaged code table raises an Error saying so.
void DecodePayload(Stream& compressed, MemoryStream& payload);

// Raises EFOpenError with the system's reason when the file cannot be read,
// EUpdateFileError with the message the update run would log, or the Error
// of DecodePayload.
void DecodeUpdateFile(FileSystem& fs, const std::string& path, DecodedUpdateFile& file);

}  // namespace rivelo::tool
