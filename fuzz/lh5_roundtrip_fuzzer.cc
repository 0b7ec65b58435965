// Encodes arbitrary data with options taken from the first three bytes and
// decodes it again; the bytes must come back unchanged.
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <span>
#include <vector>

#include "authoring/lh5_encoder.h"
#include "codecs/lh5_decoder.h"
#include "platform/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  rivelo::Lh5EncoderOptions options;
  options.block_symbols = 1 + (data[0] | (data[1] & 0x0F) << 8);  // 1..4096: many blocks
  if (data[1] & 0x10) options.block_symbols = 65536;
  options.find_matches = !(data[2] & 1);
  options.single_symbol_codes = !(data[2] & 2);
  options.max_chain = 1 + (data[2] >> 2);
  options.optimal = (data[1] & 0x20) != 0;
  const std::span<const std::uint8_t> payload(data + 3, size - 3);

  rivelo::MemoryStream in(rivelo::Lh5EncodeFramed(payload, options));
  rivelo::MemoryStream out;
  rivelo::Lh5Decode(in, out);
  const auto& got = out.Bytes();
  if (got.size() != payload.size() || !std::equal(got.begin(), got.end(), payload.begin())) std::abort();
  return 0;
}
