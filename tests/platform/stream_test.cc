#include "platform/stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "platform/errors.h"
#include "platform/messages.h"

namespace rivelo {
namespace {

TEST(MemoryStream, ReadWriteSeekAndErrors) {
  MemoryStream s;
  s.WriteU32(0x04030201u);
  s.Write("xyz", 3);
  EXPECT_EQ(s.Size(), 7);
  s.Seek(0);
  EXPECT_EQ(s.ReadU32(), 0x04030201u);
  char buf[8] = {};
  EXPECT_EQ(s.ReadUpTo(buf, 8), 3u);
  EXPECT_EQ(std::string(buf, 3), "xyz");
  EXPECT_EQ(s.ReadUpTo(buf, 8), 0u);
  s.Seek(5);
  try {
    s.ReadExactly(buf, 3);
    FAIL() << "short read must raise";
  } catch (const ReadError& e) {
    EXPECT_EQ(e.Message(), "Stream-Read-Fehler");
  }
  s.Seek(100);  // past the end is allowed; a write there fills the gap with zeros
  EXPECT_EQ(s.ReadUpTo(buf, 1), 0u);
  s.WriteU8(9);
  EXPECT_EQ(s.Size(), 101);
}

// A source that hands out at most `chunk` bytes per read and cannot show its
// bytes in place, like a pipe or a slow device.
class DribblingStream final : public Stream {
 public:
  DribblingStream(std::string bytes, std::size_t chunk) : bytes_(std::move(bytes)), chunk_(chunk) {}
  std::size_t ReadUpTo(void* buffer, std::size_t count) override {
    const std::size_t n = std::min({count, chunk_, bytes_.size() - std::min(bytes_.size(), position_)});
    std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    return n;
  }
  void Write(const void*, std::size_t) override { throw WriteError(); }
  void Seek(std::int64_t position) override { position_ = static_cast<std::size_t>(position); }
  std::int64_t Position() const override { return static_cast<std::int64_t>(position_); }
  std::int64_t Size() const override { return static_cast<std::int64_t>(bytes_.size()); }

 private:
  std::string bytes_;
  std::size_t chunk_;
  std::size_t position_ = 0;
};

// ReadExactly and CopyFrom gather short reads until the count is met, from a
// source that shows its bytes and from one that does not; a source that ends
// first raises ReadError after handing over what it had.
TEST(Stream, ShortReadsAreGatheredAndAShortSourceRaises) {
  struct Case {
    std::size_t chunk;  // 0: a MemoryStream source
    std::int64_t start, count;
    bool short_source;
    std::string copied;
  };
  const Case cases[] = {
      {1, 0, 10, false, "0123456789"}, {3, 2, 7, false, "2345678"}, {0, 4, 6, false, "456789"},
      {1, 5, 6, true, "56789"},        {4, 0, 11, true, "0123456789"}, {0, 8, 5, true, "89"},
      {0, 12, 1, true, ""},            {2, 10, 0, false, ""},
  };
  const std::string bytes = "0123456789";
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "chunk " << c.chunk << " start " << c.start << " count " << c.count);
    for (const bool exactly : {false, true}) {
      std::unique_ptr<Stream> source;
      if (c.chunk == 0) {
        source = std::make_unique<MemoryStream>(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
      } else {
        source = std::make_unique<DribblingStream>(bytes, c.chunk);
      }
      source->Seek(c.start);
      MemoryStream out;
      std::string read(static_cast<std::size_t>(c.count), '\0');
      try {
        if (exactly) {
          source->ReadExactly(read.data(), read.size());
        } else {
          out.CopyFrom(*source, c.count);
        }
        EXPECT_FALSE(c.short_source);
      } catch (const ReadError&) {
        EXPECT_TRUE(c.short_source);
      }
      if (exactly) {
        EXPECT_EQ(read.substr(0, c.copied.size()), c.copied);
      } else {
        EXPECT_EQ(std::string(out.Bytes().begin(), out.Bytes().end()), c.copied);
      }
      EXPECT_EQ(source->Position(), std::max<std::int64_t>(c.start, c.start + static_cast<std::int64_t>(c.copied.size())));
    }
  }
  MemoryStream plain;
  char b;
  EXPECT_FALSE(plain.CanReadAt());
  EXPECT_THROW(plain.ReadAt(&b, 1, 0), ReadError);
  EXPECT_THROW(plain.Seek(-1), ReadError);
}

// An end beyond what memory can hold is refused as memory that cannot be had
// and leaves the stream as it was, whether the count is huge or the position
// was sought far past the end; it never wraps around into the stream.
TEST(MemoryStream, AnEndNoMemoryCanHoldRaisesBadAlloc) {
  struct Case {
    std::int64_t seek;
    std::size_t count;
  };
  const Case cases[] = {{10, SIZE_MAX}, {0, SIZE_MAX}, {3, SIZE_MAX - 2}, {std::numeric_limits<std::int64_t>::max(), 1},
                        {std::numeric_limits<std::int64_t>::max() / 2 + 1, std::numeric_limits<std::size_t>::max() / 2 + 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "seek " << c.seek << " count " << c.count);
    MemoryStream s(std::vector<std::uint8_t>(16, 7));
    s.Seek(c.seek);
    EXPECT_THROW(s.Extend(c.count), std::bad_alloc);
    EXPECT_EQ(s.Size(), 16);
    EXPECT_EQ(s.Position(), c.seek);
  }
  MemoryStream s;
  s.Seek(std::numeric_limits<std::int64_t>::max());
  EXPECT_THROW(s.WriteU8(1), std::bad_alloc);
  EXPECT_EQ(s.Size(), 0);
}

TEST(Messages, FormatFillsPlaceholdersLiterally) {
  EXPECT_EQ(FormatMessage("a %s b %s", {"%s%d", "x"}), "a %s%d b x");
  EXPECT_EQ(FormatMessage("%s!", {}), "!");
  EXPECT_EQ(EFOpenError("/x/y").Message(), "Datei /x/y kann nicht ge\xC3\xB6" "ffnet werden");
  EXPECT_EQ(EFCreateError("/x/y").Message(), "Datei /x/y kann nicht erstellt werden");
  EXPECT_EQ(WriteError().Message(), "Stream-Write-Fehler");
}

}  // namespace
}  // namespace rivelo
