#include "codecs/lh5_decoder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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
  return out.Bytes();
}

class Lh5Corpus : public ::testing::TestWithParam<const char*> {};

TEST_P(Lh5Corpus, DecodesByteForByte) {
  const std::string base = std::string(RIVELO_SHARED_DIR "/lh5-corpus/") + GetParam();
  const Bytes expected = ReadFile(base + ".bin");
  const Bytes decoded = Decode(ReadFile(base + ".lh5"));
  ASSERT_EQ(decoded.size(), expected.size());
  EXPECT_TRUE(decoded == expected);
}

INSTANTIATE_TEST_SUITE_P(SharedCorpus, Lh5Corpus,
                         ::testing::Values("empty", "one_byte", "text_8192", "text_8193", "rep_100k", "random_1m",
                                           "text_2m", "period_8192", "period_8193"));

}  // namespace
}  // namespace rivelo
