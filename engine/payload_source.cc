#include "engine/payload_source.h"

#include <algorithm>
#include <system_error>

#include "codecs/lh5_decoder.h"
#include "engine/update_file_header.h"
#include "platform/errors.h"

namespace rivelo {
namespace {

// What the check's reads raise once it is asked to stop: neither an error
// nor a damaged table, so nothing between the reads and the check's thread
// takes it for either.
struct CheckStopped {};

// The update file as the check reads it: forwards from `start`, at offsets
// of its own, so the walk's position in the same file stays untouched.
class OffsetReader final : public Stream {
 public:
  OffsetReader(Stream& file, std::int64_t start, const std::atomic<bool>& stop)
      : file_(file), position_(start), stop_(stop) {}

  std::size_t ReadUpTo(void* buffer, std::size_t count) override {
    if (stop_.load(std::memory_order_relaxed)) throw CheckStopped{};
    const std::size_t n = file_.ReadAt(buffer, count, position_);
    position_ += static_cast<std::int64_t>(n);
    return n;
  }
  void Write(const void*, std::size_t) override { throw WriteError(); }
  void Seek(std::int64_t position) override {
    if (position < 0) throw ReadError();
    position_ = position;
  }
  std::int64_t Position() const override { return position_; }
  std::int64_t Size() const override { return file_.Size(); }

 private:
  Stream& file_;
  std::int64_t position_;
  const std::atomic<bool>& stop_;
};

}  // namespace

std::unique_ptr<Stream> OpenPayload(Stream& update_file, std::int64_t in_memory_limit) {
  const std::int64_t start = update_file.Position();
  // OriginalSize as the decoder takes it: a field cut short means none.
  const std::int64_t original_size = ReadOriginalSize(update_file).value_or(0);
  update_file.Seek(start);
  if (original_size <= in_memory_limit) {
    auto payload = std::make_unique<MemoryStream>();
    Lh5Decode(update_file, *payload);
    payload->Seek(0);
    return payload;
  }
  CheckLh5Coding(update_file);
  update_file.Seek(start);
  return std::make_unique<Lh5DecodeStream>(update_file);
}

CodingCheck::CodingCheck(Stream& update_file, std::int64_t start)
    : update_file_(update_file), thread_([this, start] { Run(start); }) {}

std::unique_ptr<CodingCheck> CodingCheck::Start(Stream& update_file, std::int64_t start) {
  if (!update_file.CanReadAt()) return nullptr;
  try {
    return std::unique_ptr<CodingCheck>(new CodingCheck(update_file, start));
  } catch (const std::system_error&) {
    return nullptr;  // no second thread to be had
  }
}

CodingCheck::~CodingCheck() {
  stop_ = true;
  Join();
}

void CodingCheck::Run(std::int64_t start) {
  try {
    OffsetReader reader(update_file_, start, stop_);
    CheckLh5Coding(reader);
  } catch (const DamagedCodeTable& damage) {
    damaged_ = damage;
  } catch (const CheckStopped&) {
    // Nobody waits for the outcome any more.
  } catch (...) {
    failure_ = std::current_exception();
  }
  finished_.store(true, std::memory_order_release);
}

void CodingCheck::Join() {
  if (thread_.joinable()) thread_.join();
}

void CodingCheck::Await() {
  AwaitDamage();
  if (failure_) std::rethrow_exception(failure_);
}

void CodingCheck::AwaitDamage() {
  Join();
  if (damaged_) throw *damaged_;
}

CheckedPayload OpenCheckedPayload(Stream& update_file, std::uint32_t stored_crc, std::int64_t in_memory_limit) {
  const std::int64_t start = update_file.Position();
  // The CRC-32 speaks first: a payload that fails it is reported as such,
  // whatever its coding.  Reading the compressed bytes once more for it costs
  // little beside decoding them.
  CheckPayloadCrc(update_file, stored_crc);
  update_file.Seek(start);
  const std::int64_t original_size = ReadOriginalSize(update_file).value_or(0);
  update_file.Seek(start);
  CheckedPayload payload;
  if (original_size <= in_memory_limit) {
    payload.stream = OpenPayload(update_file, in_memory_limit);
    return payload;
  }
  payload.check = CodingCheck::Start(update_file, start);
  if (!payload.check) return {OpenPayload(update_file, in_memory_limit), nullptr};
  payload.stream = std::make_unique<Lh5DecodeStream>(update_file);
  return payload;
}

}  // namespace rivelo
