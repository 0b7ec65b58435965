// Copying an entry's bytes into its working file with the writes on a second
// thread, so that producing the bytes (on a streamed payload: decoding them)
// and handing them to the system overlap on two cores.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/stream.h"

namespace rivelo {

// Copies exactly `count` bytes from `source` at its position to
// `destination` at its position and returns the CRC-32 of the bytes copied.
//
// Contract:
//  - `source` is read on the calling thread only; `destination` is written
//    on a helper thread only, in order, and by nothing else meanwhile.  Small
//    copies (below a few MiB) stay on the calling thread.
//  - A source that runs short raises ReadError, as Stream::CopyFrom does.
//    The first failure of either side is raised on the calling thread, with
//    its own type and message; the other side stops at its next piece.
//  - On every way out the helper thread has ended before the call returns.
//  - Memory: a fixed ring of a few MiB, whatever `count` is.
//  - `before_each_piece`, when given, is called on the calling thread before
//    each piece (a few hundred KiB) is read, with the bytes read and handed
//    to the writes so far (0, then rising; never `count`: nothing follows
//    the last piece).  It is where a caller may stop the copy and tell its
//    progress: whatever it raises ends the copy as a failure of the source
//    would, the pieces read before it written or not.
std::uint32_t CopyWithCrc(Stream& source, Stream& destination, std::int64_t count,
                          const std::function<void(std::int64_t copied)>& before_each_piece = {});

}  // namespace rivelo
