#include "codecs/lh5_decoder.h"
#include "codecs/crc32.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "authoring/lh5_encoder.h"
#include "platform/errors.h"
#include "platform/stream.h"

namespace rivelo {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  EXPECT_TRUE(f) << path;
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

Bytes Decode(const Bytes& framed) {
  MemoryStream in(framed);
  MemoryStream out;
  Lh5Decode(in, out);
  EXPECT_EQ(out.Position(), out.Size());
  return out.Bytes();
}

Bytes Repeat(std::size_t n, char c) { return Bytes(n, static_cast<std::uint8_t>(c)); }

// Writes fields most significant bit first, as the decoder reads them, and
// knows the few header shapes the tests below are made of.
class Bits {
 public:
  Bits& Put(unsigned count, std::uint32_t value) {
    for (unsigned i = count; i-- > 0;) PutBit((value >> i) & 1);
    return *this;
  }
  // A length in the short form (3 bits; 7 and up as 111, ones, 0).
  Bits& Short(unsigned length) {
    if (length < 7) return Put(3, length);
    Put(3, 7);
    for (unsigned i = 7; i < length; ++i) PutBit(1);
    return Put(1, 0);
  }
  Bits& Single(unsigned count_bits, unsigned symbol) { return Put(count_bits, 0).Put(count_bits, symbol); }
  // Code-length code with symbols 0..3 at 2 bits each: 00 one zero, 01 a run
  // of 3..18 zeros, 10 a run of 20.., 11 a length of 1.
  Bits& LengthCode() { return Put(5, 4).Short(2).Short(2).Short(2).Put(2, 0).Short(2); }
  Bits& Zeros(unsigned n) {
    if (n >= 20) return Put(2, 2).Put(9, n - 20);
    if (n >= 3) return Put(2, 1).Put(4, n - 3);
    for (unsigned i = 0; i < n; ++i) Put(2, 0);
    return *this;
  }
  // Literal/length code in which symbols `a` < `b` have 1-bit codes 0 and 1.
  Bits& TwoSymbolLiteralCode(unsigned a, unsigned b) {
    LengthCode().Put(9, b + 1).Zeros(a).Put(2, 3);
    return Zeros(b - a - 1).Put(2, 3);
  }
  // A block whose literal/length code is the single symbol `symbol` and
  // whose position code is the single symbol `position`.
  Bits& SingleBlock(unsigned count, unsigned symbol, unsigned position = 0) {
    return Put(16, count).Single(5, 0).Single(9, symbol).Single(4, position);
  }

  Bytes Framed(std::int32_t size) const {
    const auto u = static_cast<std::uint32_t>(size);
    Bytes out{static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u >> 16),
              static_cast<std::uint8_t>(u >> 24)};
    out.insert(out.end(), bytes_.begin(), bytes_.end());
    if (used_) out.push_back(static_cast<std::uint8_t>(last_ << (8 - used_)));
    return out;
  }

 private:
  void PutBit(unsigned bit) {
    last_ = static_cast<std::uint8_t>(last_ << 1 | bit);
    if (++used_ == 8) {
      bytes_.push_back(last_);
      used_ = 0;
      last_ = 0;
    }
  }
  Bytes bytes_;
  std::uint8_t last_ = 0;
  unsigned used_ = 0;
};

class Lh5Corpus : public ::testing::TestWithParam<const char*> {};

TEST_P(Lh5Corpus, DecodesByteForByte) {
  const std::string base = std::string(RIVELO_SOURCE_DIR "/tests/codecs/lh5-corpus/") + GetParam();
  const Bytes decoded = Decode(ReadFile(base + ".lh5"));
  if (std::ifstream(base + ".bin").good()) {
    const Bytes expected = ReadFile(base + ".bin");
    ASSERT_EQ(decoded.size(), expected.size());
    EXPECT_TRUE(decoded == expected);
  } else {
    // Kept as the size and CRC-32 of what it decodes to (NAME.size-crc:
    // "SIZE CRC32-IN-HEX"), not as its text.
    std::ifstream sum(base + ".size-crc");
    std::size_t size = 0;
    std::uint32_t crc = 0;
    ASSERT_TRUE(sum >> size >> std::hex >> crc) << base;
    ASSERT_EQ(decoded.size(), size);
    EXPECT_EQ(Crc32(decoded.data(), decoded.size()), crc);
  }
}

INSTANTIATE_TEST_SUITE_P(InteropCorpus, Lh5Corpus,
                         ::testing::Values("empty", "one_byte", "text_8192", "text_8193", "rep_100k", "random_1m",
                                           "text_2m", "period_8192", "period_8193"));

TEST(Lh5Decode, SizeZeroNegativeOrCutLeavesOutputUntouched) {
  const std::vector<Bytes> inputs = {
      Bits().SingleBlock(10, 'x').Framed(0),  Bits().SingleBlock(10, 'x').Framed(-1),
      Bits().SingleBlock(10, 'x').Framed(INT32_MIN), Bytes{},
      Bytes{5}, Bytes{5, 0}, Bytes{5, 0, 0},
  };
  for (const Bytes& input : inputs) {
    MemoryStream in(input);
    MemoryStream out(Bytes{'p', 'r', 'e'});
    out.Seek(3);
    Lh5Decode(in, out);
    EXPECT_EQ(out.Bytes(), (Bytes{'p', 'r', 'e'})) << "input of " << input.size() << " bytes";
    EXPECT_EQ(out.Position(), 3);
  }
}

TEST(Lh5Decode, StartsAtTheInputPositionAndWritesAtTheOutputPosition) {
  Bytes input = {'j', 'u', 'n', 'k'};
  const Bytes framed = Bits().SingleBlock(4, 'x').Framed(4);
  input.insert(input.end(), framed.begin(), framed.end());
  MemoryStream in(input);
  in.Seek(4);
  MemoryStream out(Bytes{'a', 'b', 'c', 'd', 'e', 'f'});
  out.Seek(2);
  Lh5Decode(in, out);
  EXPECT_EQ(out.Bytes(), (Bytes{'a', 'b', 'x', 'x', 'x', 'x'}));
  EXPECT_EQ(out.Position(), 6);
}

TEST(Lh5Decode, MatchBeforeTheFirstByteReadsZerosNotEarlierOutput) {
  // Position symbol 13 with extra bits 0 is distance 4097.
  MemoryStream in(Bits().SingleBlock(1, 'x').SingleBlock(1, 256, 13).Put(12, 0).Framed(4));
  MemoryStream out(Repeat(5000, 'p'));
  out.Seek(5000);
  Lh5Decode(in, out);
  EXPECT_EQ(Bytes(out.Bytes().begin() + 5000, out.Bytes().end()), (Bytes{'x', 0, 0, 0}));
}

// Streams built bit by bit whose result follows from the format alone.
struct Crafted {
  const char* name;
  Bytes framed;
  Bytes expected;
};

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(Lh5Decode, CraftedStreams) {
  const std::vector<Crafted> cases = {
      // One repeated literal: single-symbol codes take no bits, so nothing
      // follows the header.
      {"single literal, no symbol bits", Bits().SingleBlock(100, 'A').Framed(100), Repeat(100, 'A')},
      // Distance 1 (position value 0), length 256.
      {"match 256 at distance 1", Bits().SingleBlock(1, 'Q').SingleBlock(1, 509).Framed(257), Repeat(257, 'Q')},
      // A stored count of 0 means 65536 symbols, then the next block follows.
      {"count 0 is 65536 symbols", Bits().SingleBlock(0, 'A').SingleBlock(1, 'B').Framed(65537),
       Concat(Repeat(65536, 'A'), {'B'})},
      // The output is complete at the end of the block: the following
      // header (a count field of 31 for the 19-symbol code) is never read.
      {"next header never read", Bits().SingleBlock(5, 'A').Put(16, 1).Put(5, 31).Framed(5), Repeat(5, 'A')},
      // A match running past OriginalSize is cut.
      {"match cut at the end", Bits().SingleBlock(1, 'Z').SingleBlock(1, 509).Framed(10), Repeat(10, 'Z')},
      // Position symbol 13 with extra bits 0 is distance 4097: before the
      // first output byte, where the window holds zeros.
      {"match before the first byte reads zeros", Bits().SingleBlock(2, 256, 13).Put(12, 0).Put(12, 0).Framed(6),
       Bytes(6, 0)},
      // Data cut short: the missing bits read as zeros, here the 1-bit code
      // of 'a'.
      {"cut short reads zeros", Bits().Put(16, 8).TwoSymbolLiteralCode('a', 'b').Single(4, 0).Put(1, 1).Framed(8),
       Bytes{'b', 'a', 'a', 'a', 'a', 'a', 'a', 'a'}},
      // Even the header may be cut: a position code of count 0, symbol 0.
      {"cut inside the header", Bits().Put(16, 3).Single(5, 0).Single(9, 'k').Framed(3), Repeat(3, 'k')},
  };
  for (const Crafted& c : cases) EXPECT_EQ(Decode(c.framed), c.expected) << c.name;
}

// Long enough outputs that the decoder's quick path, not its careful path
// near the end, handles the symbols of interest.
TEST(Lh5Decode, CraftedStreamsFarFromTheEnd) {
  // Three 1-bit literal codes a, b, a end the block; the next header starts
  // with zero bits that would read as further a's if decoding ran on.
  EXPECT_EQ(Decode(Bits()
                       .Put(16, 3)
                       .TwoSymbolLiteralCode('a', 'b')
                       .Single(4, 0)
                       .Put(3, 0b010)
                       .SingleBlock(400, 'C')
                       .Framed(403)),
            Concat({'a', 'b', 'a'}, Repeat(400, 'C')));

  // Matches of length 256 at distances 3 and 4 (position symbol 2, extra bit
  // 0 or 1) repeat whatever the last bytes were.
  Bytes expected = {'x', 'y', 'z'};
  for (unsigned distance : {3u, 4u})
    for (int i = 0; i < 256; ++i) expected.push_back(expected[expected.size() - distance]);
  expected = Concat(expected, Repeat(300, 'w'));
  EXPECT_EQ(Decode(Bits()
                       .SingleBlock(1, 'x')
                       .SingleBlock(1, 'y')
                       .SingleBlock(1, 'z')
                       .SingleBlock(2, 509, 2)
                       .Put(1, 0)
                       .Put(1, 1)
                       .SingleBlock(300, 'w')
                       .Framed(static_cast<std::int32_t>(expected.size()))),
            expected);
}

// Position codes longer than their 8-bit lookup (here 9 bits, 1 to 8 bits
// for the others) go through a second table step, on the quick path and on
// the careful one alike.
TEST(Lh5Decode, LongPositionCodes) {
  Bits bits;
  bits.SingleBlock(300, 'a').SingleBlock(1, 'b');
  // Eight matches of 256 bytes at distance 200: position symbol 8, whose
  // code is 111111110, then 7 extra bits (200 = 2^7 + 71 + 1).
  bits.Put(16, 8).Single(5, 0).Single(9, 509).Put(4, 10);
  for (unsigned length = 1; length <= 9; ++length) bits.Short(length);
  bits.Short(9);
  for (int i = 0; i < 8; ++i) bits.Put(9, 0x1FE).Put(7, 71);
  bits.SingleBlock(400, 'z');
  Bytes expected = Concat(Repeat(300, 'a'), {'b'});
  for (int i = 0; i < 8 * 256; ++i) expected.push_back(expected[expected.size() - 200]);
  expected = Concat(expected, Repeat(400, 'z'));
  const Bytes framed = bits.Framed(static_cast<std::int32_t>(expected.size()));
  EXPECT_EQ(Decode(framed), expected);
  // Cut right after the matches: the careful path near the end.
  EXPECT_EQ(Decode(Bits(bits).Framed(301 + 8 * 256)), Bytes(expected.begin(), expected.begin() + 301 + 8 * 256));
}

// Streams whose first block has a bad table.  Each is made of the parts
// before the bad code, the bad code, and enough symbols to need it.
TEST(Lh5Decode, DamagedTablesRaise) {
  const auto with_length_code = [](const std::function<void(Bits&)>& code) {
    Bits b;
    b.Put(16, 4);
    code(b);
    return b.Framed(4);
  };
  const auto with_literal_code = [](const std::function<void(Bits&)>& code) {
    Bits b;
    b.Put(16, 4).LengthCode();
    code(b);
    return b.Framed(4);
  };
  const auto with_position_code = [](const std::function<void(Bits&)>& code) {
    Bits b;
    b.Put(16, 4).Single(5, 0).Single(9, 300);
    code(b);
    return b.Framed(4);
  };
  const std::vector<std::pair<const char*, Bytes>> cases = {
      // Code space short of 65536, over it, and over by exactly 65536.
      {"length code short", with_length_code([](Bits& b) { b.Put(5, 3).Short(1).Short(0).Short(0).Put(2, 0); })},
      {"length code over", with_length_code([](Bits& b) { b.Put(5, 3).Short(1).Short(1).Short(1).Put(2, 0); })},
      {"length code over by 65536",
       with_length_code([](Bits& b) { b.Put(5, 4).Short(1).Short(1).Short(1).Put(2, 0).Short(1); })},
      {"literal code short", with_literal_code([](Bits& b) { b.Put(9, 1).Put(2, 3); })},
      {"literal code over", with_literal_code([](Bits& b) { b.Put(9, 3).Put(2, 3).Put(2, 3).Put(2, 3); })},
      {"position code short", with_position_code([](Bits& b) { b.Put(4, 2).Short(1).Short(2); })},
      {"position code over", with_position_code([](Bits& b) { b.Put(4, 3).Short(1).Short(1).Short(1); })},
      {"position code over by 65536",
       with_position_code([](Bits& b) { b.Put(4, 4).Short(1).Short(1).Short(1).Short(1); })},
      // A count field that is not 0 but no length that is.
      {"length code all zero", with_length_code([](Bits& b) { b.Put(5, 2).Short(0).Short(0); })},
      {"literal code all zero", with_literal_code([](Bits& b) { b.Put(9, 40).Zeros(40); })},
      {"position code all zero", with_position_code([](Bits& b) { b.Put(4, 3).Short(0).Short(0).Short(0); })},
      // A count field beyond the code's symbols.
      {"length code count 20", with_length_code([](Bits& b) { b.Put(5, 20); })},
      {"literal code count 511", with_literal_code([](Bits& b) { b.Put(9, 511); })},
      {"position code count 15", with_position_code([](Bits& b) { b.Put(4, 15); })},
      // A zero run past symbol 509.
      {"literal zero run past the end", with_literal_code([](Bits& b) { b.Put(9, 500).Put(2, 3).Zeros(510); })},
      // A short-form length above 16.
      {"length code length 17", with_length_code([](Bits& b) { b.Put(5, 2).Short(17).Short(1); })},
      {"position code length 17", with_position_code([](Bits& b) { b.Put(4, 2).Short(17).Short(1); })},
      // The header after a complete block, needed once more output is due.
      {"next header read when needed", Bits().SingleBlock(5, 'A').Put(16, 1).Put(5, 31).Framed(6)},
      // A single symbol out of range.
      {"length code symbol 19", with_length_code([](Bits& b) { b.Single(5, 19); })},
      {"literal code symbol 510", with_literal_code([](Bits& b) { b.Single(9, 510); })},
      {"position code symbol 14", with_position_code([](Bits& b) { b.Single(4, 14); })},
  };
  for (const auto& [name, framed] : cases) {
    EXPECT_THROW(Decode(framed), DamagedCodeTable) << name;
    MemoryStream in(framed);
    EXPECT_THROW(CheckLh5Coding(in), DamagedCodeTable) << name;
  }
}

// Blocks whose literals nearly all share one code length are decoded several
// literals per lookup round, on the guess that the next ones have that length
// too; every other block goes symbol by symbol.  Each kind below against its
// original bytes, through the one-call decoder, the pulled stream, the check
// and cuts of the output: the guess must stop at a match, at a literal of
// another length and at a long code (second table step) wherever they fall in
// a round, and never cross a block's end or the output's.
TEST(Lh5Decode, LiteralRunsAndTheBlocksAroundThem) {
  std::mt19937 random(11);
  const auto noise = [&](std::size_t n, unsigned alphabet_from) {
    Bytes b(n);
    for (auto& byte : b) byte = static_cast<std::uint8_t>(alphabet_from + random() % (256 - alphabet_from));
    return b;
  };
  // Random bytes: all 8-bit literal codes but one.
  const Bytes uniform = noise(300'000, 0);
  // Random bytes with short repeats every few dozen bytes: matches end runs
  // at every place in a round.
  Bytes with_matches;
  while (with_matches.size() < 300'000) {
    const Bytes part = noise(1 + random() % 40, 0);
    with_matches.insert(with_matches.end(), part.begin(), part.end());
    const std::size_t back = 1 + random() % std::min<std::size_t>(8000, with_matches.size());
    for (std::size_t i = 0, n = 3 + random() % 6; i < n; ++i)
      with_matches.push_back(with_matches[with_matches.size() - back]);
  }
  // Bytes 8..255 at random, and byte k of 0..7 about 2^k times a block:
  // those get codes of up to 16 bits, beyond the first table step, inside
  // blocks of 8-bit runs.
  Bytes rare_long = noise(300'000, 8);
  for (unsigned k = 0; k < 8; ++k)
    for (std::size_t n = (rare_long.size() >> 16) << k; n > 0; --n)
      rare_long[random() % rare_long.size()] = static_cast<std::uint8_t>(k);
  // A skewed alphabet: no length has enough of the literals, no runs.
  Bytes skewed = noise(300'000, 0);
  for (std::size_t i = 0; i < skewed.size(); ++i)
    if (random() % 4 != 0) skewed[i] &= 63;
  Lh5EncoderOptions small_blocks;
  small_blocks.block_symbols = 37;  // often fewer symbols left than a round takes
  Lh5EncoderOptions literals_only;
  literals_only.find_matches = false;
  const std::vector<std::tuple<const char*, Bytes, Lh5EncoderOptions>> cases = {
      {"uniform", uniform, {}},
      {"uniform, blocks of 37 symbols", uniform, small_blocks},
      {"with matches", with_matches, {}},
      {"with matches, blocks of 37 symbols", with_matches, small_blocks},
      {"rare long codes", rare_long, literals_only},
      {"skewed", skewed, {}},
      {"text then uniform", Concat(Repeat(70'000, 't'), uniform), {}},
  };
  for (const auto& [name, original, options] : cases) {
    const Bytes framed = Lh5EncodeFramed(original, options);
    EXPECT_TRUE(Decode(framed) == original) << name;
    MemoryStream checked(framed);
    EXPECT_NO_THROW(CheckLh5Coding(checked)) << name;
    MemoryStream in(framed);
    Lh5DecodeStream pulled(in);
    Bytes got(original.size());
    std::size_t at = 0;
    while (const std::size_t n = pulled.ReadUpTo(got.data() + at, std::min<std::size_t>(9999, got.size() - at)))
      at += n;
    EXPECT_EQ(at, original.size()) << name;
    EXPECT_TRUE(got == original) << name;
    // Outputs cut short end inside a round: the bytes stored past it must
    // not show.
    for (const std::size_t size : {original.size() - 1, original.size() / 2 + 3, std::size_t{100}}) {
      Bytes cut = framed;
      cut[0] = static_cast<std::uint8_t>(size);
      cut[1] = static_cast<std::uint8_t>(size >> 8);
      cut[2] = static_cast<std::uint8_t>(size >> 16);
      cut[3] = static_cast<std::uint8_t>(size >> 24);
      EXPECT_TRUE(Decode(cut) == Bytes(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(size)))
          << name << " cut to " << size;
    }
  }
}

// The pulled stream against the one-call decoder: the same bytes whatever
// the read sizes and forward seeks, across many turns of its ring, with
// matches that reach over a turn and streams cut short.
TEST(Lh5DecodeStream, GivesTheOneCallBytesInAnyPieces) {
  std::mt19937 random(7);
  Bytes mixed;
  while (mixed.size() < 1'300'000) {
    const std::size_t run = 1 + random() % 9000;
    if (random() % 3 == 0) {
      for (std::size_t i = 0; i < run; ++i) mixed.push_back(static_cast<std::uint8_t>(random()));
    } else {
      const std::size_t back = 1 + random() % std::min<std::size_t>(8192, mixed.size() + 1);
      for (std::size_t i = 0; i < run; ++i)
        mixed.push_back(mixed.size() >= back ? mixed[mixed.size() - back] : static_cast<std::uint8_t>(i));
    }
  }
  Lh5EncoderOptions small_blocks;
  small_blocks.block_symbols = 1000;
  Bytes cut = Lh5EncodeFramed(mixed);
  cut.resize(cut.size() / 2);
  const std::vector<std::pair<const char*, Bytes>> inputs = {
      {"empty", Lh5EncodeFramed(Bytes{})},
      {"one byte", Lh5EncodeFramed(Bytes{'a'})},
      {"8193 bytes", Lh5EncodeFramed(Bytes(mixed.begin(), mixed.begin() + 8193))},
      {"mixed", Lh5EncodeFramed(mixed)},
      {"mixed, small blocks", Lh5EncodeFramed(mixed, small_blocks)},
      {"cut short", cut},
      {"size only", Bytes{5, 0, 0, 0}},
  };
  for (const auto& [name, framed] : inputs) {
    const Bytes expected = Decode(framed);
    MemoryStream in(framed);
    Lh5DecodeStream pulled(in);
    ASSERT_EQ(pulled.Size(), static_cast<std::int64_t>(expected.size())) << name;
    Bytes got(expected.size(), 0xEE);
    std::size_t at = 0;
    while (at < expected.size()) {
      const std::size_t want = 1 + random() % 70000;
      if (random() % 5 == 0) {  // skip forwards; those bytes stay unread
        at = std::min(expected.size(), at + want);
        pulled.Seek(static_cast<std::int64_t>(at));
        continue;
      }
      const std::size_t n = pulled.ReadUpTo(got.data() + at, want);
      ASSERT_GT(n, 0u) << name;
      ASSERT_TRUE(std::equal(got.begin() + at, got.begin() + at + n, expected.begin() + at)) << name << " at " << at;
      at += n;
    }
    EXPECT_EQ(pulled.Position(), static_cast<std::int64_t>(expected.size())) << name;
    std::uint8_t byte;
    EXPECT_EQ(pulled.ReadUpTo(&byte, 1), 0u) << name;
    if (!expected.empty()) {
      EXPECT_THROW(pulled.Seek(0), ReadError) << name;
    }
  }
}

// A check taken up where the pulled decoding stands covers exactly the rest:
// over sound blocks followed by bytes that would read as a damaged header,
// it passes when the output ends before them (a point off by a bit, or an
// output count too large, would read garbage tables or that header) and
// raises when more output is due (a count too small would stop short).
TEST(Lh5DecodeStream, ResumePointTakesTheCheckUpWhereTheDecodingStands) {
  std::mt19937 random(11);
  Bytes data;
  while (data.size() < 900'000) {
    const auto word = static_cast<std::uint8_t>('a' + random() % 26);
    data.insert(data.end(), 1 + random() % 12, word);
    data.push_back(static_cast<std::uint8_t>(random()));
  }
  Lh5EncoderOptions small_blocks;
  small_blocks.block_symbols = 3001;  // many headers, at all sorts of bit offsets
  const Bytes sound = Lh5EncodeFramed(data, small_blocks);
  Bytes damaged_after = sound;
  damaged_after.insert(damaged_after.end(), 64, 0xFF);  // a count field of 31 for 19 symbols
  Bytes damage_due = damaged_after;
  const auto more = static_cast<std::uint32_t>(data.size() + 600);
  for (int i = 0; i < 4; ++i) damage_due[i] = static_cast<std::uint8_t>(more >> (8 * i));
  Bytes cut = sound;  // the rest reads as zero bits
  cut.resize(cut.size() / 3);

  struct Case {
    const char* name;
    const Bytes& framed;
    bool damaged;
  };
  for (const Case& c : {Case{"damage after the output", damaged_after, false}, Case{"damage due", damage_due, true},
                        Case{"cut short", cut, false}}) {
    MemoryStream in(c.framed);
    Lh5DecodeStream pulled(in);
    const auto check_from_here = [&] {
      const std::optional<Lh5ResumePoint> from = pulled.ResumePoint();
      if (!from) return false;
      MemoryStream rest(c.framed);
      rest.Seek(from->byte);
      if (c.damaged) {
        EXPECT_THROW(CheckLh5Coding(rest, *from), DamagedCodeTable) << c.name << " at " << pulled.Position();
      } else {
        EXPECT_NO_THROW(CheckLh5Coding(rest, *from)) << c.name << " at " << pulled.Position();
      }
      return true;
    };
    ASSERT_EQ(pulled.ResumePoint(), (Lh5ResumePoint{4, 0, pulled.Size()})) << c.name;
    std::set<std::int64_t> points;
    Bytes piece(40'000);
    try {
      while (check_from_here()) {
        points.insert(pulled.ResumePoint()->byte);
        if (pulled.ReadUpTo(piece.data(), 1 + random() % piece.size()) == 0) break;
      }
    } catch (const DamagedCodeTable&) {
      EXPECT_TRUE(c.damaged) << c.name;
      // The decoding stays at the damaged block, and so does its point.
      const auto at = pulled.ResumePoint();
      EXPECT_THROW(pulled.ReadUpTo(piece.data(), 1), DamagedCodeTable) << c.name;
      EXPECT_EQ(pulled.ResumePoint(), at) << c.name;
      check_from_here();
    }
    EXPECT_GT(points.size(), 3u) << c.name;
    // Once every byte is decoded there is nothing left to check.
    if (!c.damaged) {
      EXPECT_FALSE(pulled.ResumePoint()) << c.name;
    }
  }
}

TEST(Lh5DecodeDeathTest, DamagedTableEndsTheProgramWithStatusOne) {
  const Bytes bad = Bits().Put(16, 1).Put(5, 3).Short(1).Short(1).Short(1).Put(2, 0).Framed(1);
  EXPECT_EXIT(std::exit(RunWithCodeTableGuard([&] {
                Decode(bad);
                return 0;
              })),
              ::testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace rivelo
