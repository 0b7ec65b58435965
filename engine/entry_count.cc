#include "engine/entry_count.h"

#include "engine/payload_walk.h"
#include "engine/errors.h"

namespace rivelo {

std::int32_t CountPayloadEntries(Stream& payload) {
  payload.Seek(0);
  std::int32_t count = 0;
  try {
    PayloadWalk walk(payload);
    TUpdateEntry entry;
    while (walk.Next(entry)) ++count;
  } catch (const ReadError&) {
    // The run itself will meet this end and report it; the count stands.
  } catch (const UpdateFileError&) {
    // A damaged entry: the same.
  }
  payload.Seek(0);
  return count;
}

}  // namespace rivelo
