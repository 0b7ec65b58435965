#include "engine/overlapped_copy.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "codecs/crc32.h"
#include "platform/errors.h"
#include "platform/stream.h"

namespace rivelo {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Random(std::size_t n) {
  std::mt19937 random(static_cast<unsigned>(n));
  Bytes bytes(n);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

// A source that shows nothing in place, so its bytes come through ReadUpTo,
// a few at a time.
class Trickle final : public Stream {
 public:
  explicit Trickle(const Bytes& bytes) : inner_(bytes) {}
  std::size_t ReadUpTo(void* buffer, std::size_t count) override {
    return inner_.ReadUpTo(buffer, std::min<std::size_t>(count, 70001));
  }
  void Write(const void*, std::size_t) override { throw WriteError(); }
  void Seek(std::int64_t position) override { inner_.Seek(position); }
  std::int64_t Position() const override { return inner_.Position(); }
  std::int64_t Size() const override { return inner_.Size(); }

 private:
  MemoryStream inner_;
};

// A destination whose writes fail once `allowed` bytes went through.
class FullDisk final : public Stream {
 public:
  explicit FullDisk(std::size_t allowed) : allowed_(allowed) {}
  std::size_t ReadUpTo(void*, std::size_t) override { return 0; }
  void Write(const void*, std::size_t count) override {
    if (count > allowed_) throw WriteError();
    allowed_ -= count;
  }
  void Seek(std::int64_t) override {}
  std::int64_t Position() const override { return 0; }
  std::int64_t Size() const override { return 0; }

 private:
  std::size_t allowed_;
};

// Sizes on both sides of the point where the writes move to a second thread,
// and pieces that do not divide them; sources shown in place and not.
TEST(CopyWithCrc, CopiesExactlyTheCountAndChecksumsIt) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4 << 20} - 1, std::size_t{4 << 20},
                                 std::size_t{9 << 20} + 3}) {
    const Bytes bytes = Random(size + 5);  // five bytes more than are copied
    for (const bool in_place : {true, false}) {
      MemoryStream shown(bytes);
      Trickle trickle(bytes);
      Stream& source = in_place ? static_cast<Stream&>(shown) : trickle;
      MemoryStream out;
      const std::uint32_t crc = CopyWithCrc(source, out, static_cast<std::int64_t>(size));
      ASSERT_EQ(out.Bytes(), Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size))) << size;
      EXPECT_EQ(crc, Crc32(bytes.data(), size)) << size;
      EXPECT_EQ(source.Position(), static_cast<std::int64_t>(size)) << size;
    }
  }
}

TEST(CopyWithCrc, RaisesTheFailureOfEitherSide) {
  for (const std::size_t size : {std::size_t{1000}, std::size_t{9 << 20}}) {
    const Bytes bytes = Random(size);
    MemoryStream source(bytes);
    MemoryStream out;
    EXPECT_THROW(CopyWithCrc(source, out, static_cast<std::int64_t>(size) + 1), ReadError) << size;
    for (const std::size_t allowed : {std::size_t{0}, size / 2}) {
      MemoryStream again(bytes);
      FullDisk full(allowed);
      EXPECT_THROW(CopyWithCrc(again, full, static_cast<std::int64_t>(size)), WriteError) << size;
    }
  }
}

// The callback before each piece tells the bytes handed on so far: from 0,
// rising by at most a piece, never the whole; what it raises ends the copy.
TEST(CopyWithCrc, TellsTheBytesCopiedBeforeEachPiece) {
  for (const std::size_t size : {std::size_t{1} << 20, std::size_t{9} << 20}) {
    const Bytes data = Random(size);
    MemoryStream source(data);
    MemoryStream out;
    std::vector<std::int64_t> told;
    CopyWithCrc(source, out, static_cast<std::int64_t>(size), [&](std::int64_t copied) { told.push_back(copied); });
    ASSERT_GE(told.size(), 4u) << size;
    EXPECT_EQ(told.front(), 0) << size;
    for (std::size_t i = 1; i < told.size(); ++i) {
      EXPECT_GT(told[i], told[i - 1]) << size;
      EXPECT_LE(told[i] - told[i - 1], std::int64_t{1} << 20) << size;
    }
    EXPECT_LT(told.back(), static_cast<std::int64_t>(size)) << size;

    struct Stop {};
    MemoryStream again(data);
    MemoryStream stopped;
    EXPECT_THROW(CopyWithCrc(again, stopped, static_cast<std::int64_t>(size),
                             [](std::int64_t copied) {
                               if (copied >= (std::int64_t{1} << 19)) throw Stop{};
                             }),
                 Stop)
        << size;
  }
}

}  // namespace
}  // namespace rivelo
