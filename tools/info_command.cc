#include <cstdio>

#include "codecs/crc32.h"
#include "engine/errors.h"
#include "engine/update_file_header.h"
#include "platform/posix_file_system.h"
#include "tools/commands.h"

namespace rivelo::tool {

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
    return 0;
  } catch (const Error& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", ForTerminal(e.Message()).c_str());
    return 1;
  }
}

}  // namespace rivelo::tool
