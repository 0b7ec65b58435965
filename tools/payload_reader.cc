#include "tools/payload_reader.h"

#include "codecs/lh5_decoder.h"
#include "platform/errors.h"
#include "platform/output_file.h"

namespace rivelo::tool {

void DecodePayload(Stream& compressed, MemoryStream& payload) {
  try {
    Lh5Decode(compressed, payload);
  } catch (const DamagedCodeTable&) {
    // The updater ends silently here; a tool says what it found.
    throw Error("damaged code table: the payload cannot be decoded");
  }
}

void DecodeUpdateFile(FileSystem& fs, const std::string& path, DecodedUpdateFile& file) {
  CheckReadable(path);
  file.header = ReadUpdateFileHeader(fs, path);
  Stream& stream = *file.header.stream;
  file.stored_crc = ReadPayloadCrc(stream, path);
  CheckPayloadCrc(stream, file.stored_crc);
  DecodePayload(stream, file.payload);
  file.payload.Seek(0);
}

}  // namespace rivelo::tool
