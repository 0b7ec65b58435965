/*
 * Builds an update file in memory: a header with ID label, two labels and a flag, then a
 * CRC-protected payload compressed with the -lh5- encoder. The Add methods append records and
 * their data to one byte buffer and note in a parallel list the offsets where the kind of data
 * changes. Build turns that buffer into the file and passes the offsets to the encoder as block
 * hints. The Override methods replace single parts of the result, so that files with chosen
 * irregularities can be made. The free functions at the end alter a finished file.
 */
#include "authoring/update_file_writer.h"

#include <algorithm>
#include <stdexcept>

#include "codecs/crc32.h"
#include "codecs/diff_apply.h"

namespace rivelo {
namespace {

void SetU32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) { StoreU32(out.data() + at, v); }

void CheckFits(const std::string& text, std::size_t max_length, const char* what) {
  if (text.size() > max_length) throw std::invalid_argument(std::string(what) + " too long for its field");
}

// Appends a short string field of `width` bytes.
void PutShortString(std::vector<std::uint8_t>& out, const std::string& text, std::size_t width) {
  // Grow first and take the pointer afterwards, since the resize may move the buffer.
  out.resize(out.size() + width);
  StoreShortString(out.data() + out.size() - width, width, text);
}

// Where the parts of a difference stream start, from `base` on: each block's
// fixed fields, and of a patched block its literals and its records.  Only a
// hint to the encoder: a stream it cannot follow (a test's malformed one)
// simply gives no more of them.
void AddDifferenceSections(std::span<const std::uint8_t> stream, std::size_t base, std::vector<std::size_t>& out) {
  // Counts are read as signed, so a value with the top bit set shows up as negative and ends the
  // walk.
  auto count = [&](std::size_t at) { return static_cast<std::int32_t>(LoadU32(stream.data() + at)); };
  for (std::size_t at = 0; at + kDiffRawHeaderSize <= stream.size();) {
    out.push_back(base + at);
    const std::uint8_t kind = stream[at + kDiffKindOffset];
    if (kind == kDiffRawBlock) {
      const std::int32_t n = count(at + kDiffRawCountOffset);
      // The loop condition guarantees that the header fits, so the subtraction cannot wrap.
      if (n <= 0 || static_cast<std::size_t>(n) > stream.size() - at - kDiffRawHeaderSize) return;
      out.push_back(base + at + kDiffRawHeaderSize);
      at += kDiffRawHeaderSize + static_cast<std::size_t>(n);
    } else if (kind == kDiffPatchedBlock && at + kDiffPatchedHeaderSize <= stream.size()) {
      // Unlike a raw block's count, either of these may be zero. They are added as size_t, because
      // two large 32-bit counts could overflow their own type.
      const std::int32_t literals = count(at + kDiffLiteralCountOffset), records = count(at + kDiffRecordBytesOffset);
      if (literals < 0 || records < 0 ||
          std::size_t{static_cast<std::uint32_t>(literals)} + static_cast<std::uint32_t>(records) >
              stream.size() - at - kDiffPatchedHeaderSize)
        return;
      out.push_back(base + at + kDiffPatchedHeaderSize);
      // With 10 literal bytes and 6 record bytes, the records start 10 bytes after the header and
      // the next block 16 bytes after it.
      out.push_back(base + at + kDiffPatchedHeaderSize + static_cast<std::size_t>(literals));
      at += kDiffPatchedHeaderSize + static_cast<std::size_t>(literals) + static_cast<std::size_t>(records);
    } else {
      return;
    }
  }
}

}  // namespace

// Packs the date into the high 16 bits and the time into the low 16, with seconds halved, so odd
// seconds are rounded down. 2024-03-15 13:45:30 gives date 0x586F and time 0x6DAF, together
// 0x586F6DAF. From 2044 on the year reaches the top bit and the result is negative. Fields are not
// range-checked.
std::int32_t DosDateTime(int year, int month, int day, int hour, int minute, int second) {
  const auto date = static_cast<std::uint32_t>((year - 1980) << 9 | month << 5 | day);
  const auto time = static_cast<std::uint32_t>(hour << 11 | minute << 5 | second / 2);
  return static_cast<std::int32_t>(date << 16 | (time & 0xFFFF));
}

// Sized up front: appending to an empty vector trips a false stringop
// warning of g++ 12.
std::vector<std::uint8_t> DifferenceEntryData(std::span<const std::uint8_t> difference_stream) {
  const std::size_t n = difference_stream.size();
  std::vector<std::uint8_t> out(n + 8);
  // The size field counts the stream and its CRC-32 but not itself: a 100-byte stream gives 108
  // bytes with 104 in this field. The CRC covers the stream alone.
  SetU32(out, 0, static_cast<std::uint32_t>(n + 4));
  std::copy(difference_stream.begin(), difference_stream.end(), out.begin() + 4);
  SetU32(out, n + 4, Crc32(difference_stream.data(), n));
  return out;
}

// Here the size field counts just the bytes that follow, as there is no trailing CRC.
std::vector<std::uint8_t> SizedEntryData(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> out(bytes.size() + 4);
  SetU32(out, 0, static_cast<std::uint32_t>(bytes.size()));
  std::copy(bytes.begin(), bytes.end(), out.begin() + 4);
  return out;
}

// Lengths are not checked here; a label that is too long makes Build throw.
UpdateFileWriter& UpdateFileWriter::SetLabels(std::string old_label, std::string new_label) {
  old_label_ = std::move(old_label);
  new_label_ = std::move(new_label);
  return *this;
}

UpdateFileWriter& UpdateFileWriter::SetAllOrNothing(bool all_or_nothing) {
  all_or_nothing_ = all_or_nothing;
  return *this;
}

UpdateFileWriter& UpdateFileWriter::SetEncoderOptions(const Lh5EncoderOptions& options) {
  encoder_options_ = options;
  return *this;
}

UpdateFileWriter& UpdateFileWriter::AddDifference(std::string name, const TFileFingerprint& old_fp,
                                                  const TFileFingerprint& new_fp, std::int32_t date,
                                                  std::span<const std::uint8_t> difference_stream) {
  AddEntry({std::move(name), old_fp, new_fp, date, kOpUpdateByDifference}, DifferenceEntryData(difference_stream));
  // The stream lies between its size field and its CRC-32.
  const std::size_t stream_start = entries_.size() - difference_stream.size() - 4;
  // Runs after AddEntry, which has already noted the record and data starts, so the offsets stay
  // in ascending order.
  AddDifferenceSections(difference_stream, stream_start, sections_);
  sections_.push_back(entries_.size() - 4);
  return *this;
}

// The content goes in as it is, with no size field put before it.
UpdateFileWriter& UpdateFileWriter::AddContent(std::string name, const TFileFingerprint& old_fp,
                                               const TFileFingerprint& new_fp, std::int32_t date,
                                               std::span<const std::uint8_t> content) {
  return AddEntry({std::move(name), old_fp, new_fp, date, kOpAddFile}, content);
}

UpdateFileWriter& UpdateFileWriter::AddDelete(std::string name, const TFileFingerprint& old_fp,
                                              const TFileFingerprint& new_fp, std::int32_t date) {
  return AddEntry({std::move(name), old_fp, new_fp, date, kOpDeleteFile}, {});
}

UpdateFileWriter& UpdateFileWriter::AddOther(std::string name, const TFileFingerprint& old_fp,
                                             const TFileFingerprint& new_fp, std::int32_t date,
                                             std::uint8_t operation, std::span<const std::uint8_t> bytes) {
  return AddEntry({std::move(name), old_fp, new_fp, date, operation}, SizedEntryData(bytes));
}

UpdateFileWriter& UpdateFileWriter::AddEntry(const TUpdateEntry& record, std::span<const std::uint8_t> data) {
  // Checked before anything is appended, so a rejected name leaves the buffer and the offsets
  // unchanged.
  CheckFits(record.FileName, kMaxFileNameLength, "file name");
  sections_.push_back(entries_.size());
  entries_.resize(entries_.size() + kUpdateEntrySize);
  record.Store(entries_.data() + entries_.size() - kUpdateEntrySize);
  sections_.push_back(entries_.size());
  entries_.insert(entries_.end(), data.begin(), data.end());
  return *this;
}

// Adds bytes without a record, for payloads the other Add methods would not produce; only their
// start is noted as a boundary.
UpdateFileWriter& UpdateFileWriter::AppendRaw(std::span<const std::uint8_t> bytes) {
  sections_.push_back(entries_.size());
  entries_.insert(entries_.end(), bytes.begin(), bytes.end());
  return *this;
}

UpdateFileWriter& UpdateFileWriter::OverrideIdLabel(std::string fifteen_bytes) {
  // The exact length keeps every later header field at its fixed offset.
  if (fifteen_bytes.size() != kIdLabelSize) throw std::invalid_argument("ID label must be 15 bytes");
  id_label_ = std::move(fifteen_bytes);
  return *this;
}

UpdateFileWriter& UpdateFileWriter::OverridePayload(std::vector<std::uint8_t> payload) {
  payload_ = std::move(payload);
  return *this;
}

UpdateFileWriter& UpdateFileWriter::OverrideCompressed(std::vector<std::uint8_t> bit_stream) {
  compressed_ = std::move(bit_stream);
  return *this;
}

UpdateFileWriter& UpdateFileWriter::OverrideOriginalSize(std::int32_t original_size) {
  original_size_ = original_size;
  return *this;
}

// A payload override replaces the collected entries entirely, even when it is empty.
std::vector<std::uint8_t> UpdateFileWriter::BuildPayload() const { return payload_ ? *payload_ : entries_; }

std::vector<std::uint8_t> UpdateFileWriter::Build() const {
  CheckFits(old_label_, kMaxLabelLength, "old label");
  CheckFits(new_label_, kMaxLabelLength, "new label");
  std::vector<std::uint8_t> file(id_label_.begin(), id_label_.end());
  PutShortString(file, old_label_, kLabelFieldSize);
  PutShortString(file, new_label_, kLabelFieldSize);
  file.push_back(all_or_nothing_ ? 1 : 0);
  file.resize(kPayloadOffset);  // PayloadCrc, set below

  const std::vector<std::uint8_t> payload = BuildPayload();
  Lh5EncoderOptions options = encoder_options_;
  // The offsets refer to the collected entries, so they would mean nothing for an overriding
  // payload. Otherwise they replace any boundaries set through SetEncoderOptions.
  if (!payload_) options.boundaries = sections_;
  std::vector<std::uint8_t> framed = Lh5EncodeFramed(payload, options);
  if (compressed_) {
    // Keeps the size field, which still gives the length of the payload built above, and swaps
    // only the bit stream.
    framed.resize(4);
    framed.insert(framed.end(), compressed_->begin(), compressed_->end());
  }
  // Done after the stream is swapped, so both overrides can be combined.
  if (original_size_) SetU32(framed, 0, static_cast<std::uint32_t>(*original_size_));
  file.insert(file.end(), framed.begin(), framed.end());
  // Must come last: the CRC covers the size field and the bit stream, overrides included.
  FixPayloadCrc(file);
  return file;
}

// Covers everything from kPayloadOffset to the end; a file that ends exactly there gets the CRC of
// no bytes.
void FixPayloadCrc(std::vector<std::uint8_t>& file) {
  if (file.size() < kPayloadOffset) throw std::invalid_argument("update file shorter than its header");
  SetU32(file, kPayloadCrcOffset, Crc32(file.data() + kPayloadOffset, file.size() - kPayloadOffset));
}

// Inverts the bits set in `mask`; an offset past the end raises std::out_of_range. With `fix_crc`,
// a change inside the CRC field itself is overwritten again.
void FlipByte(std::vector<std::uint8_t>& file, std::size_t offset, std::uint8_t mask, bool fix_crc) {
  file.at(offset) ^= mask;
  if (fix_crc) FixPayloadCrc(file);
}

// Returns a shortened copy with its CRC field untouched; a length beyond the end gives the whole
// file.
std::vector<std::uint8_t> Truncated(const std::vector<std::uint8_t>& file, std::size_t length) {
  return {file.begin(), file.begin() + static_cast<std::ptrdiff_t>(std::min(length, file.size()))};
}

}  // namespace rivelo
