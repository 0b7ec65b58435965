#include "engine/payload_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "authoring/lh5_encoder.h"
#include "codecs/lh5_decoder.h"
#include "platform/errors.h"

namespace rivelo {
namespace {

using Bytes = std::vector<std::uint8_t>;

// An update file in memory that can be read at offsets, counting those
// reads (the check's) and failing them on request.
class PositionalBytes final : public Stream {
 public:
  explicit PositionalBytes(Bytes bytes) : bytes_(std::move(bytes)) {}
  std::size_t ReadUpTo(void* buffer, std::size_t count) override {
    const std::size_t n = Copy(buffer, count, position_);
    position_ += static_cast<std::int64_t>(n);
    return n;
  }
  bool CanReadAt() const override { return true; }
  std::size_t ReadAt(void* buffer, std::size_t count, std::int64_t offset) override {
    ++reads_at;
    if (fail_reads_at) throw ReadError();
    return Copy(buffer, count, offset);
  }
  void Write(const void*, std::size_t) override { throw WriteError(); }
  void Seek(std::int64_t position) override { position_ = position; }
  std::int64_t Position() const override { return position_; }
  std::int64_t Size() const override { return static_cast<std::int64_t>(bytes_.size()); }

  int reads_at = 0;
  bool fail_reads_at = false;

 private:
  std::size_t Copy(void* buffer, std::size_t count, std::int64_t offset) const {
    if (offset >= Size()) return 0;
    const auto n = std::min<std::size_t>(count, bytes_.size() - static_cast<std::size_t>(offset));
    std::memcpy(buffer, bytes_.data() + offset, n);
    return n;
  }
  Bytes bytes_;
  std::int64_t position_ = 0;
};

// The check reads only what the walk's decoder has not decoded when it
// begins: nothing once every block is decoded, the rest otherwise, where it
// finds a damaged table the walk has not reached.  Its own read error is a
// failure of the run, but not one that takes the place of another.
TEST(CodingCheck, ChecksOnlyWhatTheWalkHasNotDecoded) {
  std::mt19937 random(3);
  Bytes data;
  while (data.size() < 1'500'000) data.insert(data.end(), 1 + random() % 9, static_cast<std::uint8_t>(random()));
  Lh5EncoderOptions small_blocks;
  small_blocks.block_symbols = 2500;
  const Bytes sound = Lh5EncodeFramed(data, small_blocks);
  Bytes damaged = sound;  // a header past the sound blocks that the output needs
  damaged.insert(damaged.end(), 64, 0xFF);
  const auto more = static_cast<std::uint32_t>(data.size() + 600);
  for (int i = 0; i < 4; ++i) damaged[i] = static_cast<std::uint8_t>(more >> (8 * i));

  enum class Outcome { kPassed, kDamaged, kReadError };
  struct Case {
    const char* what;
    const Bytes& file;
    std::size_t walked;  // output bytes the walk reads before the check begins
    bool fail_reads;
    Outcome outcome;
    bool reads;  // whether the check reads the file
  };
  for (const Case& c : {Case{"all decoded", sound, data.size(), false, Outcome::kPassed, false},
                        Case{"all decoded, reads would fail", sound, data.size(), true, Outcome::kPassed, false},
                        Case{"nothing decoded", sound, 0, false, Outcome::kPassed, true},
                        Case{"half decoded", sound, data.size() / 2, false, Outcome::kPassed, true},
                        Case{"damage ahead of the walk", damaged, data.size() / 2, false, Outcome::kDamaged, true},
                        Case{"read error", sound, data.size() / 2, true, Outcome::kReadError, true}}) {
    PositionalBytes file(c.file);
    Lh5DecodeStream decoding(file);
    Bytes walked(c.walked);
    decoding.ReadExactly(walked.data(), walked.size());
    file.fail_reads_at = c.fail_reads;
    CodingCheck check(file, decoding);
    EXPECT_FALSE(check.Passed()) << c.what;  // not begun
    for (int again = 0; again < 2; ++again) {
      switch (c.outcome) {
        case Outcome::kPassed:
          EXPECT_NO_THROW(check.Await()) << c.what;
          EXPECT_TRUE(check.Passed()) << c.what;
          break;
        case Outcome::kDamaged:
          EXPECT_THROW(check.Await(), DamagedCodeTable) << c.what;
          EXPECT_THROW(check.AwaitDamage(), DamagedCodeTable) << c.what;
          break;
        case Outcome::kReadError:
          EXPECT_THROW(check.Await(), ReadError) << c.what;
          EXPECT_NO_THROW(check.AwaitDamage()) << c.what;
          break;
      }
    }
    EXPECT_EQ(file.reads_at > 0, c.reads) << c.what;
  }
}

}  // namespace
}  // namespace rivelo
