#include "codecs/crc32.h"

#include <gtest/gtest.h>

#include "codecs/crc32_kernels.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "codecs/fingerprint.h"
#include "platform/errors.h"
#include "platform/stream.h"

namespace rivelo {
namespace {

std::vector<std::uint8_t> RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) b = static_cast<std::uint8_t>(rng());
  return v;
}

// Tens of megabytes, eight bytes per draw.
std::vector<std::uint8_t> ManyRandomBytes(std::size_t n, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; i += 8) {
    const std::uint64_t r = rng();
    std::memcpy(v.data() + i, &r, std::min<std::size_t>(8, n - i));
  }
  return v;
}

TEST(Crc32, CheckValueAndEmpty) {
  EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(Crc32("", 0), 0u);
  EXPECT_EQ(Crc32Update("x", 0x12345678u, 0), 0x12345678u);
}

TEST(Crc32, FastPathMatchesBytewiseReferenceForEveryLengthAndAlignment) {
  const auto data = RandomBytes(4200 + 16, 1);
  for (std::size_t misalign : {0u, 1u, 3u, 7u}) {
    for (std::size_t len = 0; len <= 4200; ++len) {
      const std::uint8_t* p = data.data() + misalign;
      ASSERT_EQ(Crc32(p, len), Crc32End(Crc32UpdateBytewise(p, Crc32Begin(), len)))
          << "len " << len << " misalign " << misalign;
    }
  }
}

TEST(Crc32, PiecewiseUpdateEqualsOneCall) {
  const auto data = RandomBytes(300000, 2);
  const std::uint32_t whole = Crc32(data.data(), data.size());
  std::mt19937 rng(3);
  for (int round = 0; round < 20; ++round) {
    std::uint32_t reg = Crc32Begin();
    std::size_t at = 0;
    while (at < data.size()) {
      const std::size_t n = std::min<std::size_t>(data.size() - at, rng() % 70000);
      reg = Crc32Update(data.data() + at, reg, n);
      at += n;
    }
    ASSERT_EQ(Crc32End(reg), whole);
  }
}

TEST(Crc32, CombineOfTwoPiecesEqualsTheWhole) {
  const auto data = RandomBytes(70000, 4);
  for (const std::size_t split : {0u, 1u, 7u, 4096u, 65535u, 69999u, 70000u}) {
    const std::uint32_t a = Crc32(data.data(), split);
    const std::uint32_t b = Crc32(data.data() + split, data.size() - split);
    EXPECT_EQ(Crc32Combine(a, b, data.size() - split), Crc32(data.data(), data.size())) << "split " << split;
  }
}

// Every implementation this CPU can run, called directly, against the
// reference.  The lengths straddle the vector kernel's minimum (256) and its
// steps (256-byte rounds, then 64- and 16-byte blocks, then the last
// count % 16 bytes elsewhere); every offset within a 64-byte line catches a
// kernel that assumes alignment; the starting register is not the usual one
// so that its position in the first block is checked too.
class Crc32PathTest : public ::testing::TestWithParam<detail::Crc32Path> {
 protected:
  void SetUp() override {
    if (!detail::Crc32PathAvailable(GetParam())) GTEST_SKIP() << "this CPU cannot run the path";
  }
  std::uint32_t Update(const std::uint8_t* p, std::uint32_t crc, std::size_t n) {
    return detail::Crc32UpdateVia(GetParam(), p, crc, n);
  }
};

TEST_P(Crc32PathTest, MatchesReferenceAroundBlockSizesAtEveryOffset) {
  constexpr std::size_t kMin = 255, kMax = 1100;
  const auto data = RandomBytes(kMax + 64, 6);
  const std::uint32_t start = 0x9E3779B9u;
  std::vector<std::uint32_t> want(kMax + 1);  // want[n]: the reference over the first n bytes
  for (std::size_t offset = 0; offset < 64; ++offset) {
    const std::uint8_t* p = data.data() + offset;
    want[0] = start;
    for (std::size_t n = 1; n <= kMax; ++n) want[n] = Crc32UpdateBytewise(p + n - 1, want[n - 1], 1);
    for (std::size_t n = kMin; n <= kMax; ++n) {
      ASSERT_EQ(Update(p, start, n), want[n]) << "n " << n << " offset " << offset;
    }
  }
}

TEST_P(Crc32PathTest, MatchesReferenceOnMegabytesFromRandomRegisters) {
  const auto data = RandomBytes((3u << 20) + 77, 7);
  std::mt19937 rng(8);
  for (std::size_t n : {std::size_t{1} << 20, (std::size_t{1} << 20) + 15, data.size() - 5}) {
    const std::uint32_t start = static_cast<std::uint32_t>(rng());
    const std::uint8_t* p = data.data() + 5;
    ASSERT_EQ(Update(p, start, n), Crc32UpdateBytewise(p, start, n)) << n;
  }
}

TEST_P(Crc32PathTest, ShortAndEmptyBlocks) {
  EXPECT_EQ(Crc32End(Update(reinterpret_cast<const std::uint8_t*>("123456789"), Crc32Begin(), 9)), 0xCBF43926u);
  EXPECT_EQ(Update(nullptr, 0x12345678u, 0), 0x12345678u);
}

INSTANTIATE_TEST_SUITE_P(AllPaths, Crc32PathTest,
                         ::testing::Values(detail::Crc32Path::kPortable, detail::Crc32Path::kVpclmul),
                         [](const auto& info) {
                           return info.param == detail::Crc32Path::kPortable ? "Portable" : "Vpclmul";
                         });

// A stream that delivers at most `piece` bytes per read and can fail the Nth
// read, to exercise short reads and error paths of StreamCrc32.
class ChoppyStream final : public Stream {
 public:
  ChoppyStream(std::vector<std::uint8_t> bytes, std::size_t piece, int fail_read = 0)
      : inner_(std::move(bytes)), piece_(piece), fail_read_(fail_read) {}
  std::size_t ReadUpTo(void* b, std::size_t n) override {
    if (++reads_ == fail_read_) throw ReadError();
    return inner_.ReadUpTo(b, std::min(n, piece_));
  }
  void Write(const void* b, std::size_t n) override { inner_.Write(b, n); }
  void Seek(std::int64_t p) override { inner_.Seek(p); }
  std::int64_t Position() const override { return inner_.Position(); }
  std::int64_t Size() const override { return inner_.Size(); }

 private:
  MemoryStream inner_;
  std::size_t piece_;
  int fail_read_;
  int reads_ = 0;
};

TEST(StreamCrc32, CoversFromPositionToEndAndRestoresPosition) {
  const auto data = RandomBytes(3 * kStreamCrcPiece + 1, 4);  // a remainder of one byte
  // Reads that deliver less than asked for must not end the loop early.
  for (std::size_t piece : {std::size_t{1} << 20, kStreamCrcPiece + 1, std::size_t{4097}, std::size_t{7}}) {
    ChoppyStream s(data, piece);
    s.Seek(1000);
    EXPECT_EQ(StreamCrc32(s), Crc32(data.data() + 1000, data.size() - 1000)) << piece;
    EXPECT_EQ(s.Position(), 1000);
  }
  MemoryStream at_end(data);
  at_end.Seek(at_end.Size());
  EXPECT_EQ(StreamCrc32(at_end), 0u);
  EXPECT_EQ(at_end.Position(), at_end.Size());
}

TEST(StreamCrc32, ReadErrorPassesThroughAndPositionIsRestored) {
  ChoppyStream s(RandomBytes(200000, 5), kStreamCrcPiece, /*fail_read=*/2);
  s.Seek(77);
  EXPECT_THROW(StreamCrc32(s), ReadError);
  EXPECT_EQ(s.Position(), 77);
}

// A stream that, like a file, is read at offsets (from two threads once it
// is large), delivering at most `piece` bytes per read.  It can fail the read
// that reaches `fail_at`, and claim a size above what it holds, as a file
// that shrank after its size was asked.
class OffsetStream final : public Stream {
 public:
  OffsetStream(std::vector<std::uint8_t> bytes, std::size_t piece, std::int64_t claimed_size = -1,
               std::int64_t fail_at = -1)
      : bytes_(std::move(bytes)), piece_(piece), claimed_(claimed_size), fail_at_(fail_at) {}
  std::size_t ReadUpTo(void* b, std::size_t n) override {
    const std::size_t got = ReadAt(b, n, position_);
    position_ += static_cast<std::int64_t>(got);
    return got;
  }
  bool CanReadAt() const override { return true; }
  std::size_t ReadAt(void* b, std::size_t n, std::int64_t at) override {
    const auto size = static_cast<std::int64_t>(bytes_.size());
    if (at >= size) return 0;
    const auto got = static_cast<std::size_t>(std::min<std::int64_t>({static_cast<std::int64_t>(n),
                                                                      static_cast<std::int64_t>(piece_), size - at}));
    if (fail_at_ >= at && fail_at_ < at + static_cast<std::int64_t>(got)) throw ReadError();
    std::memcpy(b, bytes_.data() + at, got);
    return got;
  }
  void Write(const void*, std::size_t) override { throw WriteError(); }
  void Seek(std::int64_t p) override { position_ = p; }
  std::int64_t Position() const override { return position_; }
  std::int64_t Size() const override { return claimed_ >= 0 ? claimed_ : static_cast<std::int64_t>(bytes_.size()); }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t piece_;
  std::int64_t claimed_;
  std::int64_t fail_at_;
  std::int64_t position_ = 0;
};

TEST(StreamCrc32, LargeStreamReadAtOffsetsGivesTheCrcOfItsBytes) {
  // Large enough to be split between two threads, with a last stripe cut
  // short; read from the middle, in pieces that do not divide the stripes.
  const auto data = ManyRandomBytes((41u << 20) + 12345, 9);
  const std::int64_t from = 777;
  const std::uint32_t want = Crc32(data.data() + from, data.size() - from);
  struct Case {
    const char* what;
    std::size_t piece;
    std::int64_t claimed;  // -1: the true size
  };
  for (const Case& c : {Case{"whole pieces", std::size_t{1} << 20, -1}, Case{"odd pieces", 65521, -1},
                        // Said to be smaller: what lies beyond is read on in order.
                        Case{"grown since", std::size_t{1} << 20, static_cast<std::int64_t>(data.size()) - (9 << 20)},
                        // Said to be larger: the stripes run short and it is read again in order.
                        Case{"shrunk since", std::size_t{1} << 20, static_cast<std::int64_t>(data.size()) + (20 << 20)}}) {
    OffsetStream s(data, c.piece, c.claimed);
    s.Seek(from);
    EXPECT_EQ(StreamCrc32(s), want) << c.what;
    EXPECT_EQ(s.Position(), from) << c.what;
  }
}

TEST(StreamCrc32, ReadErrorOfEitherThreadPassesThrough) {
  const auto data = ManyRandomBytes(40u << 20, 10);
  for (const std::int64_t fail_at : {std::int64_t{100}, std::int64_t{(8 << 20) + 5}, std::int64_t{(40 << 20) - 1}}) {
    OffsetStream s(data, std::size_t{1} << 20, -1, fail_at);
    s.Seek(3);
    EXPECT_THROW(StreamCrc32(s), ReadError) << fail_at;
    EXPECT_EQ(s.Position(), 3);
  }
}

TEST(Fingerprint, LayoutAndComparison) {
  const auto f = TFileFingerprint::Make(0x11223344u, 0x0000000500000007ull);
  const std::uint8_t expected[12] = {0x44, 0x33, 0x22, 0x11, 5, 0, 0, 0, 7, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(f.bytes.data(), expected, 12));
  EXPECT_EQ(f.SizeHigh(), 5u);
  EXPECT_EQ(f.SizeLow(), 7u);
  // Same CRC, different size: never equal.
  EXPECT_FALSE(f == TFileFingerprint::Make(0x11223344u, 7));
  MemoryStream empty;
  EXPECT_TRUE(StreamFingerprint(empty) == TFileFingerprint{});
}

}  // namespace
}  // namespace rivelo
