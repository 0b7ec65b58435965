// The decoded payload of an update file, as a stream the walk reads.
//
// A payload up to `in_memory_limit` bytes is decoded into memory at once: the
// fastest way, and a damaged code table stops the run before anything acts
// on the payload.  A larger one is first decoded once without keeping
// anything, only to find a damaged code table, and is then decoded again as
// it is read; memory stays fixed whatever the size.  Either way a damaged
// code table raises DamagedCodeTable from OpenPayload, never later.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/stream.h"

namespace rivelo {

// Above this decoded size the payload is streamed.  At 16 MiB the in-memory
// payload, the difference applier's 8 MiB and the rest of the run stay well
// inside a 64 MiB working set.
inline constexpr std::int64_t kInMemoryPayloadLimit = std::int64_t{16} << 20;

// `update_file` stands at OriginalSize (offset 84) and must outlive the
// returned stream, which reads it.  The result stands at position 0; its size
// is OriginalSize (0 when that is 0 or less or cut short).
std::unique_ptr<Stream> OpenPayload(Stream& update_file, std::int64_t in_memory_limit = kInMemoryPayloadLimit);

// The same after checking the payload's CRC-32 against `stored_crc` (the
// field before OriginalSize), which raises EUpdateFileError "Invalid
// changes..." as CheckPayloadCrc does.  The CRC is checked first: a payload
// that fails it raises that error even when its coding is damaged too.  A
// streamed payload is checksummed in the pass that checks its coding, so its
// compressed bytes are read once for both.
std::unique_ptr<Stream> OpenCheckedPayload(Stream& update_file, std::uint32_t stored_crc,
                                           std::int64_t in_memory_limit = kInMemoryPayloadLimit);

}  // namespace rivelo
