/*
 * Converts short strings and entry records between their packed bytes and TUpdateEntry. Parse and
 * Store go through the same offset constants field by field, so a change to one needs its mirror
 * in the other. Neither checks the operation code, so an unknown one passes through unchanged.
 */
#include "codecs/update_file_format.h"

#include <algorithm>
#include <cstring>

namespace rivelo {

std::string ReadShortString(const std::uint8_t* field, std::size_t width) {
  // A length byte of 200 in a 32-byte field gives 31 characters, so the copy never runs into the
  // next field.
  const std::size_t length = std::min<std::size_t>(field[0], width - 1);
  return std::string(reinterpret_cast<const char*>(field + 1), length);
}

void StoreShortString(std::uint8_t* field, std::size_t width, std::string_view text) {
  field[0] = static_cast<std::uint8_t>(text.size());
  std::memcpy(field + 1, text.data(), text.size());
  // A 3-character name in a 256-byte field leaves 252 bytes to clear, so nothing the buffer held
  // before reaches the record.
  std::memset(field + 1 + text.size(), 0, width - 1 - text.size());
}

TUpdateEntry TUpdateEntry::Parse(const std::uint8_t* bytes) {
  TUpdateEntry e;
  e.FileName = ReadShortString(bytes, kFileNameFieldSize);
  e.OldFingerprint = TFileFingerprint::FromBytes(bytes + kOldFingerprintOffset);
  e.NewFingerprint = TFileFingerprint::FromBytes(bytes + kNewFingerprintOffset);
  e.FileDate = static_cast<std::int32_t>(LoadU32(bytes + kFileDateOffset));
  e.Operation = bytes[kOperationOffset];
  return e;
}

void TUpdateEntry::Store(std::uint8_t* bytes) const {
  StoreShortString(bytes, kFileNameFieldSize, FileName);
  std::memcpy(bytes + kOldFingerprintOffset, OldFingerprint.bytes.data(), OldFingerprint.bytes.size());
  std::memcpy(bytes + kNewFingerprintOffset, NewFingerprint.bytes.data(), NewFingerprint.bytes.size());
  StoreU32(bytes + kFileDateOffset, static_cast<std::uint32_t>(FileDate));
  bytes[kOperationOffset] = Operation;
}

}  // namespace rivelo
