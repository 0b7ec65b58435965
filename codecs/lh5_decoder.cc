// -lh5- decoding, built for speed without giving up the exact results of the
// plain chunked algorithm (8192-byte window that doubles as the output buffer,
// 16-bit bit register, table plus tree per code).
//
// Why the results are the same:
//  - Output.  The plain algorithm produces 8192-byte chunks in a ring window
//    and appends each chunk to the output.  Here the output is grown to its
//    final size at once and the symbols are decoded straight into it; a match
//    copies from the bytes already produced, which are exactly the window's
//    bytes (a distance never exceeds 8192).  A match that reaches back before
//    the first byte of this call would read the cleared window: it reads
//    zeros here too.
//  - Bits.  A 64-bit register (most significant bit = next bit) is refilled
//    eight bytes at a time from pieces of 64 KiB; bits past the end of the
//    compressed data are zeros, as the plain reader supplies them.
//  - Codes.  A code whose lengths fill the 16-bit code space exactly is
//    resolved the same way by any correct decoder, so the plain table-plus-
//    tree walk is replaced by a two-level table: a primary table indexed by
//    the next P bits and, for each P-bit prefix of longer codes, a subtable
//    indexed by the following 16 - P bits.  Every symbol costs one lookup, or
//    two for codes longer than P bits.  Lengths that do not fill the space
//    exactly never reach the tables: they raise DamagedCodeTable.
//  - Stopping.  Decoding stops when the output is full, so no block header,
//    symbol or bit beyond what the output needs is ever interpreted.
//  - Checking.  A damaged table is found only by reading every block header
//    the output needs, and a header's place only by reading every symbol
//    before it; the bytes themselves do not matter.  The check therefore
//    reads the symbols with the same tables and counts the bytes they stand
//    for, without storing literals or copying matches.
//
// Where the time goes: each symbol's table index depends on the length of
// the symbol before, so decoding is bound by the latency of one lookup per
// symbol, and by the mispredicted branch between literals and matches.  The
// fast loop keeps the chain short: the entry's low bits are the shift, the
// entry already says literal or match (no second conversion), and a refill
// serves three lookups.  Blocks of nearly incompressible bytes, where almost
// every symbol is a literal of one length (8 bits on random data), break the
// chain: a run step guesses that the next six symbols are such literals,
// looks them all up at once and keeps them up to the first that is not.  The
// guess is taken only where the code lengths say it nearly always holds (on
// blocks where it held for 9 symbols in 10 it already cost more than it
// saved), and the bits move on by the guess, not by the entries, so that the
// next step's lookups need not wait for these.  Tables are built straight
// from the code lengths, once per block: some encoders send a block every few
// thousand symbols, so the build is a good part of the work.  (An entry for
// two literals at once was tried and dropped: its extra table cost more than
// it saved.)
#include "codecs/lh5_decoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "platform/errors.h"
#include "platform/io_buffer.h"
#include "platform/stream.h"

namespace rivelo {
namespace {

constexpr unsigned kLiteralSymbols = 510;  // 256 literals + match lengths 3..256
constexpr unsigned kPositionSymbols = 14;  // distances 1..8192
constexpr unsigned kLengthSymbols = 19;    // codes the literal/length lengths
constexpr unsigned kMaxCodeLength = 16;
constexpr unsigned kMinMatch = 3;

std::uint64_t LoadBigEndian64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

// The hot part of the bit reader: the 64-bit register and the unread bytes
// of the current piece.  The fast loop keeps a copy in locals, since every
// output byte it writes could otherwise alias the reader's members.
struct BitCursor {
  std::uint64_t buffer = 0;  // next bits, the next one in the top bit
  unsigned bits = 0;         // valid bits at the top of buffer, 0..64
  const std::uint8_t* p = nullptr;
  const std::uint8_t* end = nullptr;

  // Tops the register up to at least 56 bits when eight bytes are at hand.
  bool TryRefill() {
    if (end - p < 8) [[unlikely]]
      return false;
    buffer |= LoadBigEndian64(p) >> bits;
    p += (63 - bits) >> 3;
    bits |= 56;
    return true;
  }
  std::uint64_t Peek() const { return buffer; }
  void Consume(unsigned n) {
    buffer <<= n;
    bits -= n;
  }
  // n from 1 to 16.
  unsigned Take(unsigned n) {
    const auto v = static_cast<unsigned>(buffer >> (64 - n));
    Consume(n);
    return v;
  }
};

// Most-significant-bit-first reader over the compressed bytes that follow
// OriginalSize.  After Refill() at least 56 bits are available, which covers
// the longest thing decoded per refill: a literal/length code (16 bits), a
// position code (16) and its extra bits (12).
class BitReader {
 public:
  // When the input can show all of its remaining bytes in place, they are
  // read from there and the input is moved past them at once; otherwise
  // they are copied piece by piece.
  BitReader(Stream& input, std::int64_t compressed_bytes) : input_(input), left_(compressed_bytes) {
    const auto shown = input.PeekContiguous();
    if (left_ > 0 && shown.size() >= static_cast<std::size_t>(left_)) {
      c_.p = shown.data();
      c_.end = c_.p + left_;
      input.Seek(input.Position() + left_);
      loaded_ = left_;
      left_ = 0;
    }
  }

  // Bits consumed since the reader began, zero bits past the end included.
  std::int64_t BitsTaken() const { return 8 * (loaded_ - (c_.end - c_.p)) - c_.bits + zero_bits_; }
  // Drops the first n (0..7) bits, for a reader that starts inside a byte.
  void SkipBits(unsigned n) {
    Refill();
    Consume(n);
  }

  void Refill() {
    if (!c_.TryRefill()) RefillSlow();
  }
  std::uint64_t Peek() const { return c_.Peek(); }
  void Consume(unsigned n) { c_.Consume(n); }
  unsigned Take(unsigned n) { return c_.Take(n); }

  BitCursor& Cursor() { return c_; }

 private:
  static constexpr std::size_t kPiece = 64 * 1024;
  static constexpr std::size_t kLanding = kIoAlignment;  // room for the unread bytes before it

  void RefillSlow() {
    if (left_ > 0) {
      LoadPiece();
      if (c_.TryRefill()) return;
    }
    // Fewer than eight bytes remain and the input has no more: take them one
    // by one, then supply zeros for ever.
    c_.buffer &= c_.bits == 0 ? 0 : ~std::uint64_t{0} << (64 - c_.bits);
    while (c_.bits < 56) {
      if (c_.p == c_.end) {
        zero_bits_ += 64 - c_.bits;
        c_.bits = 64;  // everything below the valid bits is already zero
        return;
      }
      c_.buffer |= std::uint64_t{*c_.p++} << (56 - c_.bits);
      c_.bits += 8;
    }
  }

  // Appends the next piece of the input to the unread bytes (fewer than
  // eight: a refill failed).  The piece lands at kLanding, an aligned offset
  // (platform/io_buffer.h), with the unread bytes moved just before it.  A
  // stream that delivers less than its size promised is treated as ending
  // there: the rest reads as zeros.
  void LoadPiece() {
    if (!piece_) piece_ = AllocateIoBuffer(kLanding + kPiece + 8);
    const auto keep = static_cast<std::size_t>(c_.end - c_.p);
    std::uint8_t* const landing = piece_.get() + kLanding;
    if (keep != 0) std::memmove(landing - keep, c_.p, keep);
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(left_, kPiece));
    std::size_t got = 0;
    while (got < want) {
      const std::size_t n = input_.ReadUpTo(landing + got, want - got);
      if (n == 0) break;
      got += n;
    }
    left_ = got < want ? 0 : left_ - static_cast<std::int64_t>(got);
    loaded_ += static_cast<std::int64_t>(got);
    c_.p = landing - keep;
    c_.end = landing + got;
  }

  Stream& input_;
  std::int64_t left_;  // compressed bytes not yet taken from the input
  std::int64_t loaded_ = 0;     // bytes taken from the input into reach of the cursor
  std::int64_t zero_bits_ = 0;  // zero bits supplied past the end of the input
  IoBuffer piece_;
  BitCursor c_;
};

// Entry layout shared by every lookup table below: bits 0..4 the number of
// bits to consume, bit 6 set for a link to a subtable (bits 16..31 then hold
// its offset); the other bits carry what the symbol means, in a form each
// code chooses so that its users need no second lookup.  Keeping the length
// in the low bits lets the hot loops shift by the entry itself, with no
// masking on the critical path.
constexpr std::uint32_t kLengthMask = 0x1F;
constexpr std::uint32_t kLink = 0x40;

// A canonical Huffman code over `Symbols` symbols as a two-level lookup table.
template <unsigned Symbols, unsigned PrimaryBits>
class DecodeTable {
 public:
  static constexpr unsigned kPrimaryBits = PrimaryBits;
  static constexpr unsigned kSubBits = kMaxCodeLength - PrimaryBits;
  static constexpr unsigned kPrimarySize = 1u << PrimaryBits;
  // Each subtable serves at least one symbol with a long code, so Symbols
  // subtables always suffice.
  static constexpr unsigned kCapacity = kPrimarySize + (Symbols << kSubBits);

  // The code of one symbol, which takes no bits; `meaning` is its entry
  // without the length (see Build).
  void SetSingle(std::uint32_t meaning) {
    std::fill_n(entries_.begin(), kPrimarySize, meaning);
    used_ = kPrimarySize;
  }

  // Builds the code from one length (0..16) per symbol; each symbol's entry
  // is `meaning(symbol)` (bits 0..6 clear) with its length.  Raises
  // DamagedCodeTable unless the lengths fill the 16-bit code space exactly.
  template <class Meaning>
  void Build(const std::uint8_t* lengths, const char* what, Meaning meaning) {
    std::array<unsigned, kMaxCodeLength + 1> count{};
    for (unsigned s = 0; s < Symbols; ++s) ++count[lengths[s]];
    std::uint64_t space = 0;
    for (unsigned k = 1; k <= kMaxCodeLength; ++k) space += std::uint64_t{count[k]} << (kMaxCodeLength - k);
    if (space != std::uint64_t{1} << kMaxCodeLength) throw DamagedCodeTable{what};

    std::array<unsigned, kMaxCodeLength + 1> next{};
    unsigned code = 0;
    for (unsigned k = 1; k <= kMaxCodeLength; ++k) {
      next[k] = code;
      code = (code + count[k]) << 1;
    }
    // Canonical order puts every code longer than the primary width after
    // the shorter ones, so the primary entries from the first long prefix on
    // are exactly the subtable links; clear them of the previous block's.
    unsigned first_long = 0;
    for (unsigned k = 1; k <= PrimaryBits; ++k) first_long += count[k] << (PrimaryBits - k);
    std::fill(entries_.begin() + first_long, entries_.begin() + kPrimarySize, 0u);

    unsigned next_sub = kPrimarySize;
    for (unsigned s = 0; s < Symbols; ++s) {
      const unsigned k = lengths[s];
      if (k == 0) continue;
      const unsigned c = next[k]++;
      const std::uint32_t entry = meaning(s) | k;
      if (k <= PrimaryBits) {
        std::fill_n(entries_.begin() + (c << (PrimaryBits - k)), 1u << (PrimaryBits - k), entry);
        continue;
      }
      std::uint32_t& link = entries_[c >> (k - PrimaryBits)];
      if (!(link & kLink)) {
        link = kLink | next_sub << 16;
        next_sub += 1u << kSubBits;
      }
      const unsigned at = (link >> 16) + ((c & ((1u << (k - PrimaryBits)) - 1)) << (kMaxCodeLength - k));
      std::fill_n(entries_.begin() + at, 1u << (kMaxCodeLength - k), entry);
    }
    used_ = next_sub;
  }

  // Primary entries first, then the subtables; Used() entries in all.
  const std::uint32_t* Entries() const { return entries_.data(); }
  unsigned Used() const { return used_; }

  // The entry of the next symbol, whose bits it consumes.  Needs at least
  // 16 valid bits in the reader.
  template <class Reader>
  std::uint32_t Decode(Reader& in) const {
    const std::uint64_t bits = in.Peek();
    std::uint32_t e = entries_[bits >> (64 - PrimaryBits)];
    if (e & kLink) [[unlikely]]
      e = entries_[(e >> 16) + ((bits << PrimaryBits) >> (64 - kSubBits))];
    in.Consume(e & kLengthMask);
    return e;
  }

 private:
  std::array<std::uint32_t, kCapacity> entries_{};
  unsigned used_ = kPrimarySize;
};

// What the entries of each code carry beside the length.
//  - Code-length code: the symbol in bits 16..31.
//  - Literal/length code: bit 7 set for a match; bits 8..15 the literal or
//    the match length − 3.
//  - Position code: bits 8..11 the number of extra bits, bits 16..31 the
//    distance they are added to (1..4097).
constexpr std::uint32_t kMatch = 0x80;

constexpr std::uint32_t LengthCodeMeaning(unsigned symbol) { return symbol << 16; }
constexpr std::uint32_t LiteralMeaning(unsigned symbol) {
  return symbol < 256 ? symbol << 8 : (symbol - 256) << 8 | kMatch;
}
constexpr std::uint32_t PositionMeaning(unsigned symbol) {
  const unsigned extra = symbol <= 1 ? 0 : symbol - 1;
  const unsigned base = symbol == 0 ? 1 : (1u << (symbol - 1)) + 1;
  return base << 16 | extra << 8;
}

class Lh5Decoder {
 public:
  Lh5Decoder(Stream& input, std::int64_t compressed_bytes) : in_(input, compressed_bytes) {}

  // One step of the fast loop writes a run step's six bytes, of which it may
  // keep five, then up to two literals and a match of 256 bytes, whose
  // 16-byte moves may run 15 bytes past it (29 past a match of 3); the rest
  // is margin.
  static constexpr std::ptrdiff_t kSlack = 8 + 256 + 16 + 12;

  // Decodes whole symbols at `out` while out < stop and returns the new end.
  // `begin` is the first output byte of the whole decoding, or any place with
  // at least 8192 bytes of real output before `out`.  `hard` is either the
  // end of the whole output (a match is cut there) or lies kSlack or more
  // after `stop`, so that a match begun before `stop` always fits and the
  // fast loop's scratch stays below it.  Nothing is written at or past `hard`.
  std::uint8_t* Decode(const std::uint8_t* begin, std::uint8_t* out, const std::uint8_t* stop,
                       const std::uint8_t* hard) {
    while (out < stop) {
      if (block_left_ == 0) ReadBlockHeader(origin_ + (out - begin));
      if (block_left_ >= kFastSymbols && hard - out > kSlack)
        out = run_length_ != 0 ? DecodeFast<true, true>(begin, out, std::min(stop, hard - kSlack))
                               : DecodeFast<true, false>(begin, out, std::min(stop, hard - kSlack));
      else
        out = DecodeOne(begin, out, hard);
    }
    return out;
  }

  // Reads the symbols of `count` output bytes, and every block header they
  // need, without producing the bytes: what a damaged table check needs.
  // It may read a few symbols more of the last block it enters (as if a
  // last match were not cut), but never a header more than Decode would.
  void Skip(std::int64_t count) {
    std::int64_t done = 0;
    while (done < count) {
      if (block_left_ == 0) ReadBlockHeader(done);
      if (block_left_ >= kFastSymbols)
        done = run_length_ != 0 ? DecodeFast<false, true>(nullptr, done, count)
                                : DecodeFast<false, false>(nullptr, done, count);
      else
        done += SkipOne();
    }
  }

  // Block starts, for a check that takes up where this decoding stands: the
  // bits taken before the current block's header, and the output bytes
  // before its first symbol.  `origin_` is the output before `begin` in
  // Decode, which a ring output moves on (MoveOrigin).
  std::int64_t BlockStartBit() const { return block_start_bit_; }
  std::int64_t BlockStartOutput() const { return block_start_output_; }
  std::int64_t Origin() const { return origin_; }
  void MoveOrigin(std::int64_t by) { origin_ += by; }
  // For a decoder that starts at a block inside a byte.
  void SkipLeadingBits(unsigned n) { in_.SkipBits(n); }

 private:
  // Symbols one step of the fast loop may take: three lookups.
  static constexpr std::uint32_t kFastSymbols = 3;
  // Literals a run step looks up at once, and the longest literal code it
  // serves: after a refill (56 bits) the last of them still has its 12
  // lookup bits.  (The symbol that stops a run is decoded again after a
  // refill, so its own length does not count.)
  static constexpr std::uint32_t kRunSymbols = 6;
  static constexpr unsigned kMaxRunLength = 44 / (kRunSymbols - 1);
  // A block takes run steps when the literals of its most common literal
  // length stand for at least this share of its symbols (in 1/256), as the
  // code lengths tell: a symbol with a k-bit code is about 2^-k of them.
  static constexpr unsigned kRunShare = 240;

  void ReadBlockHeader(std::int64_t output_before) {
    block_start_bit_ = in_.BitsTaken();
    block_start_output_ = output_before;
    in_.Refill();
    const unsigned count = in_.Take(16);
    block_left_ = count == 0 ? 65536 : count;
    ReadShortCode(length_code_, 5, 3, "code-length code", LengthCodeMeaning);
    ReadLiteralCode();
    ReadShortCode(position_code_, 4, 0, "position code", PositionMeaning);
  }

  // Code lengths in the short form: 3 bits, where 7 goes on with a run of
  // 1 bits each adding one, ended by a 0 bit.  The code-length code has a
  // 2-bit zero run after its third length (`zero_run_after`; 0 for none).
  template <unsigned Symbols, unsigned PrimaryBits, class Meaning>
  void ReadShortCode(DecodeTable<Symbols, PrimaryBits>& table, unsigned count_bits, unsigned zero_run_after,
                     const char* what, Meaning meaning) {
    in_.Refill();
    const unsigned count = in_.Take(count_bits);
    if (count == 0) {
      const unsigned symbol = in_.Take(count_bits);
      if (symbol >= Symbols) throw DamagedCodeTable{what};
      table.SetSingle(meaning(symbol));
      return;
    }
    if (count > Symbols) throw DamagedCodeTable{what};
    std::array<std::uint8_t, Symbols> lengths{};
    unsigned i = 0;
    while (i < count) {
      in_.Refill();
      unsigned v = static_cast<unsigned>(in_.Peek() >> 61);
      if (v == 7) {
        for (std::uint64_t bit = std::uint64_t{1} << 60; in_.Peek() & bit; bit >>= 1)
          if (++v > kMaxCodeLength) throw DamagedCodeTable{what};
        in_.Consume(v - 3);
      } else {
        in_.Consume(3);
      }
      lengths[i++] = static_cast<std::uint8_t>(v);
      if (i == zero_run_after) i += in_.Take(2);  // at most 6 < Symbols: the lengths are 0 already
    }
    table.Build(lengths.data(), what, meaning);
  }

  void ReadLiteralCode() {
    static constexpr const char* kWhat = "literal/length code";
    in_.Refill();
    const unsigned count = in_.Take(9);
    if (count == 0) {
      const unsigned symbol = in_.Take(9);
      if (symbol >= kLiteralSymbols) throw DamagedCodeTable{kWhat};
      literal_code_.SetSingle(LiteralMeaning(symbol));
      run_length_ = 0;
      return;
    }
    if (count > kLiteralSymbols) throw DamagedCodeTable{kWhat};
    std::array<std::uint8_t, kLiteralSymbols> lengths{};
    unsigned i = 0;
    while (i < count) {
      in_.Refill();
      const unsigned c = length_code_.Decode(in_) >> 16;
      if (c > 2) {
        lengths[i++] = static_cast<std::uint8_t>(c - 2);
        continue;
      }
      const unsigned zeros = c == 0 ? 1 : c == 1 ? in_.Take(4) + 3 : in_.Take(9) + 20;
      if (i + zeros > kLiteralSymbols) throw DamagedCodeTable{kWhat};
      i += zeros;
    }
    literal_code_.Build(lengths.data(), kWhat, LiteralMeaning);
    run_length_ = RunLength(lengths.data());
  }

  // The literal code length that run steps expect, or 0 when too few symbols
  // have it for run steps to pay.  Literal only: a match ends a run.
  static unsigned RunLength(const std::uint8_t* lengths) {
    std::array<unsigned, kMaxCodeLength + 1> count{};
    for (unsigned s = 0; s < 256; ++s) ++count[lengths[s]];
    unsigned best = 0;
    std::uint32_t best_share = 0;  // in 1/65536
    for (unsigned k = 1; k <= kMaxRunLength; ++k) {
      const std::uint32_t share = count[k] << (16 - k);
      if (share > best_share) {
        best_share = share;
        best = k;
      }
    }
    return best_share >= kRunShare << 8 ? best : 0;
  }

  // Distance 1..8192 of the match whose length symbol was just decoded.
  template <class Reader>
  unsigned DecodeDistance(Reader& in) const {
    const std::uint32_t d = position_code_.Decode(in);
    const unsigned extra = d >> 8 & 0xF;
    return (d >> 16) + (extra == 0 ? 0 : in.Take(extra));
  }

  // Symbols of the current block while out < limit and at least
  // kFastSymbols remain in the block, so no lookup takes a symbol of the
  // next.  Writing (`kWrite`), `out` is a pointer with kSlack bytes of room
  // after `limit`; skipping, it counts the bytes.
  template <bool kWrite, bool kRuns, class Out, class Limit>
  Out DecodeFast([[maybe_unused]] const std::uint8_t* begin, Out out, const Limit limit) {
    BitCursor c = in_.Cursor();
    std::uint32_t block_left = block_left_;
    const std::uint32_t* const literals = literal_code_.Entries();
    const std::uint32_t* const positions = position_code_.Entries();
    const auto refill = [&] {
      if (!c.TryRefill()) [[unlikely]] {
        in_.Cursor() = c;
        in_.Refill();
        c = in_.Cursor();
      }
    };
    const auto lookup = [&] {
      std::uint32_t e = literals[c.Peek() >> 52];
      if (e & kLink) [[unlikely]]
        e = literals[(e >> 16) + ((c.Peek() << 12) >> 60)];
      return e;
    };
    const auto put = [&](std::uint32_t e) {
      if constexpr (kWrite) *out = static_cast<std::uint8_t>(e >> 8);
      ++out;
      --block_left;
      c.Consume(e & 63);
    };
    const unsigned run = run_length_;
    while (block_left >= kFastSymbols && out < limit) {
      refill();
      if (kRuns && block_left >= kRunSymbols + kFastSymbols) {
        // Run step: as if the next kRunSymbols symbols were literals of the
        // block's most common length, look them all up at once, so that no
        // lookup waits for the one before.  An entry's low byte equals `run` only
        // for a plain literal of that length; the first one that does not
        // was still looked up at its true place, the ones after it were not.
        const std::uint64_t b = c.Peek();
        unsigned stops = 0;
        for (unsigned i = 0; i < kRunSymbols; ++i) {
          const std::uint32_t r = literals[(b << i * run) >> 52];
          if constexpr (kWrite) out[i] = static_cast<std::uint8_t>(r >> 8);
          stops |= unsigned{(r & 0xFF) != run} << i;
        }
        // The branch, not the count, decides how far the bits move on, so
        // the next step's lookups need not wait for these.
        if (stops == 0) [[likely]] {
          out += kRunSymbols;
          block_left -= kRunSymbols;
          c.Consume(kRunSymbols * run);
          continue;
        }
        const auto taken = static_cast<unsigned>(std::countr_zero(stops));
        out += taken;
        block_left -= taken;
        c.Consume(taken * run);
        // The symbol that stopped the run, and the ones after it, go the
        // usual way; the bytes stored past the run are scratch.
        refill();
      }
      // A refill leaves at least 56 bits and a literal entry takes at most
      // 16, so three lookups need no refill between them; a match (16 bits
      // of length code, 16 of position code, 12 extra) takes a fresh one.
      std::uint32_t e = lookup();
      if (!(e & kMatch)) {
        put(e);
        e = lookup();
        if (!(e & kMatch)) {
          put(e);
          e = lookup();
          if (!(e & kMatch)) {
            put(e);
            continue;
          }
        }
        refill();
      }
      c.Consume(e & 63);
      --block_left;
      const unsigned length = (e >> 8 & 0xFF) + kMinMatch;
      std::uint32_t d = positions[c.Peek() >> 56];
      if (d & kLink) [[unlikely]]
        d = positions[(d >> 16) + ((c.Peek() << 8) >> 56)];
      c.Consume(d & 63);
      const unsigned extra = d >> 8 & 0xF;
      if constexpr (!kWrite) {
        c.Consume(extra);
        out += length;
        continue;
      } else {
        const unsigned distance = (d >> 16) + static_cast<unsigned>((c.Peek() >> 1) >> (63 - extra));
        c.Consume(extra);
        CopyMatch(begin, out, distance, length);
        out += length;
      }
    }
    in_.Cursor() = c;
    block_left_ = block_left;
    return out;
  }

  // Copies a match with room for 15 bytes of scratch after it.
  static void CopyMatch(const std::uint8_t* begin, std::uint8_t* out, unsigned distance, unsigned length) {
    if (distance > static_cast<std::size_t>(out - begin)) [[unlikely]] {
      CopyCarefully(begin, out, distance, length);
    } else if (distance >= 16) {
      // Most matches are short: two moves without a loop test cover them.
      const std::uint8_t* from = out - distance;
      std::memcpy(out, from, 16);
      std::memcpy(out + 16, from + 16, 16);
      if (length > 32) [[unlikely]]
        for (unsigned i = 32; i < length; i += 16) std::memcpy(out + i, from + i, 16);
    } else if (distance == 1) {
      std::memset(out, out[-1], length);
    } else if (distance >= 8) {
      const std::uint8_t* from = out - distance;
      for (unsigned i = 0; i < length; i += 8) std::memcpy(out + i, from + i, 8);
    } else {
      // The bytes repeat with period `distance`, so also with the smallest
      // multiple `step` >= 8: after the first `step` bytes the rest follows
      // in 8-byte pieces, each from bytes already written.
      const std::uint8_t* from = out - distance;
      const unsigned step = distance * ((7 + distance) / distance);
      for (unsigned i = 0; i < step; ++i) out[i] = from[i];
      for (unsigned i = step; i < length; i += 8) std::memcpy(out + i, out + i - step, 8);
    }
  }

  // One symbol near the end of the output: a match is cut at `end`.
  std::uint8_t* DecodeOne(const std::uint8_t* begin, std::uint8_t* out, const std::uint8_t* end) {
    --block_left_;
    in_.Refill();
    const std::uint32_t e = literal_code_.Decode(in_);
    if (!(e & kMatch)) {
      *out++ = static_cast<std::uint8_t>(e >> 8);
      return out;
    }
    const unsigned length = (e >> 8 & 0xFF) + kMinMatch;
    const unsigned distance = DecodeDistance(in_);
    const auto n = static_cast<unsigned>(std::min<std::ptrdiff_t>(length, end - out));
    CopyCarefully(begin, out, distance, n);
    return out + n;
  }

  // One symbol read and dropped; returns the bytes it stands for.
  unsigned SkipOne() {
    --block_left_;
    in_.Refill();
    const std::uint32_t e = literal_code_.Decode(in_);
    if (!(e & kMatch)) return 1;
    DecodeDistance(in_);
    return (e >> 8 & 0xFF) + kMinMatch;
  }

  // Byte by byte; bytes before `begin` read as the cleared window's zeros.
  static void CopyCarefully(const std::uint8_t* begin, std::uint8_t* out, unsigned distance, unsigned length) {
    auto at = static_cast<std::size_t>(out - begin);
    for (unsigned i = 0; i < length; ++i, ++at) out[i] = at >= distance ? begin[at - distance] : 0;
  }

  using LiteralTable = DecodeTable<kLiteralSymbols, 12>;
  using PositionTable = DecodeTable<kPositionSymbols, 8>;

  BitReader in_;
  std::uint32_t block_left_ = 0;  // literal/length symbols left in the current block
  unsigned run_length_ = 0;       // the current block's run step length (RunLength)
  std::int64_t block_start_bit_ = 0;
  std::int64_t block_start_output_ = 0;
  std::int64_t origin_ = 0;
  DecodeTable<kLengthSymbols, 8> length_code_;
  LiteralTable literal_code_;
  PositionTable position_code_;
};

}  // namespace

std::optional<std::int32_t> ReadOriginalSize(Stream& input) {
  std::uint8_t field[4];
  std::size_t got = 0;
  while (got < sizeof field) {
    const std::size_t n = input.ReadUpTo(field + got, sizeof field - got);
    if (n == 0) return std::nullopt;
    got += n;
  }
  return static_cast<std::int32_t>(std::uint32_t{field[0]} | std::uint32_t{field[1]} << 8 |
                                   std::uint32_t{field[2]} << 16 | std::uint32_t{field[3]} << 24);
}

void Lh5Decode(Stream& input, MemoryStream& output) {
  const std::int64_t available = input.Size() - input.Position();
  if (available < 4) return;
  const std::int32_t original_size = ReadOriginalSize(input).value_or(0);
  if (original_size <= 0) return;

  // The working state (about 90 KiB) lives on the heap and goes on every way
  // out.  The output is grown first, so a failure to grow leaves it unchanged.
  std::uint8_t* const begin = output.Extend(static_cast<std::size_t>(original_size));
  auto decoder = std::make_unique<Lh5Decoder>(input, available - 4);
  decoder->Decode(begin, begin, begin + original_size, begin + original_size);
}

// The pull form decodes into a ring: kRing bytes of output at a time, then
// the last 8192 bytes (every match's reach) move to the front and decoding
// goes on after them.  The kSlack bytes behind the ring take the end of a
// match begun inside it and the fast loop's scratch.
struct Lh5DecodeStream::State {
  static constexpr std::ptrdiff_t kHistory = 8192;
  static constexpr std::ptrdiff_t kRing = 256 * 1024;

  // `input` stands at the bit stream, `compressed_bytes` before its end.
  State(Stream& input, std::int64_t compressed_bytes)
      : bit_stream_start(input.Position()),
        decoder(input, compressed_bytes),
        buffer(std::make_unique<std::uint8_t[]>(kRing + Lh5Decoder::kSlack)) {
    read = end = buffer.get();
  }

  // Decodes the next piece; only when every decoded byte was taken.  A
  // damaged table stays: the decoder's state is no good after it.
  void Fill(std::int64_t left_to_decode) {
    if (damage) throw *damage;
    std::uint8_t* const base = buffer.get();
    if (end - base >= kRing) {
      decoder.MoveOrigin((end - kHistory) - base);
      std::memmove(base, end - kHistory, kHistory);
      end = base + kHistory;
    }
    const std::ptrdiff_t room = kRing - (end - base);
    const std::uint8_t* stop = end + std::min<std::int64_t>(left_to_decode, room);
    const std::uint8_t* hard = end + std::min<std::int64_t>(left_to_decode, room + Lh5Decoder::kSlack);
    read = end;
    try {
      end = decoder.Decode(base, end, stop, hard);
    } catch (const DamagedCodeTable& found) {
      damage = found;
      throw;
    }
  }

  // Output bytes decoded so far, delivered or not.
  std::int64_t Decoded() const { return decoder.Origin() + (end - buffer.get()); }

  std::int64_t bit_stream_start;  // the input's offset after OriginalSize; first, as the decoder moves the input
  Lh5Decoder decoder;
  std::unique_ptr<std::uint8_t[]> buffer;
  std::uint8_t* read;  // next byte to deliver
  std::uint8_t* end;   // end of the decoded bytes
  std::optional<DamagedCodeTable> damage;
};

Lh5DecodeStream::Lh5DecodeStream(Stream& input) {
  const std::int64_t available = input.Size() - input.Position();
  if (available < 4) return;
  const std::int32_t original_size = ReadOriginalSize(input).value_or(0);
  if (original_size <= 0) return;
  size_ = original_size;
  state_ = std::make_unique<State>(input, available - 4);
}

Lh5DecodeStream::~Lh5DecodeStream() = default;

std::size_t Lh5DecodeStream::ReadUpTo(void* buffer, std::size_t count) {
  const auto shown = PeekContiguous();
  const std::size_t n = std::min(count, shown.size());
  if (n == 0) return 0;
  std::memcpy(buffer, shown.data(), n);
  state_->read += n;
  decoded_taken_ += static_cast<std::int64_t>(n);
  position_ = decoded_taken_;
  return n;
}

std::span<const std::uint8_t> Lh5DecodeStream::PeekContiguous() {
  if (position_ >= size_) return {};
  if (state_->read == state_->end) {
    const std::int64_t decoded = decoded_taken_;
    state_->Fill(size_ - decoded);
  }
  return {state_->read, static_cast<std::size_t>(state_->end - state_->read)};
}

void Lh5DecodeStream::Write(const void*, std::size_t) { throw WriteError(); }

std::optional<Lh5ResumePoint> Lh5DecodeStream::ResumePoint() const {
  if (!state_ || state_->Decoded() >= size_) return std::nullopt;
  const std::int64_t bits = state_->decoder.BlockStartBit();
  return Lh5ResumePoint{state_->bit_stream_start + bits / 8, static_cast<unsigned>(bits % 8),
                        size_ - state_->decoder.BlockStartOutput()};
}

void Lh5DecodeStream::Seek(std::int64_t position) {
  if (position < position_) throw ReadError();
  // Forward: decode and drop, keeping nothing but the ring.
  while (decoded_taken_ < std::min(position, size_)) {
    const auto shown = PeekContiguous();
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(shown.size(), position - decoded_taken_));
    state_->read += n;
    decoded_taken_ += static_cast<std::int64_t>(n);
    position_ = decoded_taken_;
  }
  position_ = position;
}

void CheckLh5Coding(Stream& input) {
  const std::int64_t available = input.Size() - input.Position();
  if (available < 4) return;
  const std::int32_t original_size = ReadOriginalSize(input).value_or(0);
  if (original_size <= 0) return;
  CheckLh5Coding(input, {input.Position(), 0, original_size});
}

void CheckLh5Coding(Stream& input, const Lh5ResumePoint& from) {
  if (from.output_left <= 0) return;
  const std::int64_t available = std::max<std::int64_t>(input.Size() - input.Position(), 0);
  auto decoder = std::make_unique<Lh5Decoder>(input, available);
  decoder->SkipLeadingBits(from.bit);
  decoder->Skip(from.output_left);
}

}  // namespace rivelo
