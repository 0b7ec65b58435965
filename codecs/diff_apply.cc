// Applying a difference stream (see diff_apply.h for the format).
//
// The old file is consumed block by block, strictly forwards, into one buffer;
// each new block is assembled in a second buffer with one memcpy per literal
// gap and one per copy record, checked against its CRC-32 and only then
// written with a single call.  Two more buffers hold the block's literals (or
// raw data) and its copy records.  The four buffers bound the memory of a call
// whatever the file sizes.
//
// A damaged or hostile stream must never make us touch memory outside those
// buffers, so every count and every record is checked against the block limits
// before it is used; CRC checks alone would come too late for that.
#include "codecs/diff_apply.h"

#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "codecs/crc32.h"
#include "platform/errors.h"
#include "platform/large_buffer.h"
#include "platform/messages.h"
#include "platform/stream.h"

namespace rivelo {
namespace {

constexpr std::size_t kBufferSize = static_cast<std::size_t>(kDiffMaxBlock);
// Progress is reported before every 16th copy record.
constexpr std::int32_t kProgressEvery = 16;

[[noreturn]] void FailBlock() { throw Error(std::string(msg::kCrcError)); }

// A count field: 0 .. kDiffMaxBlock, else the block is refused.
std::int32_t ReadCount(Stream& diff) {
  const std::int32_t value = diff.ReadI32();
  if (value < 0 || value > kDiffMaxBlock) FailBlock();
  return value;
}

std::uint16_t LoadU16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::int32_t LoadI32(const std::uint8_t* p) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                   static_cast<std::uint32_t>(p[2]) << 16 |
                                   static_cast<std::uint32_t>(p[3]) << 24);
}

// The progress procedure takes int32 values; files beyond that range are
// reported at a coarser scale rather than with wrapped-around numbers.
void ReportPosition(const ProgressCallback& progress, std::int64_t current, std::int64_t total) {
  while (total > std::numeric_limits<std::int32_t>::max()) {
    current >>= 1;
    total >>= 1;
  }
  progress(static_cast<std::int32_t>(current), static_cast<std::int32_t>(total));
}

class Applier {
 public:
  Applier(Stream& diff, Stream& old_file, Stream& new_file, const ProgressCallback& progress,
          DiffWorkspace::Buffers& buffers, DiffTally* tally)
      : diff_(diff),
        old_file_(old_file),
        new_file_(new_file),
        progress_(progress),
        tally_(tally),
        data_(buffers.data.get()),
        old_(buffers.old.get()),
        rebuilt_(buffers.rebuilt.get()),
        records_(buffers.records.get()) {
    if (progress_) {
      old_size_ = old_file_.Size();
      report_position_ = old_size_ / 2 > kDiffMaxBlock;
    }
  }

  void Run() {
    for (;;) {
      const std::int32_t old_length = ReadCount(diff_);
      // A short old file must not leave stale bytes of an earlier block in
      // the buffer: ReadExactly raises instead.
      old_file_.ReadExactly(old_, static_cast<std::size_t>(old_length));
      const std::uint8_t kind = diff_.ReadU8();
      if (kind == kDiffRawBlock) {
        // A raw block's old bytes are discarded unchecked; only the tally
        // needs their CRC.
        if (tally_ != nullptr) TallyOld(Crc32(old_, static_cast<std::size_t>(old_length)), old_length);
        if (!RawBlock()) return;
      } else if (kind == kDiffPatchedBlock) {
        PatchedBlock(old_length);
      } else {
        FailBlock();
      }
    }
  }

 private:
  // Returns false for the end block.
  bool RawBlock() {
    const std::int32_t count = ReadCount(diff_);
    if (count == 0) return false;
    const std::uint32_t crc = diff_.ReadU32();
    diff_.ReadExactly(data_, static_cast<std::size_t>(count));
    if (Crc32(data_, static_cast<std::size_t>(count)) != crc) FailBlock();
    new_file_.Write(data_, static_cast<std::size_t>(count));
    TallyNew(crc, count);
    return true;
  }

  void PatchedBlock(std::int32_t old_length) {
    const std::uint32_t new_crc = diff_.ReadU32();
    const std::uint32_t old_crc = diff_.ReadU32();
    // The old bytes are not what the stream was made from: nothing we could
    // rebuild from them would be right.
    if (Crc32(old_, static_cast<std::size_t>(old_length)) != old_crc) FailBlock();
    TallyOld(old_crc, old_length);

    const std::int32_t literal_count = ReadCount(diff_);
    const std::int32_t record_bytes = ReadCount(diff_);
    diff_.ReadExactly(data_, static_cast<std::size_t>(literal_count));
    diff_.ReadExactly(records_, static_cast<std::size_t>(record_bytes));
    const std::int32_t record_count = record_bytes / kDiffRecordSize;

    // Positions are 0-based here; the records carry 1-based ones.  64-bit
    // arithmetic keeps hostile values from wrapping around.
    std::int64_t out = 0;
    std::int64_t literal = 0;
    for (std::int32_t i = 0; i < record_count; ++i) {
      if (progress_ && i % kProgressEvery == 0) {
        if (report_position_) {
          ReportPosition(progress_, old_file_.Position(), old_size_);
        } else {
          progress_(i, record_count);
        }
      }
      const std::uint8_t* record = records_ + static_cast<std::size_t>(i) * kDiffRecordSize;
      const std::int64_t copy_length = LoadU16(record);
      const std::int64_t old_pos = static_cast<std::int64_t>(LoadI32(record + 2)) - 1;
      const std::int64_t new_pos = static_cast<std::int64_t>(LoadI32(record + 6)) - 1;

      const std::int64_t gap = new_pos - out;
      if (gap < 0 || gap > literal_count - literal) FailBlock();
      if (new_pos + copy_length > kDiffMaxBlock) FailBlock();
      if (old_pos < 0 || old_pos + copy_length > old_length) FailBlock();

      std::memcpy(rebuilt_ + out, data_ + literal, static_cast<std::size_t>(gap));
      literal += gap;
      std::memcpy(rebuilt_ + new_pos, old_ + old_pos, static_cast<std::size_t>(copy_length));
      out = new_pos + copy_length;
    }

    if (Crc32(rebuilt_, static_cast<std::size_t>(out)) != new_crc) FailBlock();
    if (out > 0) new_file_.Write(rebuilt_, static_cast<std::size_t>(out));
    TallyNew(new_crc, out);
  }

  // Block CRCs go into the tally only once they are known to be those of the
  // bytes: an old block's after its check (or computed), a new block's after
  // its check and its write.
  void TallyOld(std::uint32_t crc, std::int64_t length) {
    if (tally_ == nullptr || length == 0) return;
    tally_->old_crc = Crc32Combine(tally_->old_crc, crc, static_cast<std::uint64_t>(length));
    tally_->old_bytes += static_cast<std::uint64_t>(length);
  }
  void TallyNew(std::uint32_t crc, std::int64_t length) {
    if (tally_ == nullptr || length == 0) return;
    tally_->new_crc = Crc32Combine(tally_->new_crc, crc, static_cast<std::uint64_t>(length));
    tally_->new_bytes += static_cast<std::uint64_t>(length);
  }

  Stream& diff_;
  Stream& old_file_;
  Stream& new_file_;
  const ProgressCallback& progress_;
  DiffTally* const tally_;
  std::int64_t old_size_ = 0;
  bool report_position_ = false;
  // The workspace's buffers; not zero-filled: every byte is written before
  // it is read.
  std::uint8_t* const data_;
  std::uint8_t* const old_;
  std::uint8_t* const rebuilt_;
  std::uint8_t* const records_;
};

}  // namespace

DiffWorkspace::Buffers& DiffWorkspace::Get() {
  if (!buffers_.data) {
    Buffers fresh{AllocateLargeBuffer(kBufferSize), AllocateLargeBuffer(kBufferSize),
                  AllocateLargeBuffer(kBufferSize), AllocateLargeBuffer(kBufferSize)};
    buffers_ = std::move(fresh);
  }
  return buffers_;
}

void ApplyDifferences(Stream& diff, Stream& old_file, Stream& new_file, const ProgressCallback& progress,
                      DiffWorkspace& workspace, DiffTally* tally) {
  Applier(diff, old_file, new_file, progress, workspace.Get(), tally).Run();
}

void ApplyDifferences(Stream& diff, Stream& old_file, Stream& new_file, const ProgressCallback& progress) {
  DiffWorkspace workspace;
  ApplyDifferences(diff, old_file, new_file, progress, workspace);
}

}  // namespace rivelo
