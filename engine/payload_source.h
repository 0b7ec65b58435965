// The decoded payload of an update file, as a stream the walk reads.
//
// A payload up to `in_memory_limit` bytes is decoded into memory at once: the
// fastest way, and a damaged code table stops the run before anything acts
// on the payload.  A larger one is decoded as it is read, in fixed memory
// whatever its size.  Its walk meets a damaged table only when it reaches
// it, so before the run first changes anything in the target folder the
// rest of the payload, from where the walk's decoder stands, is checked by a
// second decoding that keeps nothing (CodingCheck).  When the walk has
// decoded the whole payload by then, as a single large file's does, nothing
// is decoded twice.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <thread>

#include "codecs/lh5_decoder.h"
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

// The check of the part of a streamed payload's coding that the walk has
// not decoded yet, only to find a damaged code table (CheckLh5Coding).  The
// walk's decoder raises DamagedCodeTable for every block it reads, so the
// check begins where that decoder stands when the run is about to change
// the folder: at the start of its current block (at most one block is read
// twice), up to the payload's end, or nowhere when the walk has decoded the
// whole payload already.  It runs on a thread of its own, so that the
// caller can meanwhile do work that changes nothing (flush the files it
// built), or on the caller's when no thread can be had, and reads the
// update file at offsets (Stream::ReadAt), so the walk's place in that file
// stays untouched.
//
// Contract: nothing in the target folder may change before Await() has
// returned, so that a damaged code table anywhere in the payload leaves the
// folder as it was and no log is written.  The walk's decoder must not be
// read between Begin() and the end of the check's thread, which Await()
// waits for.  The destructor stops the thread and waits for it; the update
// file and the decoder must outlive the object.
class CodingCheck {
 public:
  // The check of what `decoding` decodes from `update_file` (which can be
  // read at offsets); not begun.
  CodingCheck(Stream& update_file, const Lh5DecodeStream& decoding);

  ~CodingCheck();
  CodingCheck(const CodingCheck&) = delete;
  CodingCheck& operator=(const CodingCheck&) = delete;

  // Begins the check from where `decoding` stands now, without waiting for
  // it (unless it runs on the caller's thread).  Later calls do nothing.
  void Begin();
  // Begins the check when it has not begun, and waits for all of it.
  // Raises DamagedCodeTable when the coding is damaged, and the check's own
  // failure (a read error of the update file, lack of memory) when it could
  // not finish: either way nothing may act on the payload.  Every later call
  // gives the same outcome.
  void Await();
  // The same wait for a run that ends anyway: raises only DamagedCodeTable,
  // which takes the place of whatever ends the run.
  void AwaitDamage();
  // True once the check has ended and found the coding sound; does not wait.
  bool Passed() const { return finished_.load(std::memory_order_acquire) && !damaged_ && !failure_; }

 private:
  void Run(const Lh5ResumePoint& from);
  void Join();

  Stream& update_file_;
  const Lh5DecodeStream& decoding_;
  bool begun_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<bool> finished_{false};
  std::optional<DamagedCodeTable> damaged_;
  std::exception_ptr failure_;
  std::thread thread_;
};

// The payload after checking its CRC-32 against `stored_crc` (the field
// before OriginalSize), which raises UpdateFileError "Invalid changes..." as
// CheckPayloadCrc does.  The CRC is checked first, over the compressed bytes
// as they lie in the file: a payload that fails it raises that error even
// when its coding is damaged too.
struct CheckedPayload {
  std::unique_ptr<Stream> stream;
  // A streamed payload's coding check, not begun; empty when the coding is
  // checked already (held in memory, or checked before the walk).
  std::unique_ptr<CodingCheck> check;
};
CheckedPayload OpenCheckedPayload(Stream& update_file, std::uint32_t stored_crc,
                                  std::int64_t in_memory_limit = kInMemoryPayloadLimit);

}  // namespace rivelo
