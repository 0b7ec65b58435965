#include "tools/payload_reader.h"

#include "codecs/lh5_decoder.h"

namespace rivelo::tool {

void DecodeUpdateFile(FileSystem& fs, const std::string& path, DecodedUpdateFile& file) {
  file.header = ReadUpdateFileHeader(fs, path);
  Stream& stream = *file.header.stream;
  file.stored_crc = ReadPayloadCrc(stream, path);
  CheckPayloadCrc(stream, file.stored_crc);
  Lh5Decode(stream, file.payload);
  file.payload.Seek(0);
}

}  // namespace rivelo::tool
