// The walk over the entries of a decoded payload.
//
// The payload is a run of entries with no count and no terminator: each is a
// 285-byte TUpdateEntry followed by its operation's data.  The walk ends where
// fewer than 285 bytes remain.  After an entry was handled, the position of
// the next one is `next_pos` as the operation set it; when the operation did
// not get that far (next_pos still 0), the walk reads the int32 size field N
// at the current position itself and goes on N bytes after it.
//
// A length that would move the walk back into the entry just read (a negative
// N, a size taken as a negative count) ends the walk: entries are never
// visited twice, so a damaged payload cannot make the walk loop.
#pragma once

#include <cstdint>

#include "engine/update_entry.h"
#include "platform/stream.h"

namespace rivelo {

class PayloadWalk {
 public:
  explicit PayloadWalk(Stream& payload) : payload_(payload) {}

  // Reads the next entry; false when the walk has ended.  Afterwards the
  // payload stands on the first byte of the entry's data.
  bool Next(TUpdateEntry& entry);

  // Completes the framing of the entry just read and moves to the next one.
  // Reads N when `next_pos` is 0; fewer than four bytes left there raise the
  // stream's EReadError (a malformed payload).  Resets `next_pos` to 0.
  void Advance(std::int64_t& next_pos);

  // Payload position right after the current entry's 285 bytes.
  std::int64_t EntryEnd() const { return entry_end_; }

 private:
  Stream& payload_;
  std::int64_t entry_end_ = 0;
  bool ended_ = false;
};

}  // namespace rivelo
