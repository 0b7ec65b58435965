#include "engine/journal_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rivelo {
namespace {

// Names go through the journal byte for byte, whatever they hold; a word
// that is not one the writer makes is no name.
TEST(JournalFormat, NamesRoundTripAndMalformedWordsAreRefused) {
  std::string every_byte;
  for (int b = 0; b < 256; ++b) every_byte.push_back(static_cast<char>(b));
  for (const std::string& name : {std::string(), std::string("a b%c"), every_byte, std::string("%41")}) {
    const std::string word = EncodeJournalName(name);
    EXPECT_EQ(word.find(' '), std::string::npos);
    EXPECT_EQ(DecodeJournalName(word), name);
  }
  for (const char* word : {"", "name", ":%", ":%4", ":a%4", ":%G1", ":%1G", ":x%"}) {
    EXPECT_EQ(DecodeJournalName(word), std::nullopt) << word;
  }
  struct Number {
    const char* word;
    std::optional<std::size_t> value;
  };
  for (const Number& n : {Number{"0", 0}, Number{"999999999", 999999999}, Number{"1000000000", {}}, Number{"", {}},
                          Number{"-1", {}}, Number{"+1", {}}, Number{"1a", {}}, Number{" 1", {}}}) {
    EXPECT_EQ(DecodeJournalNumber(n.word), n.value) << n.word;
  }
  const JournalUpdateFile largest{~std::uint64_t{0}, 0xFFFFFFFFu};
  const std::string fields = JournalUpdateFileFields(largest);
  const auto words = JournalWords(fields);
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(DecodeJournalUpdateFile(words[1], words[2]), largest);
  for (const auto& [size, crc] : std::vector<std::pair<const char*, const char*>>{
           {"", "0"}, {"1", ""}, {"1F", "0000000a"}, {"10000000000000000", "0"}, {"1", "100000000"}, {"-1", "0"}}) {
    EXPECT_EQ(DecodeJournalUpdateFile(size, crc), std::nullopt) << size << " " << crc;
  }
}

// A line passes only with its own CRC, and only if no longer than any line
// the writer makes: a line cut at that length by the reader must not pass
// on the strength of a CRC written inside it.
TEST(JournalFormat, OnlyAnIntactLineOfAJournalsLengthUnseals) {
  const std::string line = SealJournalLine("S 1 :a :b");
  const std::string bare = line.substr(0, line.size() - 1);
  EXPECT_EQ(UnsealJournalLine(bare), "S 1 :a :b");
  for (std::size_t i = 0; i < bare.size(); ++i) {
    std::string damaged = bare;
    damaged[i] ^= 0x20;
    EXPECT_EQ(UnsealJournalLine(damaged), std::nullopt) << damaged;
  }
  for (const std::string& short_line : {std::string(), bare.substr(bare.size() - 9), bare.substr(1)}) {
    EXPECT_EQ(UnsealJournalLine(short_line), std::nullopt) << short_line;
  }

  // The longest line that counts, and one byte more, each followed by more
  // bytes before the line break.
  for (const std::size_t length : {kMaxJournalLineBytes, kMaxJournalLineBytes + 1}) {
    SCOPED_TRACE(length);
    const std::string fields = "W :" + std::string(length - 9 - 3, 'x');
    const std::string sealed = SealJournalLine(fields);
    ASSERT_EQ(sealed.size(), length + 1);
    for (const std::string& tail : {std::string(), std::string("junk")}) {
      MemoryStream file;
      const std::string text = sealed.substr(0, length) + tail + "\n" + line;
      file.Write(text.data(), text.size());
      file.Seek(0);
      JournalLineReader lines(file);
      const auto first = lines.Next();
      ASSERT_TRUE(first);
      const bool fits = length <= kMaxJournalLineBytes && tail.empty();
      EXPECT_EQ(UnsealJournalLine(*first).has_value(), fits);
      EXPECT_EQ(lines.Next(), bare);
      EXPECT_EQ(lines.Next(), std::nullopt);
      EXPECT_EQ(lines.Consumed(), static_cast<std::int64_t>(text.size()));
    }
  }
}

// Lines across the reader's pieces come out whole; a torn last line (no
// line break) is not returned and not counted in the valid prefix.
TEST(JournalFormat, LinesAcrossPiecesAndATornEnd) {
  std::string text;
  std::vector<std::string> expected;
  for (int i = 0; text.size() < 200 * 1024; ++i) {
    expected.push_back(std::string(static_cast<std::size_t>(i % 97), 'a' + static_cast<char>(i % 26)));
    text += expected.back() + "\n";
  }
  const auto valid = static_cast<std::int64_t>(text.size());
  text += "torn line";
  MemoryStream file;
  file.Write(text.data(), text.size());
  file.Seek(0);
  JournalLineReader lines(file);
  std::vector<std::string> got;
  while (const auto line = lines.Next()) got.push_back(*line);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(lines.Consumed(), valid);
}

}  // namespace
}  // namespace rivelo
