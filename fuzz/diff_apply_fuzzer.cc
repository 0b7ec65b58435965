// Two kinds of runs, chosen by the first byte:
//  - even: the input is a small old file and a difference stream, applied
//    as they stand.  Any stream may be rejected with rivelo::Error; none may
//    make the applier touch memory outside its buffers (the sanitizers watch).
//    A stream that is taken must leave a tally that is the CRC-32 and count
//    of the old bytes read and of the bytes written.
//  - odd: the input describes an old file and an edit script; the new file is
//    made from them, MakeDifferences writes the stream and the applier must
//    rebuild the new file exactly.
// Input layout after the first byte:
//   even: uint16 old length, old bytes, difference stream
//   odd:  block-size selector, uint16 old length, old bytes, edit script
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "authoring/diff_writer.h"
#include "codecs/crc32.h"
#include "codecs/diff_apply.h"
#include "platform/errors.h"
#include "platform/stream.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  std::uint8_t Byte() { return empty() ? 0 : data_[pos_++]; }
  std::span<const std::uint8_t> Take(std::size_t n) {
    n = std::min(n, size_ - pos_);
    const std::span<const std::uint8_t> s(data_ + pos_, n);
    pos_ += n;
    return s;
  }
  std::span<const std::uint8_t> Rest() { return Take(size_ - pos_); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

void ApplyAsGiven(Reader& in) {
  const std::size_t old_length = in.Byte() | in.Byte() << 8;
  const auto old_bytes = in.Take(old_length);
  const auto diff_bytes = in.Rest();
  rivelo::MemoryStream diff(Bytes(diff_bytes.begin(), diff_bytes.end()));
  rivelo::MemoryStream old_file(Bytes(old_bytes.begin(), old_bytes.end()));
  rivelo::MemoryStream new_file;
  // Old files here are far below the size that switches progress to file
  // positions, so every call names a record index, a multiple of 16 below
  // the block's record count.
  const rivelo::ProgressCallback progress = [](std::int32_t current, std::int32_t total) {
    if (current < 0 || current >= total || current % 16 != 0) std::abort();
  };
  rivelo::DiffWorkspace workspace;
  rivelo::DiffTally tally;
  try {
    rivelo::ApplyDifferences(diff, old_file, new_file, progress, workspace, &tally);
  } catch (const rivelo::Error&) {
    return;
  }
  const Bytes& written = new_file.Bytes();
  if (tally.new_bytes != written.size() || tally.new_crc != rivelo::Crc32(written.data(), written.size()) ||
      tally.old_bytes != static_cast<std::uint64_t>(old_file.Position()) ||
      tally.old_crc != rivelo::Crc32(old_bytes.data(), static_cast<std::size_t>(tally.old_bytes))) {
    std::fprintf(stderr, "tally differs from the bytes read and written\n");
    std::abort();
  }
}

void RoundTrip(Reader& in) {
  static constexpr std::size_t kBlockSizes[] = {1, 16, 64, 256, 4096, 1 << 20};
  rivelo::DiffWriterOptions options;
  options.block_size = kBlockSizes[in.Byte() % std::size(kBlockSizes)];
  const std::size_t old_length = in.Byte() | in.Byte() << 8;
  const auto old_span = in.Take(old_length);
  const Bytes old_bytes(old_span.begin(), old_span.end());

  // Edit script: each op byte holds a kind (low 2 bits) and a length.
  Bytes new_bytes;
  std::size_t cursor = 0;
  // Bounded so that a run stays fast even with a block size of 1.
  constexpr std::size_t kMaxNew = 1 << 16;
  while (!in.empty() && new_bytes.size() < kMaxNew) {
    const std::uint8_t op = in.Byte();
    std::size_t n = (op >> 2) + 1;
    switch (op & 3) {
      case 0:  // copy from the old cursor
      case 3:  // long copy
        if (op & 1) n *= 64;
        for (std::size_t i = 0; i < n && !old_bytes.empty(); ++i) {
          if (cursor >= old_bytes.size()) cursor = 0;
          new_bytes.push_back(old_bytes[cursor++]);
        }
        break;
      case 1:  // skip old bytes
        cursor += n;
        break;
      default: {  // insert fresh bytes
        const auto fresh = in.Take(n);
        new_bytes.insert(new_bytes.end(), fresh.begin(), fresh.end());
      }
    }
  }

  const Bytes diff_bytes = rivelo::MakeDifferences(old_bytes, new_bytes, options);
  rivelo::MemoryStream diff(diff_bytes);
  rivelo::MemoryStream old_file(old_bytes);
  rivelo::MemoryStream new_file;
  rivelo::ApplyDifferences(diff, old_file, new_file, {});
  if (new_file.Bytes() != new_bytes || old_file.Position() != old_file.Size()) {
    std::fprintf(stderr, "round trip failed: old %zu new %zu rebuilt %zu block size %zu\n", old_bytes.size(),
                 new_bytes.size(), new_file.Bytes().size(), options.block_size);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  Reader in(data, size);
  if (in.Byte() & 1) {
    RoundTrip(in);
  } else {
    ApplyAsGiven(in);
  }
  return 0;
}
