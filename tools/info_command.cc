#include <cstdio>

#include "codecs/crc32.h"
#include "engine/payload_source.h"
#include "engine/payload_walk.h"
#include "engine/update_entry.h"
#include "engine/errors.h"
#include "engine/update_file_header.h"
#include "platform/errors.h"
#include "platform/posix_file_system.h"
#include "tools/commands.h"

namespace rivelo::tool {
namespace {

std::string OperationName(std::uint8_t op) {
  switch (op) {
    case kOpUpdateByDifference: return "update";
    case kOpAddFile: return "add";
    case kOpDeleteFile: return "delete";
    default: return "op " + std::to_string(op);
  }
}

std::string DosDateTimeText(std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", (v >> 25) + 1980, (v >> 21) & 15, (v >> 16) & 31,
                (v >> 11) & 31, (v >> 5) & 63, (v & 31) * 2);
  return text;
}

// One line per entry, walking the payload as the update run does.
void ListEntries(Stream& payload) {
  std::printf("Entries:\n");
  PayloadWalk walk(payload);
  TUpdateEntry entry;
  int count = 0;
  try {
    while (walk.Next(entry)) {
      ++count;
      if (walk.SizeFieldMissing()) throw EReadError();
      const bool has_size_field = entry.Operation != kOpAddFile && entry.Operation != kOpDeleteFile;
      std::printf("  %-7s %s\n          old %s  new %s  date %s  data %lld bytes%s\n",
                  OperationName(entry.Operation).c_str(), entry.FileName.c_str(),
                  entry.OldFingerprint.ToString().c_str(), entry.NewFingerprint.ToString().c_str(),
                  DosDateTimeText(entry.FileDate).c_str(), static_cast<long long>(walk.DeclaredSize()),
                  has_size_field ? " (with size field)" : "");
    }
  } catch (const EReadError&) {
    std::printf("  (the payload ends inside an entry's size field)\n");
  }
  if (count == 0) std::printf("  (none)\n");
}

}  // namespace

// Shows the header of an update file and checks its payload CRC.  Exit status
// 1 with the header's failure message when the file would not be applied.
int InfoCommand(const Args& args) {
  const std::string& path = args.at(0);
  PosixFileSystem fs;
  try {
    auto header = ReadUpdateFileHeader(fs, path);
    Stream& stream = *header.stream;
    const std::uint32_t stored = ReadPayloadCrc(stream, path);
    const std::uint32_t computed = StreamCrc32(stream);
    std::uint8_t size_bytes[4];
    // Regular files deliver all bytes up to the end in one read.
    const bool has_size = stream.ReadUpTo(size_bytes, 4) == 4;
    std::printf("File:            %s\n", path.c_str());
    std::printf("ID label:        %.*s\n", static_cast<int>(kIdLabel.size()), kIdLabel.data());
    std::printf("Old version:     %s\n", header.OldLabel.c_str());
    std::printf("New version:     %s\n", header.NewLabel.c_str());
    std::printf("All or nothing:  %s\n", header.AllOrNothing ? "yes" : "no");
    std::printf("Payload CRC:     stored %08x, computed %08x (%s)\n", stored, computed,
                stored == computed ? "ok" : "MISMATCH");
    if (has_size) {
      const auto size = static_cast<std::int32_t>(size_bytes[0] | size_bytes[1] << 8 | size_bytes[2] << 16 |
                                                   static_cast<std::uint32_t>(size_bytes[3]) << 24);
      std::printf("Payload size:    %d bytes decoded, %lld bytes compressed\n", size,
                  static_cast<long long>(stream.Size() - kPayloadOffset - 4));
    } else {
      std::printf("Payload size:    0 (the file ends inside the size field)\n");
    }
    stream.Seek(kPayloadOffset);
    CheckPayloadCrc(stream, stored);
    stream.Seek(kPayloadOffset);
    ListEntries(*OpenPayload(stream));
    return 0;
  } catch (const Error& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", ForTerminal(e.Message()).c_str());
    return 1;
  }
}

}  // namespace rivelo::tool
