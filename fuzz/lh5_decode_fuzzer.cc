// Decodes arbitrary input.  A damaged table is an expected outcome; anything
// else must end with exactly OriginalSize bytes written, and the sanitizers
// watch every access.  OriginalSize is cut down to 1 MiB so that memory stays
// bounded whatever the input claims.
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "codecs/lh5_decoder.h"
#include "platform/errors.h"
#include "platform/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> input(data, data + size);
  std::int64_t expected = 0;
  if (input.size() >= 4) {
    std::uint32_t original = std::uint32_t{input[0]} | std::uint32_t{input[1]} << 8 | std::uint32_t{input[2]} << 16 |
                             std::uint32_t{input[3]} << 24;
    if (static_cast<std::int32_t>(original) > (1 << 20)) original &= (1u << 20) - 1;
    for (int i = 0; i < 4; ++i) input[i] = static_cast<std::uint8_t>(original >> (8 * i));
    expected = std::max<std::int32_t>(0, static_cast<std::int32_t>(original));
  }
  rivelo::MemoryStream in(std::move(input));
  rivelo::MemoryStream out;
  try {
    rivelo::Lh5Decode(in, out);
  } catch (const rivelo::DamagedCodeTable&) {
    return 0;
  }
  if (out.Size() != expected) std::abort();
  return 0;
}
