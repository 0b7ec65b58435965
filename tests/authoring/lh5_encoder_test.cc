/*
 * Encodes generated inputs with the LH5 encoder and lets the decoder judge the result: what went
 * in must come back byte for byte. The generators use fixed seeds, so a failing case can be
 * repeated with the same bytes. Two option builders vary the block size, the search for matches
 * and the effort. Beyond the round trips, the tests look at the encoder's statistics, its price
 * for every input byte and single bytes of the stream, which show limits and savings that a
 * correct decode alone would not.
 */
#include "authoring/lh5_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "codecs/lh5_decoder.h"
#include "platform/stream.h"

namespace rivelo {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Decode(const Bytes& framed) {
  MemoryStream in(framed);
  MemoryStream out;
  Lh5Decode(in, out);
  return out.Bytes();
}

Bytes Random(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes v(n);
  for (auto& b : v) b = static_cast<std::uint8_t>(rng());
  return v;
}

// The seed does not depend on n, so a shorter text is a prefix of a longer one: the 8191, 8192 and
// 8193 byte cases differ only in where they end.
Bytes Text(std::size_t n) {
  static const char* const kWords[] = {"update ", "file ", "entry ", "the ", "of ", "payload\r\n", "window ", "a "};
  std::mt19937 rng(7);
  std::string s;
  while (s.size() < n) s += kWords[rng() % 8];
  s.resize(n);
  return Bytes(s.begin(), s.end());
}

// The unit is random, so long matches are to be expected only at multiples of the period; that
// lets a test choose the distance the encoder has to reach.
Bytes Periodic(std::size_t period, std::size_t n) {
  const Bytes unit = Random(period, 3);
  Bytes v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = unit[i % period];
  return v;
}

// Symbol i occurs about Fibonacci(i) times, shuffled: plain Huffman codes
// for such counts are far deeper than 16 bits.
Bytes FibonacciSkewed() {
  // The counts run 1, 1, 2, 3, 5 up to 46368, 121392 bytes in all. As literals in blocks of 65536
  // symbols they fill one block and part of a second, and the shuffle gives both a similar skew.
  Bytes v;
  std::uint32_t a = 1, b = 1;
  for (unsigned s = 0; s < 24; ++s) {
    v.insert(v.end(), a, static_cast<std::uint8_t>(s));
    const auto c = a + b;
    a = b;
    b = c;
  }
  std::shuffle(v.begin(), v.end(), std::mt19937(11));
  return v;
}

struct RoundTrip {
  const char* name;
  Bytes data;
  Lh5EncoderOptions options;
};

Lh5EncoderOptions Options(std::uint32_t block_symbols, bool find_matches = true, bool single = true) {
  Lh5EncoderOptions o;
  o.block_symbols = block_symbols;
  o.find_matches = find_matches;
  o.single_symbol_codes = single;
  return o;
}

// Takes all settings of effort 2 and replaces only the block size, so the cost-based cases can
// also be run with tiny blocks.
Lh5EncoderOptions Optimal(std::uint32_t block_symbols = 65535) {
  Lh5EncoderOptions o = Lh5EncoderOptionsForEffort(2);
  o.block_symbols = block_symbols;
  return o;
}

TEST(Lh5Encoder, RoundTrips) {
  const std::vector<RoundTrip> cases = {
      {"empty", {}, {}},
      {"one byte", {42}, {}},
      {"text", Text(300000), {}},
      {"random", Random(200000, 1), {}},
      {"repetitive", Periodic(37, 100000), {}},
      {"8191 bytes", Text(8191), {}},
      {"8192 bytes", Text(8192), {}},
      {"8193 bytes", Text(8193), {}},
      {"blocks of one symbol", Text(5000), Options(1)},
      {"blocks of 7 symbols", Text(20000), Options(7)},
      {"literals only", Text(70000), Options(65536, false)},
      {"single-symbol codes", Bytes(5000, 'z'), {}},
      {"single-symbol codes padded", Bytes(5000, 'z'), Options(65536, true, false)},
      {"no matches, padded", Text(3000), Options(65536, false, false)},
      {"lengths limited to 16 bits", FibonacciSkewed(), Options(65536, false)},
      {"cost-based: text", Text(300000), Optimal()},
      {"cost-based: random", Random(200000, 1), Optimal()},
      {"cost-based: repetitive", Periodic(37, 100000), Optimal()},
      {"cost-based: one byte", {42}, Optimal()},
      {"cost-based: 8193 bytes", Text(8193), Optimal()},
      {"cost-based: blocks of 7 symbols", Text(20000), Optimal(7)},
      {"cost-based: one repeated byte", Bytes(70000, 'z'), Optimal()},
  };
  for (const RoundTrip& c : cases) {
    const Bytes framed = Lh5EncodeFramed(c.data, c.options);
    // Compared as a bool, so that a failure reports the name of the case and not the bytes.
    EXPECT_TRUE(Decode(framed) == c.data) << c.name;
  }
}

TEST(Lh5Encoder, LongestAndFarthestMatches) {
  Lh5EncodeStats stats;
  // After one literal the other 999 bytes can be copied from distance 1, far more than one match
  // may cover, so the longest match must stop at exactly 256.
  const Bytes run(1000, 'r');
  EXPECT_TRUE(Decode(Lh5EncodeFramed(run, {}, &stats)) == run);
  EXPECT_EQ(stats.longest_match, 256u);
  EXPECT_EQ(stats.farthest_distance, 1u);

  // Three periods of 8192 random bytes: the second and third can only be matched well from 8192
  // bytes back, the farthest distance expected here. A window one byte short would miss them.
  const Bytes period = Periodic(8192, 3 * 8192);
  EXPECT_TRUE(Decode(Lh5EncodeFramed(period, {}, &stats)) == period);
  EXPECT_EQ(stats.longest_match, 256u);
  EXPECT_EQ(stats.farthest_distance, 8192u);
}

TEST(Lh5Encoder, BlockOf65536SymbolsIsStoredWithCountZero) {
  const Bytes data = Random(65536 + 10, 5);
  Lh5EncodeStats stats;
  const Bytes framed = Lh5EncodeFramed(data, Options(65536, false), &stats);
  EXPECT_EQ(stats.blocks, 2u);
  // With matches off, 65546 bytes are 65546 symbols: a block of 65536 and one of 10. The first
  // block's 16-bit count follows the four bytes of framing, and 65536 leaves zero in its low 16
  // bits.
  EXPECT_EQ(framed[4], 0);
  EXPECT_EQ(framed[5], 0);
  EXPECT_TRUE(Decode(framed) == data);
}

TEST(Lh5Encoder, OneRepeatedLiteralIsAllHeader) {
  // 16-bit count, code-length code 5+5, literal code 9+9, position code
  // 4+4 bits: 52 bits, and no bits per symbol.
  EXPECT_EQ(Lh5Encode(Bytes(1000, 'q'), Options(65536, false)).size(), 7u);
}

TEST(Lh5Encoder, ByteBitsAddUpToTheStreamWithoutItsTables) {
  // Text then random bytes: one part cheap, one dear, and the prices must
  // say so byte by byte.
  Bytes data = Text(100000);
  const Bytes noise = Random(20000, 9);
  data.insert(data.end(), noise.begin(), noise.end());
  for (const Lh5EncoderOptions& options : {Options(65535), Optimal()}) {
    std::vector<float> bits;
    const Bytes stream = Lh5Encode(data, options, nullptr, &bits);
    // The loop below indexes bits by input position, so a wrong size has to end the test here.
    ASSERT_EQ(bits.size(), data.size());
    double text = 0, random = 0;
    for (std::size_t i = 0; i < data.size(); ++i) (i < 100000 ? text : random) += bits[i];
    const double total = text + random;
    // The tables and the padding are all the stream holds beyond them.
    EXPECT_LE(total, 8.0 * static_cast<double>(stream.size()) + 0.5);
    // Tables and padding may take up to a tenth of the stream; a larger gap would mean that
    // symbols were left out of the prices.
    EXPECT_GE(total, 8.0 * static_cast<double>(stream.size()) * 0.9);
    EXPECT_LT(text / 100000, 3.0);
    EXPECT_GT(random / 20000, 7.5);
  }
}

// Text and 10-byte records of small numbers in turns, as a difference
// stream lays out literals and copy records; with the offsets where each part
// starts.
std::pair<Bytes, std::vector<std::size_t>> Sections() {
  Bytes data;
  std::vector<std::size_t> starts;
  std::mt19937 rng(5);
  for (unsigned part = 0; part < 12; ++part) {
    starts.push_back(data.size());
    if (part % 2 == 0) {
      const Bytes text = Text(3000 + 500 * part);
      // Skipping part * 7 bytes makes the text parts begin at different points of the same word
      // sequence.
      data.insert(data.end(), text.begin() + part * 7, text.end());
      continue;
    }
    for (unsigned r = 0; r < 150; ++r) {
      // These only have to look like copy records to the encoder, since nothing applies them. A
      // length such as 299 keeps just its low byte, 43.
      const std::uint32_t length = rng() % 300, position = r * 977 + rng() % 64;
      const auto byte = [](std::uint32_t v) { return static_cast<std::uint8_t>(v); };
      const std::uint8_t record[10] = {byte(length),       0, byte(position), byte(position >> 8), 0, 0,
                                       byte(position + 5), byte(position >> 8), 0, 0};
      data.insert(data.end(), record, record + 10);
    }
  }
  return {data, starts};
}

// Boundaries may change how the data is cut into blocks, and so the size, but never what is
// decoded. Both encodings start from the effort 1 options, so the hints are the only difference
// between the sizes compared.
TEST(Lh5Encoder, BlocksMayStartWhereTheCallerSaysTheDataChanges) {
  const auto [data, starts] = Sections();
  const Lh5EncoderOptions plain = Lh5EncoderOptionsForEffort(1);
  Lh5EncoderOptions hinted = plain;
  hinted.boundaries = starts;
  Lh5EncoderOptions odd_hints = plain;  // repeated, past the end, and at 0: harmless
  odd_hints.boundaries = {0, 0, 1, 1, 2999, data.size(), data.size() + 5};

  const Bytes without = Lh5EncodeFramed(data, plain);
  Lh5EncodeStats stats;
  const Bytes with = Lh5EncodeFramed(data, hinted, &stats);
  EXPECT_TRUE(Decode(with) == data);
  EXPECT_TRUE(Decode(Lh5EncodeFramed(data, odd_hints)) == data);
  EXPECT_LT(with.size(), without.size());
  EXPECT_GE(stats.blocks, 6u);  // the text and the records each get codes of their own
}

// The two values lie just outside the accepted range; its ends, 1 and 65536, are used by the round
// trips above.
TEST(Lh5Encoder, RejectsBlockSizesOutsideTheFormat) {
  EXPECT_THROW(Lh5Encode(Bytes{1}, Options(0)), std::invalid_argument);
  EXPECT_THROW(Lh5Encode(Bytes{1}, Options(65537)), std::invalid_argument);
}

}  // namespace
}  // namespace rivelo
