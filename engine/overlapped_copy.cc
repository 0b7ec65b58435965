#include "engine/overlapped_copy.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "codecs/crc32.h"
#include "platform/errors.h"
#include "platform/io_buffer.h"

namespace rivelo {
namespace {

constexpr std::size_t kPieceSize = std::size_t{256} << 10;
constexpr std::size_t kPieces = 8;
// Below this a thread costs more than the overlap saves.
constexpr std::int64_t kOverlapThreshold = std::int64_t{4} << 20;

// Fills `piece` with the next `want` bytes of `source`; raises ReadError
// when it ends first.
void ReadPiece(Stream& source, std::uint8_t* piece, std::size_t want) {
  std::size_t got = 0;
  while (got < want) {
    const auto shown = source.PeekContiguous();
    if (!shown.empty()) {
      const std::size_t n = std::min(want - got, shown.size());
      std::memcpy(piece + got, shown.data(), n);
      source.Seek(source.Position() + static_cast<std::int64_t>(n));
      got += n;
      continue;
    }
    const std::size_t n = source.ReadUpTo(piece + got, want - got);
    if (n == 0) throw ReadError();
    got += n;
  }
}

// The bounded hand-over between the reading thread (producer) and the
// writing thread (consumer): a ring of kPieces buffers.  Either side may
// stop the other: the producer when it is done or failed, the consumer when
// a write failed.
class PieceRing {
 public:
  PieceRing() {
    for (auto& piece : pieces_) piece = AllocateIoBuffer(kPieceSize);
  }

  // Producer: the next free buffer, or nullptr once the consumer stopped.
  std::uint8_t* WaitForFree() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return filled_ < kPieces || consumer_stopped_; });
    return consumer_stopped_ ? nullptr : pieces_[(first_ + filled_) % kPieces].get();
  }
  void Publish(std::size_t size) {
    {
      const std::lock_guard lock(mutex_);
      sizes_[(first_ + filled_) % kPieces] = size;
      ++filled_;
    }
    changed_.notify_all();
  }
  void ProducerDone() {
    {
      const std::lock_guard lock(mutex_);
      producer_done_ = true;
    }
    changed_.notify_all();
  }

  // The producer failed: what it published is not wanted any more.
  void Abandon() {
    {
      const std::lock_guard lock(mutex_);
      producer_done_ = abandoned_ = true;
    }
    changed_.notify_all();
  }

  // Consumer: the oldest filled buffer and its size, or nullptr when the
  // producer is done and every buffer was taken, or gave up.
  std::uint8_t* WaitForFilled(std::size_t& size) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return filled_ > 0 || producer_done_; });
    if (filled_ == 0 || abandoned_) return nullptr;
    size = sizes_[first_];
    return pieces_[first_].get();
  }
  void Release() {
    {
      const std::lock_guard lock(mutex_);
      first_ = (first_ + 1) % kPieces;
      --filled_;
    }
    changed_.notify_all();
  }
  void ConsumerStopped() {
    {
      const std::lock_guard lock(mutex_);
      consumer_stopped_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::array<IoBuffer, kPieces> pieces_;
  std::array<std::size_t, kPieces> sizes_{};
  std::size_t first_ = 0;   // oldest filled buffer
  std::size_t filled_ = 0;  // filled buffers from first_ on
  bool producer_done_ = false;
  bool abandoned_ = false;
  bool consumer_stopped_ = false;
};

// The writing side: owns the helper thread, which writes and checksums each
// piece in order.  Joined on every way out; a failure of the writes is kept
// for the calling thread.
class PieceWriter {
 public:
  PieceWriter(PieceRing& ring, Stream& destination)
      : ring_(ring), thread_([this, &destination] { Run(destination); }) {}
  PieceWriter(const PieceWriter&) = delete;
  PieceWriter& operator=(const PieceWriter&) = delete;
  // Reached without Finish only when the reading side failed: the writes
  // stop and their own failure, if any, gives way to that one.
  ~PieceWriter() {
    if (!thread_.joinable()) return;
    ring_.Abandon();
    thread_.join();
  }

  // Waits for every published piece to be written; raises the writes'
  // failure, if any.  Returns the CRC-32 of what was written.
  std::uint32_t Finish() {
    ring_.ProducerDone();
    thread_.join();
    if (failure_) std::rethrow_exception(failure_);
    return Crc32End(crc_);
  }

 private:
  void Run(Stream& destination) {
    try {
      std::size_t size = 0;
      while (const std::uint8_t* piece = ring_.WaitForFilled(size)) {
        crc_ = Crc32Update(piece, crc_, size);
        destination.Write(piece, size);
        ring_.Release();
      }
    } catch (...) {
      failure_ = std::current_exception();
      ring_.ConsumerStopped();
    }
  }

  PieceRing& ring_;
  std::uint32_t crc_ = Crc32Begin();
  std::exception_ptr failure_;
  std::thread thread_;  // last: starts once the members above exist
};

std::uint32_t CopyInPlace(Stream& source, Stream& destination, std::int64_t count,
                          const std::function<void(std::int64_t)>& before_each_piece) {
  std::uint32_t crc = Crc32Begin();
  IoBuffer buffer;
  std::int64_t copied = 0;
  while (count > 0) {
    if (before_each_piece) before_each_piece(copied);
    auto shown = source.PeekContiguous();
    if (shown.empty()) {
      if (!buffer) buffer = AllocateIoBuffer(kPieceSize);
      const std::size_t n = source.ReadUpTo(buffer.get(), static_cast<std::size_t>(std::min<std::int64_t>(count, kPieceSize)));
      if (n == 0) throw ReadError();
      shown = {buffer.get(), n};
    } else {
      // A piece at a time, as read pieces are: between two of them the copy
      // may be asked to stop.
      shown = shown.first(static_cast<std::size_t>(
          std::min({count, static_cast<std::int64_t>(shown.size()), static_cast<std::int64_t>(kPieceSize)})));
      source.Seek(source.Position() + static_cast<std::int64_t>(shown.size()));
    }
    crc = Crc32Update(shown.data(), crc, shown.size());
    destination.Write(shown.data(), shown.size());
    count -= static_cast<std::int64_t>(shown.size());
    copied += static_cast<std::int64_t>(shown.size());
  }
  return Crc32End(crc);
}

}  // namespace

std::uint32_t CopyWithCrc(Stream& source, Stream& destination, std::int64_t count,
                          const std::function<void(std::int64_t copied)>& before_each_piece) {
  if (count < kOverlapThreshold) return CopyInPlace(source, destination, count, before_each_piece);
  PieceRing ring;
  std::optional<PieceWriter> writer;
  try {
    writer.emplace(ring, destination);
  } catch (const std::system_error&) {
    return CopyInPlace(source, destination, count, before_each_piece);  // no second thread to be had: the same copy, unshared
  }
  std::int64_t copied = 0;
  while (count > 0) {
    std::uint8_t* piece = ring.WaitForFree();
    if (piece == nullptr) break;  // the writes failed: Finish raises it
    if (before_each_piece) before_each_piece(copied);
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(count, kPieceSize));
    ReadPiece(source, piece, n);
    ring.Publish(n);
    count -= static_cast<std::int64_t>(n);
    copied += static_cast<std::int64_t>(n);
  }
  return writer->Finish();
}

}  // namespace rivelo
