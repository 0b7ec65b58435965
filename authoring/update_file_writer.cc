#include "authoring/update_file_writer.h"

#include <algorithm>
#include <stdexcept>

#include "codecs/crc32.h"

namespace rivelo {
namespace {

void SetU32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) { StoreU32(out.data() + at, v); }

void CheckFits(const std::string& text, std::size_t max_length, const char* what) {
  if (text.size() > max_length) throw std::invalid_argument(std::string(what) + " too long for its field");
}

// Appends a short string field of `width` bytes.
void PutShortString(std::vector<std::uint8_t>& out, const std::string& text, std::size_t width) {
  out.resize(out.size() + width);
  StoreShortString(out.data() + out.size() - width, width, text);
}

}  // namespace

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
  SetU32(out, 0, static_cast<std::uint32_t>(n + 4));
  std::copy(difference_stream.begin(), difference_stream.end(), out.begin() + 4);
  SetU32(out, n + 4, Crc32(difference_stream.data(), n));
  return out;
}

std::vector<std::uint8_t> SizedEntryData(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> out(bytes.size() + 4);
  SetU32(out, 0, static_cast<std::uint32_t>(bytes.size()));
  std::copy(bytes.begin(), bytes.end(), out.begin() + 4);
  return out;
}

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
  return AddEntry({std::move(name), old_fp, new_fp, date, kOpUpdateByDifference},
                  DifferenceEntryData(difference_stream));
}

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
  CheckFits(record.FileName, kMaxFileNameLength, "file name");
  entries_.resize(entries_.size() + kUpdateEntrySize);
  record.Store(entries_.data() + entries_.size() - kUpdateEntrySize);
  entries_.insert(entries_.end(), data.begin(), data.end());
  return *this;
}

UpdateFileWriter& UpdateFileWriter::AppendRaw(std::span<const std::uint8_t> bytes) {
  entries_.insert(entries_.end(), bytes.begin(), bytes.end());
  return *this;
}

UpdateFileWriter& UpdateFileWriter::OverrideIdLabel(std::string fifteen_bytes) {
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
  std::vector<std::uint8_t> framed = Lh5EncodeFramed(payload, encoder_options_);
  if (compressed_) {
    framed.resize(4);
    framed.insert(framed.end(), compressed_->begin(), compressed_->end());
  }
  if (original_size_) SetU32(framed, 0, static_cast<std::uint32_t>(*original_size_));
  file.insert(file.end(), framed.begin(), framed.end());
  FixPayloadCrc(file);
  return file;
}

void FixPayloadCrc(std::vector<std::uint8_t>& file) {
  if (file.size() < kPayloadOffset) throw std::invalid_argument("update file shorter than its header");
  SetU32(file, kPayloadCrcOffset, Crc32(file.data() + kPayloadOffset, file.size() - kPayloadOffset));
}

void FlipByte(std::vector<std::uint8_t>& file, std::size_t offset, std::uint8_t mask, bool fix_crc) {
  file.at(offset) ^= mask;
  if (fix_crc) FixPayloadCrc(file);
}

std::vector<std::uint8_t> Truncated(const std::vector<std::uint8_t>& file, std::size_t length) {
  return {file.begin(), file.begin() + static_cast<std::ptrdiff_t>(std::min(length, file.size()))};
}

}  // namespace rivelo
