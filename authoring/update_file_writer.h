// Builds update files, and damages them on purpose for tests.  The layout is
// in codecs/update_file_format.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "authoring/lh5_encoder.h"
#include "codecs/fingerprint.h"
#include "codecs/update_file_format.h"

namespace rivelo {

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
  // One entry as it lands in the payload: the record, then `data` verbatim.
  UpdateFileWriter& AddEntry(const TUpdateEntry& record, std::span<const std::uint8_t> data);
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
  std::string id_label_{kIdLabel};
  std::string old_label_, new_label_;
  bool all_or_nothing_ = false;
  Lh5EncoderOptions encoder_options_;
  std::vector<std::uint8_t> entries_;  // the payload built so far
  // Where the payload's kind of bytes changes (record, file data, the parts
  // of a difference stream), in increasing order: the encoder may start a
  // block of new codes there.
  std::vector<std::size_t> sections_;
  std::optional<std::vector<std::uint8_t>> payload_;
  std::optional<std::vector<std::uint8_t>> compressed_;
  std::optional<std::int32_t> original_size_;
};

// Damage helpers on a built file.
// Recomputes PayloadCrc; the file must be at least kPayloadOffset bytes long.
void FixPayloadCrc(std::vector<std::uint8_t>& file);
// XORs the byte at `offset` with `mask`; with `fix_crc` the CRC is made to
// match again, so that a reader gets past the CRC check to the damage.
void FlipByte(std::vector<std::uint8_t>& file, std::size_t offset, std::uint8_t mask = 0xFF, bool fix_crc = false);
// The first `length` bytes (all of them when the file is shorter).
std::vector<std::uint8_t> Truncated(const std::vector<std::uint8_t>& file, std::size_t length);

}  // namespace rivelo
