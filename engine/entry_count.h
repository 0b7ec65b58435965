// Counting the entries of a decoded payload before they are applied, so that
// a front end can say "entry N of COUNT".
#pragma once

#include <cstdint>

#include "platform/stream.h"

namespace rivelo {

// Walks the payload from position 0 with the run's own walk, and returns the
// number of entries.  The payload must be able to seek back (one held in
// memory).  A payload that ends inside a size field
// counts the entries before it.  Leaves the payload at position 0.
std::int32_t CountPayloadEntries(Stream& payload);

}  // namespace rivelo
