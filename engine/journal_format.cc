/*
 * Turns each journal record into one line of text and back, with a CRC-32 over its fields. For
 * writing, a function ending in Fields builds the text and SealJournalLine adds the checksum and
 * line break. For reading, JournalLineReader::Next cuts the file into lines, UnsealJournalLine
 * checks one and strips its checksum, JournalWords splits the rest, and the Decode functions turn
 * single words into values. The check belongs before the split, since the checksum covers the
 * fields as one text. Only the line reader keeps state between calls.
 */
#include "engine/journal_format.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "codecs/crc32.h"
#include "platform/messages.h"

namespace rivelo {
namespace {

// " " and eight hex digits after the fields.
constexpr std::size_t kCrcSuffixBytes = 9;

// Zero-padded to eight digits, so that with its blank the suffix is always kCrcSuffixBytes long
// and can be cut off by length alone.
std::string CrcText(std::string_view text) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08X", Crc32(text.data(), text.size()));
  return hex;
}

}  // namespace

std::string JournalHeaderFields(bool all_or_nothing) {
  return std::string(kJournalMagic) + " " +
         std::string(all_or_nothing ? kJournalKindAllOrNothing : kJournalKindNormal);
}

std::string JournalWorkingFileFields(const std::string& name) {
  return std::string(kJournalWorkingFile) + " " + EncodeJournalName(name);
}

// An empty `saved` still becomes the word ":", so the line keeps the four words its reader counts.
std::string JournalSetAsideFields(std::size_t record, const std::string& target, const std::string& saved) {
  return std::string(kJournalSetAside) + " " + std::to_string(record) + " " + EncodeJournalName(target) + " " +
         EncodeJournalName(saved);
}

std::string JournalUndoneFields(std::size_t record) {
  return std::string(kJournalUndone) + " " + std::to_string(record);
}

std::string JournalCommittedFields() { return std::string(kJournalCommitted); }

std::string JournalUpdateFileFields(const JournalUpdateFile& file) {
  char fields[48];
  std::snprintf(fields, sizeof fields, " %llX %08X", static_cast<unsigned long long>(file.size),
                static_cast<unsigned>(file.payload_crc));
  return std::string(kJournalUpdateFile) + fields;
}

namespace {

// Upper-case hex digits, at most `digits` of them.
std::optional<std::uint64_t> DecodeHex(std::string_view word, std::size_t digits) {
  // The digit limit keeps the shift below from losing bits: 16 digits just fill 64 bits, and 8
  // digits fit the 32-bit CRC.
  if (word.empty() || word.size() > digits) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : word) {
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) return std::nullopt;
    value = value << 4 | static_cast<std::uint64_t>(digit);
  }
  return value;
}

}  // namespace

std::optional<JournalUpdateFile> DecodeJournalUpdateFile(std::string_view size, std::string_view crc) {
  const auto s = DecodeHex(size, 16), c = DecodeHex(crc, 8);
  if (!s || !c) return std::nullopt;
  return JournalUpdateFile{*s, static_cast<std::uint32_t>(*c)};
}

// The ":" keeps an empty name visible.
std::string EncodeJournalName(std::string_view name) {
  std::string out = ":";
  for (const char c : name) {
    const auto b = static_cast<unsigned char>(c);
    // A raw blank would split the name in JournalWords, and a raw line break would end the line.
    // "a b%" becomes ":a%20b%25".
    if (b <= 0x20 || b >= 0x7F || b == '%') {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", b);
      out += hex;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::optional<std::string> DecodeJournalName(std::string_view word) {
  if (word.empty() || word[0] != ':') return std::nullopt;
  std::string out;
  for (std::size_t i = 1; i < word.size(); ++i) {
    if (word[i] != '%') {
      out.push_back(word[i]);
      continue;
    }
    // Both digits must lie inside the word, so a name ending in "%4" is refused. Checking them
    // here also means std::stoi cannot throw.
    if (i + 2 >= word.size() || !std::isxdigit(static_cast<unsigned char>(word[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(word[i + 2]))) {
      return std::nullopt;
    }
    out.push_back(static_cast<char>(std::stoi(std::string(word.substr(i + 1, 2)), nullptr, 16)));
    i += 2;
  }
  return out;
}

std::optional<std::size_t> DecodeJournalNumber(std::string_view word) {
  // Nine digits reach at most 999,999,999, which fits even a 32-bit size_t.
  if (word.empty() || word.size() > 9) return std::nullopt;
  std::size_t value = 0;
  for (const char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  return value;
}

// Returns at least one word, an empty one for empty fields, so words[0] can always be read. The
// words point into the caller's text.
std::vector<std::string_view> JournalWords(std::string_view fields) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  for (;;) {
    const std::size_t blank = fields.find(' ', start);
    words.push_back(fields.substr(start, blank == std::string_view::npos ? std::string_view::npos : blank - start));
    if (blank == std::string_view::npos) return words;
    start = blank + 1;
  }
}

std::string SealJournalLine(std::string_view fields) {
  return std::string(fields) + " " + CrcText(fields) + "\n";
}

std::optional<std::string_view> UnsealJournalLine(std::string_view line) {
  // A line longer than any the writer makes is damaged even if a CRC stands
  // at its cut: the line reader returns such a line cut at that length.
  if (line.size() > kMaxJournalLineBytes) return std::nullopt;
  // The length is tested first, since the subtraction would wrap on a shorter line.
  if (line.size() < kCrcSuffixBytes || line[line.size() - kCrcSuffixBytes] != ' ') return std::nullopt;
  const std::string_view fields = line.substr(0, line.size() - kCrcSuffixBytes);
  // In a 20-byte line the fields are bytes 0 to 10, the blank is byte 11 and the CRC starts at
  // byte 12. Compared as text, lower-case digits fail.
  if (CrcText(fields) != line.substr(line.size() - (kCrcSuffixBytes - 1))) return std::nullopt;
  return fields;
}

std::string_view JournalTrustProblem(FileTrust trust) {
  switch (trust) {
    case FileTrust::kLink:
      return msg::kJournalIsLink;
    case FileTrust::kNotRegular:
      return msg::kJournalNotRegular;
    case FileTrust::kSeveralNames:
      return msg::kJournalSeveralNames;
    case FileTrust::kOtherOwner:
      return msg::kJournalOtherOwner;
    case FileTrust::kOpenToOthers:
      return msg::kJournalOpenToOthers;
    case FileTrust::kOwn:
      break;
  }
  return {};
}

std::optional<std::string> JournalLineReader::Next() {
  line_.clear();
  for (;;) {
    if (at_ == piece_.size()) {
      piece_.resize(kPiece);
      // Shrinks the piece to what was read; an empty one means the end of the file, and an
      // unclosed last line is dropped.
      piece_.resize(file_.ReadUpTo(piece_.data(), piece_.size()));
      at_ = 0;
      if (piece_.empty()) return std::nullopt;
    }
    const auto begin = piece_.begin() + static_cast<std::ptrdiff_t>(at_);
    const auto end = std::find(begin, piece_.end(), '\n');
    // Keeps one byte more than UnsealJournalLine accepts, so a cut line fails there by its length.
    const std::size_t take =
        std::min<std::size_t>(static_cast<std::size_t>(end - begin), kMaxJournalLineBytes + 1 - line_.size());
    line_.append(begin, begin + static_cast<std::ptrdiff_t>(take));
    // Moves past the whole stretch, including bytes the cap left out.
    at_ += static_cast<std::size_t>(end - begin);
    if (end != piece_.end()) {
      ++at_;
      // The file stands at the end of the piece, so the unread rest is subtracted: position 65536
      // with 65436 bytes unread gives 100. Set only for closed lines, so a torn tail never counts.
      consumed_ = file_.Position() - static_cast<std::int64_t>(piece_.size() - at_);
      return line_;
    }
  }
}

}  // namespace rivelo
