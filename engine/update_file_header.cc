#include "engine/update_file_header.h"

#include <cstring>

#include "codecs/crc32.h"
#include "engine/errors.h"
#include "platform/messages.h"

namespace rivelo {
namespace {

[[noreturn]] void FailReading(const std::string& path) {
  throw UpdateFileError(FormatMessage(msg::kErrorReading, {path}));
}

// Reads exactly `count` bytes or fails with the header's reading message.
void ReadHeaderBytes(Stream& stream, void* out, std::size_t count, const std::string& path) {
  try {
    stream.ReadExactly(out, count);
  } catch (const ReadError&) {
    FailReading(path);
  }
}

}  // namespace

std::unique_ptr<FileStream> OpenUpdateFile(FileSystem& fs, const std::string& path) {
  // A pipe, socket or device is no update file: refused at once, where
  // reading it could wait for a writer forever.
  const auto attributes = fs.GetAttributes(path);
  if (!fs.FileExists(path) || (attributes && attributes->special)) {
    throw UpdateFileError(FormatMessage(msg::kCantFindFile, {path}));
  }
  try {
    return fs.OpenRead(path);
  } catch (const Error&) {
    FailReading(path);
  }
}

UpdateFileHeader ReadUpdateFileHeader(FileSystem& fs, const std::string& path) {
  return ReadUpdateFileHeader(OpenUpdateFile(fs, path), path);
}

UpdateFileHeader ReadUpdateFileHeader(std::unique_ptr<FileStream> stream, const std::string& path) {
  UpdateFileHeader header = ReadUpdateFileHeaderFields(*stream, path);
  header.stream = std::move(stream);
  return header;
}

UpdateFileHeader ReadUpdateFileHeaderFields(Stream& stream, const std::string& path) {
  UpdateFileHeader header;
  char id[kIdLabelSize];
  ReadHeaderBytes(stream, id, sizeof id, path);
  const std::string_view found(id, sizeof id);
  if (found != kIdLabel) {
    throw UpdateFileError(FormatMessage(msg::kNotAnUpdateFile, {path, kIdLabel, PrintableText(found)}));
  }

  // The labels and the flag, counted from the end of the ID label.
  std::uint8_t rest[kPayloadCrcOffset - kOldLabelOffset];
  ReadHeaderBytes(stream, rest, sizeof rest, path);
  header.OldLabel = ReadShortString(rest, kLabelFieldSize);
  header.NewLabel = ReadShortString(rest + (kNewLabelOffset - kOldLabelOffset), kLabelFieldSize);
  header.AllOrNothing = rest[kAllOrNothingOffset - kOldLabelOffset];
  return header;
}

std::uint32_t ReadPayloadCrc(Stream& stream, const std::string& path) {
  std::uint8_t crc[4];
  ReadHeaderBytes(stream, crc, sizeof crc, path);
  return LoadU32(crc);
}

void CheckPayloadCrc(Stream& stream, std::uint32_t stored) { CheckPayloadCrc(StreamCrc32(stream), stored); }

void CheckPayloadCrc(std::uint32_t computed, std::uint32_t stored) {
  if (computed != stored) throw UpdateFileError(std::string(msg::kInvalidChanges));
}

}  // namespace rivelo
