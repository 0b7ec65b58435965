#include "engine/entry_count.h"

#include "engine/payload_walk.h"
#include "platform/errors.h"

namespace rivelo {

std::int32_t CountPayloadEntries(Stream& payload) {
  payload.Seek(0);
  PayloadWalk walk(payload);
  TUpdateEntry entry;
  std::int32_t count = 0;
  try {
    while (walk.Next(entry)) {
      ++count;
      const std::int64_t here = payload.Position();
      std::int64_t next_pos = 0;
      if (entry.Operation == kOpAddFile) next_pos = here + static_cast<std::int32_t>(entry.NewFingerprint.SizeLow());
      if (entry.Operation == kOpDeleteFile) next_pos = here;
      walk.Advance(next_pos);
    }
  } catch (const EReadError&) {
    // The run itself will meet this end and report it; the count stands.
  }
  payload.Seek(0);
  return count;
}

}  // namespace rivelo
