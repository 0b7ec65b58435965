// Builds update files, and damages them on purpose for tests.
//
// Layout (little-endian, packed):
//    0  15 bytes  ID label "Rivelo-32  1.02" (no length byte)
//   15  32 bytes  OldLabel, short string (length byte + up to 31 chars)
//   47  32 bytes  NewLabel
//   79   1 byte   AllOrNothing
//   80   uint32   PayloadCrc: CRC-32 of every byte from offset 84 to the end
//   84   int32    OriginalSize of the payload
//   88   ...      -lh5- bit stream of the payload
// The payload is a sequence of entries: a 285-byte TUpdateEntry record
// (FileName short string of 256 bytes with "\" separators, OldFingerprint,
// NewFingerprint, FileDate, Operation), then the operation's data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "authoring/lh5_encoder.h"
#include "codecs/fingerprint.h"

namespace rivelo {

inline constexpr char kUpdateFileIdLabel[] = "Rivelo-32  1.02";
inline constexpr std::size_t kIdLabelSize = 15;
inline constexpr std::size_t kLabelFieldSize = 32;
inline constexpr std::size_t kCrcFieldOffset = 80;
inline constexpr std::size_t kOriginalSizeOffset = 84;
inline constexpr std::size_t kEntryRecordSize = 285;
inline constexpr std::size_t kFileNameFieldSize = 256;

// Operation codes of an update entry.
enum : std::uint8_t { kOpDifference = 1, kOpContent = 2, kOpDelete = 3 };

// One entry as it lands in the payload: the record, then `data` verbatim.
struct UpdateEntry {
  std::string file_name;  // at most 255 bytes
  TFileFingerprint old_fingerprint;
  TFileFingerprint new_fingerprint;
  std::int32_t file_date = 0;  // MS-DOS date in the high 16 bits, time in the low 16
  std::uint8_t operation = 0;
  std::vector<std::uint8_t> data;
};

// MS-DOS date and time as FileDate holds them (seconds in steps of two).
std::int32_t DosDateTime(int year, int month, int day, int hour, int minute, int second);

// The data of an operation-1 entry: N = size + 4, the stream, its CRC-32.
std::vector<std::uint8_t> DifferenceEntryData(std::span<const std::uint8_t> difference_stream);
// The data of an entry with an unknown operation: N, then the N bytes.
std::vector<std::uint8_t> SizedEntryData(std::span<const std::uint8_t> bytes);

class UpdateFileWriter {
 public:
  UpdateFileWriter& SetLabels(std::string old_label, std::string new_label);
  UpdateFileWriter& SetAllOrNothing(bool all_or_nothing);
  UpdateFileWriter& SetEncoderOptions(const Lh5EncoderOptions& options);

  // Entries, in payload order.  Fingerprints and dates are taken as given, so
  // a test can make them disagree with the data.
  UpdateFileWriter& AddDifference(std::string name, const TFileFingerprint& old_fp, const TFileFingerprint& new_fp,
                                  std::int32_t date, std::span<const std::uint8_t> difference_stream);
  // The content is written as given; a reader takes NewFingerprint.SizeLow
  // bytes of it.
  UpdateFileWriter& AddContent(std::string name, const TFileFingerprint& old_fp, const TFileFingerprint& new_fp,
                               std::int32_t date, std::span<const std::uint8_t> content);
  UpdateFileWriter& AddDelete(std::string name, const TFileFingerprint& old_fp, const TFileFingerprint& new_fp,
                              std::int32_t date);
  // Any other operation code: its data framed as N + N bytes.
  UpdateFileWriter& AddOther(std::string name, const TFileFingerprint& old_fp, const TFileFingerprint& new_fp,
                             std::int32_t date, std::uint8_t operation, std::span<const std::uint8_t> bytes);
  UpdateFileWriter& AddEntry(UpdateEntry entry);
  // Bytes after all entries, for example a record cut short.
  UpdateFileWriter& AppendRaw(std::span<const std::uint8_t> bytes);

  // Damage.  The ID label takes exactly 15 bytes.  The payload and the
  // compressed stream replace what the entries would give; OriginalSize
  // replaces the payload's true size (the stream is not changed).
  UpdateFileWriter& OverrideIdLabel(std::string fifteen_bytes);
  UpdateFileWriter& OverridePayload(std::vector<std::uint8_t> payload);
  UpdateFileWriter& OverrideCompressed(std::vector<std::uint8_t> bit_stream);
  UpdateFileWriter& OverrideOriginalSize(std::int32_t original_size);

  // The uncompressed payload.
  std::vector<std::uint8_t> BuildPayload() const;
  // The whole file, PayloadCrc matching.  Raises std::invalid_argument for a
  // label or file name too long for its field.
  std::vector<std::uint8_t> Build() const;

 private:
  std::string id_label_ = kUpdateFileIdLabel;
  std::string old_label_, new_label_;
  bool all_or_nothing_ = false;
  Lh5EncoderOptions encoder_options_;
  std::vector<std::uint8_t> entries_;  // the payload built so far
  std::optional<std::vector<std::uint8_t>> payload_;
  std::optional<std::vector<std::uint8_t>> compressed_;
  std::optional<std::int32_t> original_size_;
};

// Damage helpers on a built file.
// Recomputes PayloadCrc; the file must be at least 84 bytes long.
void FixPayloadCrc(std::vector<std::uint8_t>& file);
// XORs the byte at `offset` with `mask`; with `fix_crc` the CRC is made to
// match again, so that a reader gets past the CRC check to the damage.
void FlipByte(std::vector<std::uint8_t>& file, std::size_t offset, std::uint8_t mask = 0xFF, bool fix_crc = false);
// The first `length` bytes (all of them when the file is shorter).
std::vector<std::uint8_t> Truncated(const std::vector<std::uint8_t>& file, std::size_t length);

}  // namespace rivelo
