#include "engine/payload_walk.h"

namespace rivelo {

bool PayloadWalk::Next(TUpdateEntry& entry) {
  if (ended_) return false;
  std::uint8_t raw[kUpdateEntrySize];
  std::size_t got = 0;
  while (got < sizeof raw) {
    const std::size_t n = payload_.ReadUpTo(raw + got, sizeof raw - got);
    if (n == 0) break;
    got += n;
  }
  if (got < sizeof raw) {
    ended_ = true;
    return false;
  }
  entry = TUpdateEntry::Parse(raw);
  entry_end_ = payload_.Position();
  return true;
}

void PayloadWalk::Advance(std::int64_t& next_pos) {
  if (next_pos == 0) {
    const std::int32_t n = payload_.ReadI32();
    next_pos = payload_.Position() + n;
  }
  const std::int64_t target = next_pos;
  next_pos = 0;
  if (target < entry_end_) {
    ended_ = true;
    return;
  }
  payload_.Seek(target);
}

}  // namespace rivelo
