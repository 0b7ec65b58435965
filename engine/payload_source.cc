#include "engine/payload_source.h"

#include <algorithm>

#include "codecs/crc32.h"
#include "codecs/lh5_decoder.h"
#include "engine/update_file_header.h"
#include "platform/errors.h"

namespace rivelo {
namespace {

// Hands the bytes of `source` through piece by piece and keeps the CRC-32 of
// every byte that went through.  Shows nothing in place, so that a reader
// takes its bytes in pieces that are still in the cache when they are
// checksummed.
class CrcTee final : public Stream {
 public:
  explicit CrcTee(Stream& source) : source_(source) {}

  std::size_t ReadUpTo(void* buffer, std::size_t count) override {
    const std::size_t n = source_.ReadUpTo(buffer, count);
    crc_ = Crc32Update(buffer, crc_, n);
    return n;
  }
  void Write(const void*, std::size_t) override { throw EWriteError(); }
  void Seek(std::int64_t position) override {
    if (position != source_.Position()) throw EReadError();  // strictly forwards, every byte seen
  }
  std::int64_t Position() const override { return source_.Position(); }
  std::int64_t Size() const override { return source_.Size(); }

  // Takes the rest of the source through, then returns the CRC-32 of all.
  std::uint32_t FinishCrc() {
    std::uint8_t piece[64 * 1024];
    while (ReadUpTo(piece, sizeof piece) != 0) {
    }
    return Crc32End(crc_);
  }

 private:
  Stream& source_;
  std::uint32_t crc_ = Crc32Begin();
};

}  // namespace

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

std::unique_ptr<Stream> OpenCheckedPayload(Stream& update_file, std::uint32_t stored_crc,
                                           std::int64_t in_memory_limit) {
  const std::int64_t start = update_file.Position();
  const std::int64_t original_size = ReadOriginalSize(update_file).value_or(0);
  update_file.Seek(start);
  if (original_size <= in_memory_limit) {
    CheckPayloadCrc(update_file, stored_crc);
    update_file.Seek(start);
    return OpenPayload(update_file, in_memory_limit);
  }
  // One pass takes the compressed bytes through the coding check and the
  // CRC-32 alike.  The CRC speaks first: a payload that fails it is reported
  // as such, whatever its coding.
  CrcTee tee(update_file);
  try {
    CheckLh5Coding(tee);
  } catch (const DamagedCodeTable&) {
    CheckPayloadCrc(tee.FinishCrc(), stored_crc);
    throw;
  }
  CheckPayloadCrc(tee.FinishCrc(), stored_crc);
  update_file.Seek(start);
  return std::make_unique<Lh5DecodeStream>(update_file);
}

}  // namespace rivelo
