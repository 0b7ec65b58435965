/*
 * Steps through a decoded payload by reading a fixed-size record, then working out from its
 * operation how many data bytes follow. Next() frames those bytes as a window and notes where the
 * following entry starts. The window keeps no position of its own: its reads move the payload
 * itself, which the next call then puts right. A negative length or a cut size field takes effect
 * one call later, after its entry is handed out.
 */
#include "engine/payload_walk.h"

#include <algorithm>

#include <string>

#include "engine/errors.h"
#include "platform/messages.h"

namespace rivelo {
namespace {

bool IsKnownOperation(std::uint8_t operation) {
  return operation == kOpUpdateByDifference || operation == kOpAddFile || operation == kOpDeleteFile;
}

// Reads up to `count` bytes, as many as the stream has.
std::size_t ReadAvailable(Stream& stream, std::uint8_t* buffer, std::size_t count) {
  std::size_t got = 0;
  while (got < count) {
    // One read may return fewer bytes than asked for, so only a zero count is taken as the end.
    const std::size_t n = stream.ReadUpTo(buffer + got, count - got);
    if (n == 0) break;
    got += n;
  }
  return got;
}

}  // namespace

std::size_t EntryData::ReadUpTo(void* buffer, std::size_t count) {
  const std::int64_t left = Left();
  if (left <= 0) return 0;
  return source_.ReadUpTo(buffer, static_cast<std::size_t>(std::min<std::int64_t>(left, count)));
}

void EntryData::Write(const void*, std::size_t) { throw WriteError(); }

void EntryData::Seek(std::int64_t position) {
  if (position < 0) throw ReadError();
  source_.Seek(start_ + position);
}

std::span<const std::uint8_t> EntryData::PeekContiguous() {
  const std::int64_t left = Left();
  if (left <= 0) return {};
  const auto shown = source_.PeekContiguous();
  return shown.first(static_cast<std::size_t>(std::min<std::int64_t>(left, shown.size())));
}

bool PayloadWalk::Next(TUpdateEntry& entry) {
  if (ended_) return false;
  if (size_missing_) {
    ended_ = true;
    throw ReadError();
  }
  if (last_) {
    ended_ = true;
    return false;
  }
  // On the first call next_ is still 0, so the walk starts wherever the payload stands.
  if (started_ && payload_.Position() != next_) payload_.Seek(next_);
  started_ = true;

  std::uint8_t raw[kUpdateEntrySize];
  if (ReadAvailable(payload_, raw, sizeof raw) < sizeof raw) {
    ended_ = true;
    return false;
  }
  entry = TUpdateEntry::Parse(raw);
  data_start_ = payload_.Position();

  std::int64_t length = 0;
  declared_ = 0;
  if (entry.Operation == kOpAddFile) {
    const std::uint32_t size = entry.NewFingerprint.SizeLow();
    declared_ = size;
    length = size;
    // A SizeLow of 0x80000000 sets last_, yet length stays 2147483648, so the data can still be
    // read.
    last_ = static_cast<std::int32_t>(size) < 0;
  } else if (entry.Operation != kOpDeleteFile) {
    std::uint8_t field[4];
    if (ReadAvailable(payload_, field, sizeof field) < sizeof field) {
      size_missing_ = true;
    } else {
      const auto n = static_cast<std::int32_t>(LoadU32(field));
      declared_ = n;
      length = std::max<std::int32_t>(n, 0);
      last_ = n < 0;
      // An operation the walk does not know reads nothing of its data, so a
      // length no payload can hold would pass unseen and end the walk in
      // silence, the entries after it never applied: the file is damaged.
      if (!IsKnownOperation(entry.Operation) && (n < 0 || n > payload_.Size() - payload_.Position())) {
        // With 10 bytes left, an N of 10 passes and 11 raises; later calls then return false.
        ended_ = true;
        throw UpdateFileError(FormatMessage(
            msg::kImpossibleEntryLength,
            {WithControlBytesEscaped(entry.FileName), std::to_string(entry.Operation), std::to_string(n),
             std::to_string(std::max<std::int64_t>(payload_.Size() - payload_.Position(), 0))}));
      }
    }
  }
  // For a first entry at 0 with N = 10, data_start_ is 285, the window starts at 289 and next_ is
  // 299.
  data_.Reset(payload_.Position(), length);
  next_ = payload_.Position() + length;
  return true;
}

}  // namespace rivelo
