// Decodes arbitrary input.  A damaged table is an expected outcome; anything
// else must end with exactly OriginalSize bytes written, and the sanitizers
// watch every access.  OriginalSize is cut down to 1 MiB so that memory stays
// bounded whatever the input claims.  The pulled decoder must then give the
// same bytes, read in pieces whose sizes come from the input, and raise a
// damaged table exactly when the one-call decoder does; so must the check
// that reads the symbols without producing the bytes.
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <cstring>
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
  rivelo::MemoryStream in(input);
  rivelo::MemoryStream out;
  bool damaged = false;
  try {
    rivelo::Lh5Decode(in, out);
  } catch (const rivelo::DamagedCodeTable&) {
    damaged = true;
  }
  if (!damaged && out.Size() != expected) std::abort();

  rivelo::MemoryStream checked(input);
  bool check_damaged = false;
  try {
    rivelo::CheckLh5Coding(checked);
  } catch (const rivelo::DamagedCodeTable&) {
    check_damaged = true;
  }
  if (check_damaged != damaged) std::abort();

  rivelo::MemoryStream again(input);
  rivelo::Lh5DecodeStream pulled(again);
  std::vector<std::uint8_t> piece(1 << 17);
  std::size_t at = 0, turn = 0;
  try {
    for (;;) {
      const std::size_t want = 1 + (size > 4 ? data[4 + turn++ % (size - 4)] : 0) * 512;
      const std::size_t n = pulled.ReadUpTo(piece.data(), want);
      if (n == 0) break;
      if (damaged) continue;
      if (std::memcmp(piece.data(), out.Bytes().data() + at, n) != 0) std::abort();
      at += n;
    }
  } catch (const rivelo::DamagedCodeTable&) {
    if (!damaged) std::abort();
    return 0;
  }
  if (damaged || static_cast<std::int64_t>(at) != expected) std::abort();
  return 0;
}
