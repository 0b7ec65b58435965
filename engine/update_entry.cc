/*
 * Decodes a packed entry by fixed offsets, independent of host byte order and struct padding.
 */
#include "engine/update_entry.h"

#include <algorithm>

namespace rivelo {

std::uint32_t LoadU32(const std::uint8_t* p) {
  // Widened before shifting, so a top byte of 0x80 or more never reaches int's sign bit.
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

std::string ReadShortString(const std::uint8_t* field, std::size_t width) {
  // With width 12, a length byte of 200 yields 11.
  const std::size_t length = std::min<std::size_t>(field[0], width - 1);
  return std::string(reinterpret_cast<const char*>(field + 1), length);
}

TUpdateEntry TUpdateEntry::Parse(const std::uint8_t* bytes) {
  TUpdateEntry e;
  e.FileName = ReadShortString(bytes, 256);
  e.OldFingerprint = TFileFingerprint::FromBytes(bytes + 256);
  e.NewFingerprint = TFileFingerprint::FromBytes(bytes + 268);
  e.FileDate = static_cast<std::int32_t>(LoadU32(bytes + 280));
  // Kept unchecked; ProcessEntry passes over unknown codes.
  e.Operation = bytes[284];
  return e;
}

}  // namespace rivelo
