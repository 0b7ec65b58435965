/*
 * Turns an update file on disk into a checked, decodable payload. DecodeUpdateFile goes through
 * OpenUpdateFile, whose stream it then decodes whole, while OpenDecodedPayload hands back a stream
 * to read piece by piece.
 */
#include "tools/payload_reader.h"

#include "codecs/lh5_decoder.h"
#include "engine/payload_source.h"
#include "platform/errors.h"
#include "platform/messages.h"
#include "platform/output_file.h"

namespace rivelo::tool {

void DecodePayload(Stream& compressed, MemoryStream& payload) {
  try {
    Lh5Decode(compressed, payload);
  } catch (const DamagedCodeTable&) {
    // The updater ends silently here; a tool says what it found.
    throw Error(std::string(msg::kToolDamagedCodeTable));
  }
}

std::unique_ptr<Stream> OpenDecodedPayload(Stream& compressed) {
  try {
    return OpenPayload(compressed);
  } catch (const DamagedCodeTable&) {
    throw Error(std::string(msg::kToolDamagedCodeTable));
  }
}

void OpenUpdateFile(FileSystem& fs, const std::string& path, CheckedUpdateFile& file) {
  CheckReadable(path);
  file.header = ReadUpdateFileHeader(fs, path);
  // The order matters: the header read leaves the stream at the CRC, and reading that moves it on
  // to the payload.
  file.stored_crc = ReadPayloadCrc(*file.header.stream, path);
  CheckPayloadCrc(*file.header.stream, file.stored_crc);
}

void DecodeUpdateFile(FileSystem& fs, const std::string& path, DecodedUpdateFile& file) {
  OpenUpdateFile(fs, path, file);
  DecodePayload(*file.header.stream, file.payload);
  file.payload.Seek(0);
}

}  // namespace rivelo::tool
