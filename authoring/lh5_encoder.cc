#include "authoring/lh5_encoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

namespace rivelo {
namespace {

constexpr unsigned kLiteralSymbols = 510;
constexpr unsigned kPositionSymbols = 14;
constexpr unsigned kLengthSymbols = 19;
constexpr unsigned kMaxCodeLength = 16;
constexpr unsigned kMinMatch = 3;
constexpr unsigned kMaxMatch = 256;
constexpr unsigned kWindow = 8192;

// Most significant bit first, as the decoder reads.
class BitWriter {
 public:
  explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  // `count` from 0 to 32 bits of `value`.
  void Put(unsigned count, std::uint32_t value) {
    if (count == 0) return;
    acc_ = acc_ << count | (value & (~std::uint64_t{0} >> (64 - count)));
    pending_ += count;
    while (pending_ >= 8) {
      pending_ -= 8;
      out_.push_back(static_cast<std::uint8_t>(acc_ >> pending_));
    }
  }
  // Pads the last byte with zero bits.
  void Flush() {
    if (pending_) out_.push_back(static_cast<std::uint8_t>(acc_ << (8 - pending_)));
    pending_ = 0;
  }

 private:
  std::vector<std::uint8_t>& out_;
  std::uint64_t acc_ = 0;
  unsigned pending_ = 0;
};

// Code lengths of a Huffman code for `freq`, none longer than kMaxCodeLength,
// filling the code space exactly when at least two symbols occur.  A single
// occurring symbol gets length 1, none gets nothing.
std::vector<std::uint8_t> HuffmanLengths(std::span<const std::uint32_t> freq) {
  std::vector<std::uint8_t> lengths(freq.size(), 0);
  std::vector<unsigned> used;
  for (unsigned s = 0; s < freq.size(); ++s)
    if (freq[s]) used.push_back(s);
  if (used.size() < 2) {
    if (!used.empty()) lengths[used[0]] = 1;
    return lengths;
  }

  // Plain Huffman: leaves 0..m-1, inner nodes after them; a parent always has
  // a higher index than its children, so depths follow in one backward pass.
  // Two queues instead of a heap (this runs for every price the encoder
  // asks): the leaves sorted by (weight, index), the inner nodes in the order
  // they are made, which is by weight too.  Of the two fronts the lighter is
  // taken, the leaf on a tie, as a heap ordered by (weight, index) would.
  const std::size_t m = used.size();
  std::vector<unsigned> parent(2 * m - 1, 0);
  std::vector<std::uint64_t> weight(2 * m - 1);
  std::vector<unsigned> leaves(m);
  for (unsigned j = 0; j < m; ++j) {
    leaves[j] = j;
    weight[j] = freq[used[j]];
  }
  std::sort(leaves.begin(), leaves.end(),
            [&](unsigned a, unsigned b) { return weight[a] < weight[b] || (weight[a] == weight[b] && a < b); });
  std::size_t leaf = 0;
  unsigned next = static_cast<unsigned>(m), inner = next;
  auto take = [&] {
    if (leaf < m && (inner == next || weight[leaves[leaf]] <= weight[inner])) return leaves[leaf++];
    return inner++;
  };
  while (next < 2 * m - 1) {
    const unsigned a = take();
    const unsigned b = take();
    parent[a] = parent[b] = next;
    weight[next++] = weight[a] + weight[b];
  }
  std::vector<unsigned> depth(2 * m - 1, 0);
  for (unsigned node = next - 1; node-- > 0;) depth[node] = depth[parent[node]] + 1;

  // Limit the lengths, then restore an exact fill of the code space
  // (Kraft sum in units of 2^-16): lengthen the least valuable short codes
  // while the sum is over, shorten the most valuable longest codes while it
  // is under.  Shortening a longest code adds the smallest unit the sum is a
  // multiple of, so the fill ends exact.
  std::vector<unsigned> len(m);
  std::uint64_t sum = 0;
  for (unsigned j = 0; j < m; ++j) {
    len[j] = std::min(depth[j], kMaxCodeLength);
    sum += std::uint64_t{1} << (kMaxCodeLength - len[j]);
  }
  constexpr std::uint64_t kFull = std::uint64_t{1} << kMaxCodeLength;
  while (sum > kFull) {
    unsigned pick = 0;
    bool found = false;
    for (unsigned j = 0; j < m; ++j) {
      if (len[j] >= kMaxCodeLength) continue;
      if (!found || len[j] > len[pick] || (len[j] == len[pick] && freq[used[j]] < freq[used[pick]])) pick = j;
      found = true;
    }
    sum -= std::uint64_t{1} << (kMaxCodeLength - len[pick] - 1);
    ++len[pick];
  }
  while (sum < kFull) {
    unsigned pick = 0;
    for (unsigned j = 1; j < m; ++j)
      if (len[j] > len[pick] || (len[j] == len[pick] && freq[used[j]] > freq[used[pick]])) pick = j;
    sum += std::uint64_t{1} << (kMaxCodeLength - len[pick]);
    --len[pick];
  }
  for (unsigned j = 0; j < m; ++j) lengths[used[j]] = static_cast<std::uint8_t>(len[j]);
  return lengths;
}

// Canonical codes for the lengths: by length, then by symbol.
std::vector<std::uint16_t> CanonicalCodes(const std::vector<std::uint8_t>& lengths) {
  std::array<unsigned, kMaxCodeLength + 2> count{}, next{};
  for (auto l : lengths) ++count[l];
  count[0] = 0;
  unsigned code = 0;
  for (unsigned k = 1; k <= kMaxCodeLength; ++k) {
    next[k] = code;
    code = (code + count[k]) << 1;
  }
  std::vector<std::uint16_t> codes(lengths.size(), 0);
  for (std::size_t s = 0; s < lengths.size(); ++s)
    if (lengths[s]) codes[s] = static_cast<std::uint16_t>(next[lengths[s]]++);
  return codes;
}

// A code as sent: either one symbol that takes no bits, or lengths.
struct Code {
  bool single = false;
  unsigned symbol = 0;
  std::vector<std::uint8_t> lengths;
  std::vector<std::uint16_t> codes;

  template <typename Out>
  void Put(Out& out, unsigned s) const {
    if (!single) out.Put(lengths[s], codes[s]);
  }
};

Code MakeCode(std::span<const std::uint32_t> freq, bool single_symbol_codes) {
  Code code;
  auto used = static_cast<unsigned>(std::count_if(freq.begin(), freq.end(), [](auto f) { return f != 0; }));
  if (used <= 1 && single_symbol_codes) {
    code.single = true;
    const auto it = std::find_if(freq.begin(), freq.end(), [](auto f) { return f != 0; });
    code.symbol = it == freq.end() ? 0 : static_cast<unsigned>(it - freq.begin());
    return code;
  }
  // Fewer than two symbols occur: unused symbols join so that the code has
  // two 1-bit codes.
  std::vector<std::uint32_t> padded(freq.begin(), freq.end());
  for (unsigned s = 0; used < 2 && s < padded.size(); ++s)
    if (!padded[s]) {
      padded[s] = 1;
      ++used;
    }
  code.lengths = HuffmanLengths(padded);
  code.codes = CanonicalCodes(code.lengths);
  return code;
}

unsigned SentCount(const std::vector<std::uint8_t>& lengths) {
  auto n = static_cast<unsigned>(lengths.size());
  while (n > 0 && lengths[n - 1] == 0) --n;
  return n;
}

// Count field, then the lengths in the short form: 3 bits, or for 7 and up
// 111, a 1 bit for each step above 7 and a closing 0.  `zero_run` adds the
// 2-bit count of zero lengths that follow the third one.
template <typename Out>
void PutShortCode(Out& out, const Code& code, unsigned count_bits, bool zero_run) {
  if (code.single) {
    out.Put(count_bits, 0);
    out.Put(count_bits, code.symbol);
    return;
  }
  const unsigned count = SentCount(code.lengths);
  out.Put(count_bits, count);
  for (unsigned i = 0; i < count;) {
    const unsigned l = code.lengths[i++];
    if (l < 7)
      out.Put(3, l);
    else
      out.Put(l - 3, ((1u << (l - 4)) - 1) << 1);
    if (zero_run && i == 3) {
      unsigned z = 0;
      while (z < 3 && i + z < count && code.lengths[i + z] == 0) ++z;
      out.Put(2, z);
      i += z;
    }
  }
}

// The literal/length lengths as code-length symbols: 0 one zero, 1 a run
// of 3..18 zeros (4 bits), 2 a run of 20..531 zeros (9 bits), c a length
// of c - 2.  A run of 19 is sent as 0 then 1.
template <typename Out>
void PutLiteralCode(Out& out, const Code& literal, bool single_symbol_codes) {
  if (literal.single) {
    const Code none{.single = true, .symbol = 0, .lengths = {}, .codes = {}};
    PutShortCode(out, none, 5, true);
    out.Put(9, 0);
    out.Put(9, literal.symbol);
    return;
  }
  struct Item {
    unsigned symbol, extra_bits, extra;
  };
  std::vector<Item> items;
  const unsigned count = SentCount(literal.lengths);
  for (unsigned i = 0; i < count;) {
    const unsigned l = literal.lengths[i];
    if (l != 0) {
      items.push_back({l + 2, 0, 0});
      ++i;
      continue;
    }
    unsigned run = 0;
    while (i + run < count && literal.lengths[i + run] == 0) ++run;
    i += run;
    if (run <= 2) {
      for (unsigned r = 0; r < run; ++r) items.push_back({0, 0, 0});
    } else if (run <= 18) {
      items.push_back({1, 4, run - 3});
    } else if (run == 19) {
      items.push_back({0, 0, 0});
      items.push_back({1, 4, 15});
    } else {
      items.push_back({2, 9, run - 20});
    }
  }
  std::array<std::uint32_t, kLengthSymbols> freq{};
  for (const Item& it : items) ++freq[it.symbol];
  const Code lengths_code = MakeCode(freq, single_symbol_codes);
  PutShortCode(out, lengths_code, 5, true);
  out.Put(9, count);
  for (const Item& it : items) {
    lengths_code.Put(out, it.symbol);
    out.Put(it.extra_bits, it.extra);
  }
}

// Counts the bits a writer would put, for pricing a block before it is sent.
struct BitCounter {
  std::uint64_t bits = 0;
  void Put(unsigned count, std::uint32_t) { bits += count; }
};

using Frequencies = std::pair<std::array<std::uint32_t, kLiteralSymbols>, std::array<std::uint32_t, kPositionSymbols>>;

unsigned PositionSymbol(unsigned position) { return position == 0 ? 0 : std::bit_width(position); }

// The two codes of a block: literal/length and position.
struct BlockCodes {
  Code literal, position;

  BlockCodes(const Frequencies& f, bool single_symbol_codes)
      : literal(MakeCode(f.first, single_symbol_codes)), position(MakeCode(f.second, single_symbol_codes)) {}

  // The symbol count, then the three code tables.
  template <typename Out>
  void PutHeader(Out& out, std::size_t symbols, bool single_symbol_codes) const {
    out.Put(16, static_cast<std::uint32_t>(symbols & 0xFFFF));
    PutLiteralCode(out, literal, single_symbol_codes);
    PutShortCode(out, position, 4, false);
  }
};

// Exact bits of a block with these frequencies: header, tables and symbols.
std::uint64_t BlockBits(const Frequencies& f, bool single_symbol_codes) {
  const BlockCodes codes(f, single_symbol_codes);
  BitCounter counter;
  std::uint64_t symbols = 0;
  for (auto n : f.first) symbols += n;
  codes.PutHeader(counter, symbols, single_symbol_codes);
  std::uint64_t bits = counter.bits;
  if (!codes.literal.single)
    for (unsigned s = 0; s < kLiteralSymbols; ++s) bits += std::uint64_t{f.first[s]} * codes.literal.lengths[s];
  for (unsigned p = 0; p < kPositionSymbols; ++p) {
    const unsigned code_bits = codes.position.single ? 0 : codes.position.lengths[p];
    bits += std::uint64_t{f.second[p]} * (code_bits + (p > 1 ? p - 1 : 0));
  }
  return bits;
}

struct Token {
  std::uint16_t symbol;    // 0..509
  std::uint16_t position;  // distance - 1, for matches
};

class BlockWriter {
 public:
  // With `byte_bits`, the bits each input byte costs are appended to it as
  // blocks are written (a match's bits spread evenly over its bytes).
  BlockWriter(BitWriter& out, const Lh5EncoderOptions& options, std::vector<float>* byte_bits)
      : out_(out), options_(options), byte_bits_(byte_bits) {}

  void Write(const std::vector<Token>& tokens) {
    std::array<std::uint32_t, kLiteralSymbols> literal_freq{};
    std::array<std::uint32_t, kPositionSymbols> position_freq{};
    for (const Token& t : tokens) {
      ++literal_freq[t.symbol];
      if (t.symbol >= 256) ++position_freq[PositionSymbol(t.position)];
    }
    const BlockCodes codes({literal_freq, position_freq}, options_.single_symbol_codes);
    const Code& literal = codes.literal;
    const Code& position = codes.position;
    codes.PutHeader(out_, tokens.size(), options_.single_symbol_codes);

    for (const Token& t : tokens) {
      literal.Put(out_, t.symbol);
      if (t.symbol < 256) continue;
      const unsigned p = PositionSymbol(t.position);
      position.Put(out_, p);
      if (p > 1) out_.Put(p - 1, t.position - (1u << (p - 1)));
    }
    if (byte_bits_) AddByteBits(tokens, literal, position);
  }

 private:
  void AddByteBits(const std::vector<Token>& tokens, const Code& literal, const Code& position) {
    auto bits = [](const Code& code, unsigned s) { return code.single ? 0u : unsigned{code.lengths[s]}; };
    for (const Token& t : tokens) {
      if (t.symbol < 256) {
        byte_bits_->push_back(static_cast<float>(bits(literal, t.symbol)));
        continue;
      }
      const unsigned length = t.symbol - 256 + kMinMatch;
      const unsigned p = PositionSymbol(t.position);
      const unsigned total = bits(literal, t.symbol) + bits(position, p) + (p > 1 ? p - 1 : 0);
      byte_bits_->insert(byte_bits_->end(), length, static_cast<float>(total) / static_cast<float>(length));
    }
  }

  BitWriter& out_;
  const Lh5EncoderOptions& options_;
  std::vector<float>* byte_bits_;
};

// Greedy longest-match search over hash chains of 3-byte prefixes.
class MatchFinder {
 public:
  MatchFinder(std::span<const std::uint8_t> data, unsigned max_chain)
      : data_(data), max_chain_(max_chain), head_(kHashSize, -1), prev_(kChainSize, -1) {}

  // The longest match for the bytes at `at` among earlier positions within
  // the window: {length, distance}, length 0 when there is none of at least
  // kMinMatch bytes.  Positions are inserted by Insert, in increasing order.
  std::pair<unsigned, unsigned> Find(std::size_t at) const {
    unsigned best = 0, best_distance = 0;
    WalkChain(at, 0, kMaxMatch, [&](unsigned length, unsigned distance) {
      best = length;
      best_distance = distance;
    });
    if (best < kMinMatch) return {0, 0};
    return {best, best_distance};
  }

  // Every match length that beats the shorter ones, with the nearest
  // distance that gives it, in increasing length.  Stops at `nice` bytes.
  void FindAll(std::size_t at, unsigned nice, std::vector<std::pair<unsigned, unsigned>>& out) const {
    out.clear();
    WalkChain(at, kMinMatch - 1, nice,
              [&](unsigned length, unsigned distance) { out.emplace_back(length, distance); });
  }

  void Insert(std::size_t at) {
    if (data_.size() - at < kMinMatch) return;
    const unsigned h = Hash(at);
    prev_[at & (kChainSize - 1)] = head_[h];
    head_[h] = static_cast<std::int64_t>(at);
  }

  // Walks the hash chain of `at`, nearest position first, and calls
  // on_longer(length, distance) for each match longer than `floor` and than
  // every nearer one.  Stops at a match of `stop` bytes (or the data's end).
  template <typename OnLonger>
  void WalkChain(std::size_t at, unsigned floor, unsigned stop, OnLonger on_longer) const {
    const std::size_t n = data_.size();
    if (n - at < kMinMatch) return;
    const auto limit = static_cast<unsigned>(std::min<std::size_t>(kMaxMatch, n - at));
    const unsigned enough = std::min(limit, stop);
    const std::uint8_t* here = data_.data() + at;
    unsigned best = floor;
    std::int64_t candidate = head_[Hash(at)];
    for (unsigned chain = max_chain_; candidate >= 0 && chain > 0; --chain) {
      const std::size_t distance = at - static_cast<std::size_t>(candidate);
      if (distance > kWindow) break;
      const std::uint8_t* there = data_.data() + candidate;
      if (there[best] == here[best]) {
        unsigned l = 0;
        while (l < limit && there[l] == here[l]) ++l;
        if (l > best) {
          best = l;
          on_longer(l, static_cast<unsigned>(distance));
          if (l >= enough) break;
        }
      }
      const std::int64_t next = prev_[static_cast<std::size_t>(candidate) & (kChainSize - 1)];
      if (next >= candidate) break;  // slot reused by a newer position
      candidate = next;
    }
  }

 private:
  static constexpr unsigned kHashBits = 15;
  static constexpr std::size_t kHashSize = std::size_t{1} << kHashBits;
  // Twice the window, so that a chain slot is reused only by a position that
  // lies more than a window ahead.
  static constexpr std::size_t kChainSize = 2 * kWindow;

  unsigned Hash(std::size_t at) const {
    const std::uint32_t v = std::uint32_t{data_[at]} << 16 | std::uint32_t{data_[at + 1]} << 8 | data_[at + 2];
    return (v * 2654435761u) >> (32 - kHashBits);
  }

  std::span<const std::uint8_t> data_;
  unsigned max_chain_;
  std::vector<std::int64_t> head_;
  std::vector<std::int64_t> prev_;
};

void Count(const std::vector<Token>& tokens, Frequencies& f) {
  for (const Token& t : tokens) {
    ++f.first[t.symbol];
    if (t.symbol >= 256) ++f.second[PositionSymbol(t.position)];
  }
}

// Cost of each symbol in units of 1/kCostScale bit, position symbols with
// their extra bits.  Symbols that do not occur are priced as rare ones.
struct Costs {
  static constexpr std::uint32_t kCostScale = 64;
  // How the prices are drawn from the frequencies.
  enum class Form {
    // The lengths of the Huffman codes the frequencies give: what the
    // symbols will cost if the parse keeps these frequencies.
    kCode,
    // -log2 of each symbol's share, in fractions of a bit: the parse that
    // follows moves less abruptly away from symbols a code would round up,
    // and so the rounds reach other (often smaller) parses than from kCode.
    kShare,
  };
  std::array<std::uint32_t, kLiteralSymbols> literal{};
  std::array<std::uint32_t, kPositionSymbols> position{};

  Costs(const Frequencies& f, Form form) {
    if (form == Form::kCode) {
      const auto l = HuffmanLengths(f.first);
      const auto p = HuffmanLengths(f.second);
      for (unsigned s = 0; s < kLiteralSymbols; ++s) literal[s] = (l[s] ? l[s] : kUnseenLiteral) * kCostScale;
      for (unsigned s = 0; s < kPositionSymbols; ++s) position[s] = (p[s] ? p[s] : kUnseenPosition) * kCostScale;
    } else {
      Shares(f.first, kUnseenLiteral, literal);
      Shares(f.second, kUnseenPosition, position);
    }
    for (unsigned s = 2; s < kPositionSymbols; ++s) position[s] += (s - 1) * kCostScale;
  }

 private:
  static constexpr unsigned kUnseenLiteral = 13, kUnseenPosition = 6;

  template <std::size_t N>
  static void Shares(const std::array<std::uint32_t, N>& freq, unsigned unseen, std::array<std::uint32_t, N>& out) {
    double total = 0;
    for (auto n : freq) total += n;
    for (std::size_t s = 0; s < N; ++s) {
      // Within the lengths a code may have.
      const double bits = freq[s] ? std::clamp(std::log2(total / freq[s]), 1.0, double{kMaxCodeLength}) : unseen;
      out[s] = static_cast<std::uint32_t>(bits * kCostScale + 0.5);
    }
  }
};

constexpr std::size_t kSegment = 2048;
// The matches of a block are kept until it is sent, to parse it once more as
// a whole; past this many bytes a block is sent regardless, which bounds that
// memory (a longer block would save at most its one table).
constexpr std::size_t kMaxBlockBytes = std::size_t{1} << 20;
// A parse sums its costs in 32 bits: no byte costs more than a 16-bit
// literal code (a match covers at least three bytes with at most two codes
// and 12 extra bits), and no parse spans more than a block and one segment.
static_assert((kMaxBlockBytes + kSegment) * kMaxCodeLength * Costs::kCostScale < (std::uint64_t{1} << 32));

// Matches found at every position of a segment.
struct SegmentMatches {
  std::vector<std::uint32_t> start;  // index into `matches` per position, one more at the end
  std::vector<std::pair<unsigned, unsigned>> matches;
};

// Cheapest parse of data[begin, end) under `costs`: a shortest path over
// positions, each edge a literal or a match of any length up to the longest.
std::vector<Token> ParseSegment(std::span<const std::uint8_t> data, std::size_t begin, std::size_t end,
                                const SegmentMatches& found, const Costs& costs) {
  const std::size_t n = end - begin;
  // One record per position, so that an edge touches one place.
  struct Node {
    std::uint32_t cost;
    std::uint16_t length, distance;
  };
  std::vector<Node> node(n + 1, Node{~std::uint32_t{0}, 0, 0});
  node[0].cost = 0;
  const std::uint32_t* length_cost = costs.literal.data() + 256 - kMinMatch;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t here = node[i].cost;
    const std::uint32_t lit = here + costs.literal[data[begin + i]];
    if (lit < node[i + 1].cost) node[i + 1] = {lit, 1, 0};
    Node* const from = node.data() + i;
    unsigned shorter = kMinMatch - 1;
    for (std::uint32_t k = found.start[i]; k < found.start[i + 1]; ++k) {
      const auto [longest, dist] = found.matches[k];
      const auto top = static_cast<unsigned>(std::min<std::size_t>(longest, n - i));
      const std::uint32_t base = here + costs.position[PositionSymbol(dist - 1)];
      for (unsigned l = shorter + 1; l <= top; ++l) {
        const std::uint32_t c = base + length_cost[l];
        if (c < from[l].cost) from[l] = {c, static_cast<std::uint16_t>(l), static_cast<std::uint16_t>(dist)};
      }
      shorter = std::max(shorter, top);
    }
  }
  std::size_t count = 0;
  for (std::size_t i = n; i > 0; i -= node[i].length) ++count;
  std::vector<Token> tokens(count);
  for (std::size_t i = n; i > 0; i -= node[i].length) {
    const unsigned l = node[i].length;
    if (l == 1)
      tokens[--count] = {data[begin + i - 1], 0};
    else
      tokens[--count] = {static_cast<std::uint16_t>(l - kMinMatch + 256), static_cast<std::uint16_t>(node[i].distance - 1)};
  }
  return tokens;
}

// Longest match first parse of data[begin, end), its matches from
// found.start[found_begin] on.
std::vector<Token> GreedyParse(std::span<const std::uint8_t> data, std::size_t begin, std::size_t end,
                               const SegmentMatches& found, std::size_t found_begin) {
  std::vector<Token> tokens;
  for (std::size_t i = begin; i < end;) {
    const auto first = found.start[found_begin + i - begin], last = found.start[found_begin + i - begin + 1];
    if (first < last) {
      const auto [l, d] = found.matches[last - 1];
      const auto len = static_cast<unsigned>(std::min<std::size_t>(l, end - i));
      if (len >= kMinMatch) {
        tokens.push_back({static_cast<std::uint16_t>(len - kMinMatch + 256), static_cast<std::uint16_t>(d - 1)});
        i += len;
        continue;
      }
    }
    tokens.push_back({data[i], 0});
    ++i;
  }
  return tokens;
}

void AddStats(const std::vector<Token>& tokens, Lh5EncodeStats& stats) {
  for (const Token& t : tokens) {
    if (t.symbol < 256) {
      ++stats.literals;
      continue;
    }
    ++stats.matches;
    stats.longest_match = std::max(stats.longest_match, unsigned{t.symbol} - 256 + kMinMatch);
    stats.farthest_distance = std::max(stats.farthest_distance, unsigned{t.position} + 1);
  }
}

void EncodeOptimal(std::span<const std::uint8_t> data, const Lh5EncoderOptions& options, BlockWriter& blocks,
                   Lh5EncodeStats& stats) {
  // Matches at least this long are taken as they are: the positions they
  // cover are indexed but not searched.
  constexpr unsigned kNice = 128;
  const bool single = options.single_symbol_codes;
  MatchFinder finder(data, std::max(1u, options.max_chain));
  const std::size_t segment = std::min<std::size_t>(kSegment, options.block_symbols);
  std::vector<Token> block;
  std::size_t block_begin = 0;
  Frequencies block_freq{};
  std::uint64_t block_bits = 0;  // BlockBits(block_freq)
  SegmentMatches block_found;  // positions from block_begin
  block_found.start.assign(1, 0);
  SegmentMatches found;
  std::vector<std::pair<unsigned, unsigned>> here;
  auto flush = [&](std::size_t block_end) {
    if (block.empty()) return;
    // Parsed segment by segment, the block's first segments were priced by
    // codes that knew little of the rest: parse it whole, each round under
    // the prices of the one before, until that no longer makes it smaller.
    // Rounds settle on a local best that depends on where they start.  Priced
    // by shares, they start from the segments' choices and from a greedy
    // parse's codes (short segments price each other poorly); then, priced by
    // code lengths, from the best so far.  The smallest is kept.
    std::uint64_t bits = BlockBits(block_freq, single);
    auto rounds = [&](Frequencies freq, Costs::Form form) {
      std::uint64_t last = BlockBits(freq, single);
      for (unsigned round = 0; round < std::max(1u, options.rounds); ++round) {
        std::vector<Token> tokens = ParseSegment(data, block_begin, block_end, block_found, Costs(freq, form));
        if (tokens.size() > options.block_symbols) break;
        freq = {};
        Count(tokens, freq);
        const std::uint64_t b = BlockBits(freq, single);
        if (b < bits) {
          bits = b;
          block = std::move(tokens);
          block_freq = freq;
        }
        if (b >= last) break;  // settled
        last = b;
      }
    };
    Frequencies greedy{};
    Count(GreedyParse(data, block_begin, block_end, block_found, 0), greedy);
    rounds(block_freq, Costs::Form::kShare);
    rounds(greedy, Costs::Form::kShare);
    rounds(block_freq, Costs::Form::kCode);
    blocks.Write(block);
    ++stats.blocks;
    AddStats(block, stats);
    block.clear();
    block_freq = {};
    block_begin = block_end;
    block_found.start.assign(1, 0);
    block_found.matches.clear();
  };

  auto hint = options.boundaries.begin();
  for (std::size_t begin = 0; begin < data.size();) {
    std::size_t end = std::min(data.size(), begin + segment);
    while (hint != options.boundaries.end() && *hint <= begin) ++hint;
    if (hint != options.boundaries.end() && *hint < end) end = *hint;
    found.start.assign(1, 0);
    found.matches.clear();
    std::size_t covered = begin;  // positions before it lie inside a nice match
    for (std::size_t at = begin; at < end; ++at) {
      if (at >= covered) {
        finder.FindAll(at, kNice, here);
        found.matches.insert(found.matches.end(), here.begin(), here.end());
        if (!here.empty() && here.back().first >= kNice) covered = at + here.back().first;
      }
      finder.Insert(at);
      found.start.push_back(static_cast<std::uint32_t>(found.matches.size()));
    }

    // Priced by the block so far (or a greedy parse of the segment when it
    // starts one): enough to decide where blocks end, since every block is
    // parsed again whole when it is sent.
    Frequencies seed = block_freq;
    if (block.empty()) Count(GreedyParse(data, begin, end, found, 0), seed);
    const std::vector<Token> tokens = ParseSegment(data, begin, end, found, Costs(seed, Costs::Form::kCode));
    seed = block_freq;
    Count(tokens, seed);

    Frequencies own{};
    Count(tokens, own);
    const std::uint64_t own_bits = BlockBits(own, single);
    const bool fits = block.size() + tokens.size() <= options.block_symbols && end - block_begin <= kMaxBlockBytes;
    const std::uint64_t joined = fits && !block.empty() ? BlockBits(seed, single) : 0;
    if (!block.empty() && fits && joined <= block_bits + own_bits) {
      block_bits = joined;
    } else {
      flush(begin);
      block_bits = own_bits;
    }
    block.insert(block.end(), tokens.begin(), tokens.end());
    for (unsigned s = 0; s < kLiteralSymbols; ++s) block_freq.first[s] += own.first[s];
    for (unsigned p = 0; p < kPositionSymbols; ++p) block_freq.second[p] += own.second[p];
    const auto offset = static_cast<std::uint32_t>(block_found.matches.size());
    block_found.matches.insert(block_found.matches.end(), found.matches.begin(), found.matches.end());
    for (std::size_t i = 1; i < found.start.size(); ++i) block_found.start.push_back(offset + found.start[i]);
    begin = end;
  }
  flush(data.size());
}

}  // namespace

Lh5EncoderOptions Lh5EncoderOptionsForEffort(int effort) {
  Lh5EncoderOptions options;
  if (effort <= 0) return options;
  options.optimal = true;
  // Deeper chains pay little on text but about 0.2% on executables, for
  // about a tenth more time.
  options.max_chain = effort == 1 ? 128 : 256;
  options.rounds = 3;
  return options;
}

std::vector<std::uint8_t> Lh5Encode(std::span<const std::uint8_t> data, const Lh5EncoderOptions& options,
                                    Lh5EncodeStats* stats, std::vector<float>* byte_bits) {
  if (options.block_symbols < 1 || options.block_symbols > 65536)
    throw std::invalid_argument("lh5 block size must be 1..65536 symbols");
  std::vector<std::uint8_t> result;
  result.reserve(data.size() / 2 + 64);
  BitWriter out(result);
  if (byte_bits) {
    byte_bits->clear();
    byte_bits->reserve(data.size());
  }
  BlockWriter blocks(out, options, byte_bits);
  Lh5EncodeStats local;
  if (options.optimal && options.find_matches) {
    EncodeOptimal(data, options, blocks, local);
    out.Flush();
    if (stats) *stats = local;
    return result;
  }
  MatchFinder finder(data, std::max(1u, options.max_chain));
  std::vector<Token> tokens;
  tokens.reserve(options.block_symbols);

  for (std::size_t at = 0; at < data.size();) {
    const auto [length, distance] = options.find_matches ? finder.Find(at) : std::pair<unsigned, unsigned>{0, 0};
    if (length >= kMinMatch) {
      tokens.push_back({static_cast<std::uint16_t>(length - kMinMatch + 256), static_cast<std::uint16_t>(distance - 1)});
      ++local.matches;
      local.longest_match = std::max(local.longest_match, length);
      local.farthest_distance = std::max(local.farthest_distance, distance);
      for (std::size_t i = at; i < at + length; ++i) finder.Insert(i);
      at += length;
    } else {
      tokens.push_back({data[at], 0});
      ++local.literals;
      if (options.find_matches) finder.Insert(at);
      ++at;
    }
    if (tokens.size() == options.block_symbols) {
      blocks.Write(tokens);
      ++local.blocks;
      tokens.clear();
    }
  }
  if (!tokens.empty()) {
    blocks.Write(tokens);
    ++local.blocks;
  }
  out.Flush();
  if (stats) *stats = local;
  return result;
}

std::vector<std::uint8_t> Lh5EncodeFramed(std::span<const std::uint8_t> data, const Lh5EncoderOptions& options,
                                          Lh5EncodeStats* stats) {
  if (data.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    throw std::length_error("lh5 payload of 2 GiB or more");
  const auto size = static_cast<std::uint32_t>(data.size());
  std::vector<std::uint8_t> framed{static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8),
                                   static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 24)};
  const std::vector<std::uint8_t> stream = Lh5Encode(data, options, stats);
  framed.insert(framed.end(), stream.begin(), stream.end());
  return framed;
}

}  // namespace rivelo
