// The decoded payload of an update file, as a stream the walk reads.
//
// A payload up to `in_memory_limit` bytes is decoded into memory at once: the
// fastest way, and a damaged code table stops the run before anything acts
// on the payload.  A larger one is decoded as it is read, in fixed memory
// whatever its size; its coding is checked by a second decoding that keeps
// nothing, on a thread of its own while the walk decodes (CodingCheck), and
// the run waits for that check before it changes anything in the target
// folder.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <thread>

#include "platform/errors.h"
#include "platform/stream.h"

namespace rivelo {

// Above this decoded size the payload is streamed.  At 16 MiB the in-memory
// payload, the difference applier's 8 MiB and the rest of the run stay well
// inside a 64 MiB working set.
inline constexpr std::int64_t kInMemoryPayloadLimit = std::int64_t{16} << 20;

// `update_file` stands at OriginalSize (offset 84) and must outlive the
// returned stream, which reads it.  The result stands at position 0; its size
// is OriginalSize (0 when that is 0 or less or cut short).  A damaged code
// table raises DamagedCodeTable from here, never later: a streamed payload
// is checked whole first.
std::unique_ptr<Stream> OpenPayload(Stream& update_file, std::int64_t in_memory_limit = kInMemoryPayloadLimit);

// The check of a streamed payload's coding, running on a thread of its own:
// it decodes the whole framed stream from where it started, keeping nothing,
// only to find a damaged code table (CheckLh5Coding).  It reads the update
// file at offsets (Stream::ReadAt), so the walk's own reads of that file are
// not disturbed.
//
// Contract: nothing in the target folder may change before Await() has
// returned, so that a damaged code table anywhere in the payload leaves the
// folder as it was and no log is written.  The destructor stops the thread
// and waits for it; the update file must outlive the object.
class CodingCheck {
 public:
  // Starts checking `update_file` (which can be read at offsets) from
  // `start`, where OriginalSize stands.  Nothing when no thread can be had:
  // the caller then checks the coding itself before the walk.
  static std::unique_ptr<CodingCheck> Start(Stream& update_file, std::int64_t start);

  ~CodingCheck();
  CodingCheck(const CodingCheck&) = delete;
  CodingCheck& operator=(const CodingCheck&) = delete;

  // Waits for the whole check.  Raises DamagedCodeTable when the coding is
  // damaged, and the check's own failure (a read error of the update file,
  // lack of memory) when it could not finish: either way nothing may act on
  // the payload.  Every later call gives the same outcome.
  void Await();
  // The same wait for a run that ends anyway: raises only DamagedCodeTable,
  // which takes the place of whatever ends the run.
  void AwaitDamage();
  // True once the check has ended and found the coding sound; does not wait.
  bool Passed() const { return finished_.load(std::memory_order_acquire) && !damaged_ && !failure_; }

 private:
  CodingCheck(Stream& update_file, std::int64_t start);
  void Run(std::int64_t start);
  void Join();

  Stream& update_file_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> finished_{false};
  std::optional<DamagedCodeTable> damaged_;
  std::exception_ptr failure_;
  std::thread thread_;  // last: starts once the members above exist
};

// The payload after checking its CRC-32 against `stored_crc` (the field
// before OriginalSize), which raises UpdateFileError "Invalid changes..." as
// CheckPayloadCrc does.  The CRC is checked first, over the compressed bytes
// as they lie in the file: a payload that fails it raises that error even
// when its coding is damaged too.
struct CheckedPayload {
  std::unique_ptr<Stream> stream;
  // A streamed payload's coding check, still running; empty when the coding
  // is checked already (held in memory, or checked before the walk).
  std::unique_ptr<CodingCheck> check;
};
CheckedPayload OpenCheckedPayload(Stream& update_file, std::uint32_t stored_crc,
                                  std::int64_t in_memory_limit = kInMemoryPayloadLimit);

}  // namespace rivelo
