#include "engine/payload_source.h"

#include "codecs/lh5_decoder.h"

namespace rivelo {

std::unique_ptr<Stream> OpenPayload(Stream& update_file, std::int64_t in_memory_limit) {
  const std::int64_t start = update_file.Position();
  // OriginalSize as the decoder takes it: a field cut short means none.
  const std::int64_t original_size = ReadOriginalSize(update_file).value_or(0);
  update_file.Seek(start);
  if (original_size <= in_memory_limit) {
    auto payload = std::make_unique<MemoryStream>();
    Lh5Decode(update_file, *payload);
    payload->Seek(0);
    return payload;
  }
  CheckLh5Coding(update_file);
  update_file.Seek(start);
  return std::make_unique<Lh5DecodeStream>(update_file);
}

}  // namespace rivelo
