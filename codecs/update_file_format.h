// The update file's layout, for its reader (engine/) and its writer
// (authoring/) alike: every offset, field size, operation code and limit is
// defined here and nowhere else.  Everything is little-endian and packed,
// and read and written field by field, never by casting a struct.
//
// The header, not compressed:
//   0   15  IdLabel        "Rivelo-32  1.02", no length byte
//   15  32  OldLabel       short string, at most 31 characters
//   47  32  NewLabel       short string
//   79  1   AllOrNothing   0: entries stand alone; else undo all on failure
//   80  4   PayloadCrc     CRC-32 of every byte from offset 84 to the end
//   84  4   OriginalSize   decoded payload size (int32)
//   88  ..  -lh5- bit stream of the payload, to the end of the file
//
// The decoded payload is a run of entries with no count and no terminator,
// each a 285-byte TUpdateEntry record followed by its operation's data:
//   0..255   FileName        short string: length byte, then up to 255 chars
//   256..267 OldFingerprint  TFileFingerprint
//   268..279 NewFingerprint  TFileFingerprint
//   280..283 FileDate        int32, MS-DOS date (high 16) and time (low 16)
//   284      Operation       1 rebuild by difference, 2 add, 3 delete
// How the data after a record is framed is the payload walk's rule
// (engine/payload_walk.h): an add carries NewFingerprint.SizeLow bytes, a
// delete none, any other operation an int32 size N and then N bytes.
//
// A short string is a length byte followed by the characters, in a field of
// fixed width; a length byte beyond the field is cut to what the field holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "codecs/fingerprint.h"

namespace rivelo {

// The header.
inline constexpr std::string_view kIdLabel = "Rivelo-32  1.02";
inline constexpr std::size_t kIdLabelSize = 15;
inline constexpr std::size_t kOldLabelOffset = 15;
inline constexpr std::size_t kNewLabelOffset = 47;
inline constexpr std::size_t kLabelFieldSize = 32;
inline constexpr std::size_t kAllOrNothingOffset = 79;
inline constexpr std::size_t kPayloadCrcOffset = 80;
// Where the bytes that PayloadCrc covers start: OriginalSize, then the
// compressed payload.
inline constexpr std::size_t kPayloadOffset = 84;
inline constexpr std::size_t kCompressedPayloadOffset = 88;
static_assert(kIdLabel.size() == kIdLabelSize && kOldLabelOffset == kIdLabelSize &&
              kNewLabelOffset == kOldLabelOffset + kLabelFieldSize &&
              kAllOrNothingOffset == kNewLabelOffset + kLabelFieldSize &&
              kPayloadCrcOffset == kAllOrNothingOffset + 1 && kPayloadOffset == kPayloadCrcOffset + 4 &&
              kCompressedPayloadOffset == kPayloadOffset + 4);

// The entry record.
inline constexpr std::size_t kUpdateEntrySize = 285;
inline constexpr std::size_t kFileNameFieldSize = 256;
inline constexpr std::size_t kOldFingerprintOffset = 256;
inline constexpr std::size_t kNewFingerprintOffset = 268;
inline constexpr std::size_t kFileDateOffset = 280;
inline constexpr std::size_t kOperationOffset = 284;
static_assert(kOldFingerprintOffset == kFileNameFieldSize &&
              kNewFingerprintOffset == kOldFingerprintOffset + sizeof(TFileFingerprint::bytes) &&
              kFileDateOffset == kNewFingerprintOffset + sizeof(TFileFingerprint::bytes) &&
              kOperationOffset == kFileDateOffset + 4 && kUpdateEntrySize == kOperationOffset + 1);

// Limits: what a short string field can hold.
inline constexpr std::size_t kMaxLabelLength = kLabelFieldSize - 1;
inline constexpr std::size_t kMaxFileNameLength = kFileNameFieldSize - 1;

// Operation codes of an entry.  Any other code is stored with a sized data
// field and skipped by the reader.
enum : std::uint8_t { kOpUpdateByDifference = 1, kOpAddFile = 2, kOpDeleteFile = 3 };

struct TUpdateEntry {
  std::string FileName;  // as stored: "\" separates folders
  TFileFingerprint OldFingerprint;
  TFileFingerprint NewFingerprint;
  std::int32_t FileDate = 0;
  std::uint8_t Operation = 0;

  // Reads a record of kUpdateEntrySize bytes.
  static TUpdateEntry Parse(const std::uint8_t* bytes);
  // Writes the record into kUpdateEntrySize bytes; FileName must be at most
  // kMaxFileNameLength long (the caller checks: how to refuse is its own).
  void Store(std::uint8_t* bytes) const;
};

inline std::uint32_t LoadU32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

inline void StoreU32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Reads a short string from a field of `width` bytes (length byte included).
std::string ReadShortString(const std::uint8_t* field, std::size_t width);
// Writes `text` into a field of `width` bytes: length byte, characters, zeros
// to the end.  `text` must be shorter than `width`.
void StoreShortString(std::uint8_t* field, std::size_t width, std::string_view text);

}  // namespace rivelo
