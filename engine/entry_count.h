// Counting the entries of a decoded payload before or while they are
// applied, so that a front end can say "entry N of COUNT".
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <thread>

#include "platform/stream.h"

namespace rivelo {

// Walks the payload from position 0 with the run's own walk, and returns the
// number of entries.  The payload must be able to seek back (one held in
// memory).  A payload that ends inside a size field
// counts the entries before it.  Leaves the payload at position 0.
std::int32_t CountPayloadEntries(Stream& payload);

// The count of a streamed payload's entries, made on a thread of its own by
// a second decoding that reads the update file at offsets (Stream::ReadAt),
// so neither the walk's place in that file nor its decoder is touched.  A
// streamed payload has no way to its entries but decoding all of it: done
// first, that pass would delay every large run by its whole length; beside
// the run, on another core, it costs no time the run waits for.  The count
// is only ever a label: when it cannot be had (no thread, a damaged code
// table, a read error) it stays unknown and the run meets the fault itself.
//
// Contract: `update_file` can be read at offsets; `payload_start` is where
// its payload begins (OriginalSize).  The file must outlive the object,
// whose destructor stops the thread and waits for it.
class EntryCounter {
 public:
  EntryCounter(Stream& update_file, std::int64_t payload_start);
  ~EntryCounter();
  EntryCounter(const EntryCounter&) = delete;
  EntryCounter& operator=(const EntryCounter&) = delete;

  // The number of entries once the count has ended; does not wait.
  std::optional<std::int32_t> Count() const;
  // Waits for the count to end (for tests and callers that can afford it).
  std::optional<std::int32_t> Await();

 private:
  void Run(std::int64_t start);

  Stream& update_file_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> finished_{false};
  std::int32_t count_ = -1;  // -1: unknown; written before finished_
  std::thread thread_;
};

}  // namespace rivelo
