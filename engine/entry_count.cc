#include "engine/entry_count.h"

#include <atomic>
#include <system_error>

#include "codecs/lh5_decoder.h"
#include "engine/errors.h"
#include "engine/payload_walk.h"
#include "platform/offset_reader.h"

namespace rivelo {
namespace {

// What the counter raises once it is asked to stop: nothing that a walk
// takes for an end of the payload.
struct CountStopped {};

// Counts the entries from where `payload` stands.  A payload that ends early
// or holds a damaged entry counts the entries before: the run itself will
// meet that end and report it.  With `stop`, raises CountStopped once it is
// set, looked at before every entry: a small piece of the update file may
// decode to millions of them.
std::int32_t CountFrom(Stream& payload, const std::atomic<bool>* stop = nullptr) {
  std::int32_t count = 0;
  try {
    PayloadWalk walk(payload);
    TUpdateEntry entry;
    while (walk.Next(entry)) {
      if (stop != nullptr && stop->load(std::memory_order_relaxed)) throw CountStopped{};
      ++count;
    }
  } catch (const ReadError&) {
  } catch (const UpdateFileError&) {
  }
  return count;
}

class StoppableReader final : public OffsetReader {
 public:
  StoppableReader(Stream& file, std::int64_t start, const std::atomic<bool>& stop)
      : OffsetReader(file, start), stop_(stop) {}

  std::size_t ReadUpTo(void* buffer, std::size_t count) override {
    if (stop_.load(std::memory_order_relaxed)) throw CountStopped{};
    return OffsetReader::ReadUpTo(buffer, count);
  }

 private:
  const std::atomic<bool>& stop_;
};

}  // namespace

std::int32_t CountPayloadEntries(Stream& payload) {
  payload.Seek(0);
  const std::int32_t count = CountFrom(payload);
  payload.Seek(0);
  return count;
}

EntryCounter::EntryCounter(Stream& update_file, std::int64_t payload_start) : update_file_(update_file) {
  try {
    thread_ = std::thread([this, payload_start] { Run(payload_start); });
  } catch (const std::system_error&) {
    finished_.store(true, std::memory_order_release);  // no second thread: no count
  }
}

EntryCounter::~EntryCounter() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void EntryCounter::Run(std::int64_t start) {
  try {
    StoppableReader reader(update_file_, start, stop_);
    Lh5DecodeStream payload(reader);
    count_ = CountFrom(payload, &stop_);
  } catch (...) {
    // A damaged code table, a stop, lack of memory: the count stays unknown.
  }
  finished_.store(true, std::memory_order_release);
}

std::optional<std::int32_t> EntryCounter::Count() const {
  if (!finished_.load(std::memory_order_acquire) || count_ < 0) return std::nullopt;
  return count_;
}

std::optional<std::int32_t> EntryCounter::Await() {
  if (thread_.joinable()) thread_.join();
  return Count();
}

}  // namespace rivelo
