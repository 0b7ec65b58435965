#include "engine/payload_source.h"

#include <algorithm>
#include <system_error>

#include "codecs/lh5_decoder.h"
#include "engine/update_file_header.h"
#include "platform/errors.h"
#include "platform/offset_reader.h"

namespace rivelo {
namespace {

// What the check's reads raise once it is asked to stop: neither an error
// nor a damaged table, so nothing between the reads and the check's thread
// takes it for either.
struct CheckStopped {};

// The update file as the check reads it, from the check's own offsets;
// raises CheckStopped once the check is asked to stop.
class CheckReader final : public OffsetReader {
 public:
  CheckReader(Stream& file, std::int64_t start, const std::atomic<bool>& stop)
      : OffsetReader(file, start), stop_(stop) {}

  std::size_t ReadUpTo(void* buffer, std::size_t count) override {
    if (stop_.load(std::memory_order_relaxed)) throw CheckStopped{};
    return OffsetReader::ReadUpTo(buffer, count);
  }

 private:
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

CodingCheck::CodingCheck(Stream& update_file, const Lh5DecodeStream& decoding)
    : update_file_(update_file), decoding_(decoding) {}

CodingCheck::~CodingCheck() {
  stop_ = true;
  Join();
}

void CodingCheck::Begin() {
  if (begun_) return;
  begun_ = true;
  const std::optional<Lh5ResumePoint> from = decoding_.ResumePoint();
  if (!from) {
    finished_.store(true, std::memory_order_release);  // the walk has decoded every block
    return;
  }
  try {
    thread_ = std::thread([this, at = *from] { Run(at); });
  } catch (const std::system_error&) {
    Run(*from);  // no second thread to be had
  }
}

void CodingCheck::Run(const Lh5ResumePoint& from) {
  try {
    CheckReader reader(update_file_, from.byte, stop_);
    CheckLh5Coding(reader, from);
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
  Begin();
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
  if (!update_file.CanReadAt()) return {OpenPayload(update_file, in_memory_limit), nullptr};
  auto decoding = std::make_unique<Lh5DecodeStream>(update_file);
  payload.check = std::make_unique<CodingCheck>(update_file, *decoding);
  payload.stream = std::move(decoding);
  return payload;
}

}  // namespace rivelo
