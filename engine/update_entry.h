// One file entry of a decoded payload: 285 bytes, little-endian and packed,
// read field by field.
//
//   0..255   FileName        short string: length byte, then up to 255 chars
//   256..267 OldFingerprint  TFileFingerprint
//   268..279 NewFingerprint  TFileFingerprint
//   280..283 FileDate        int32, MS-DOS date (high 16) and time (low 16)
//   284      Operation       1 rebuild by difference, 2 add, 3 delete
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "codecs/fingerprint.h"

namespace rivelo {

inline constexpr std::size_t kUpdateEntrySize = 285;

enum : std::uint8_t { kOpUpdateByDifference = 1, kOpAddFile = 2, kOpDeleteFile = 3 };

struct TUpdateEntry {
  std::string FileName;  // as stored: "\" separates folders
  TFileFingerprint OldFingerprint;
  TFileFingerprint NewFingerprint;
  std::int32_t FileDate = 0;
  std::uint8_t Operation = 0;

  static TUpdateEntry Parse(const std::uint8_t* bytes);  // kUpdateEntrySize bytes
};

// Reads a short string from a field of `width` bytes (length byte included).
// A length byte beyond the field is cut to what the field can hold.
std::string ReadShortString(const std::uint8_t* field, std::size_t width);

std::uint32_t LoadU32(const std::uint8_t* p);

}  // namespace rivelo
