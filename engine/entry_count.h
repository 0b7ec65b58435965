// Counting the entries of a decoded payload before they are applied, so that
// a front end can say "entry N of COUNT".
#pragma once

#include <cstdint>

#include "platform/stream.h"

namespace rivelo {

// Walks the payload from position 0 with the framing the update run uses when
// every entry's data is as its header says (an add's data is the new file,
// a delete has none, any other entry starts with its size field), and
// returns the number of entries.  A payload that ends inside a size field
// counts the entries before it.  Leaves the payload at position 0.
std::int32_t CountPayloadEntries(Stream& payload);

}  // namespace rivelo
