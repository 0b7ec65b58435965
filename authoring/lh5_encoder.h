// -lh5- encoder for the payload of update files.
//
// LZSS over the 8192-byte window (match lengths 3..256, distances 1..8192,
// found through hash chains; greedy or cost-based), then per block of literal/length
// symbols three canonical Huffman codes limited to 16 bits, sent the standard
// way: 16-bit symbol count (0 for 65536), the code-length code (5-bit count,
// short form, zero run after the third length), the literal/length code
// (9-bit count, lengths coded with the code-length code), the position code
// (4-bit count, short form).  Any standard LHA decoder reads the result.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace rivelo {

struct Lh5EncoderOptions {
  // Literal/length symbols per block, 1..65536.  A block of exactly 65536
  // symbols is sent with the count 0, which our decoder reads as 65536 but
  // lhasa, bsdtar and 7-Zip reject; the default stays below it so that every
  // LHA decoder reads our output.
  std::uint32_t block_symbols = 65535;
  // false: send every byte as a literal.
  bool find_matches = true;
  // Hash-chain candidates examined per position; more finds longer matches.
  unsigned max_chain = 48;
  // A code in which only one symbol occurs is sent in the single-symbol form
  // (count field 0, no bits per symbol).  false: it gets a second, unused
  // symbol so that it is an ordinary two-symbol code of 1-bit codes.  A block
  // without matches always sends its position code in the single-symbol form
  // when this is true.
  bool single_symbol_codes = true;
  // true: cost-based parsing instead of greedy.  The data is taken in
  // segments; for each, every match length at every position is weighed by
  // its bit cost under the codes of the block so far, and a segment joins
  // the current block only when one block codes both smaller than two.  A
  // finished block is parsed again as a whole, in rounds, each under the
  // codes the previous one's choices give.  block_symbols still bounds every
  // block.
  bool optimal = false;
  // Rounds of parsing each block as a whole when `optimal` (at least 1).
  unsigned rounds = 2;
  // Offsets, in increasing order, where the data's statistics are likely to
  // change (for example where one kind of record gives way to another).  With
  // `optimal`, segments end there, so that a block may start there.
  std::vector<std::size_t> boundaries;
};

// The encoder settings of the make command's levels of effort: 0 fast, 1
// default, 2 best.
Lh5EncoderOptions Lh5EncoderOptionsForEffort(int effort);

// What an encoding produced, for tests and tools.
struct Lh5EncodeStats {
  std::uint64_t blocks = 0;
  std::uint64_t literals = 0;
  std::uint64_t matches = 0;
  unsigned longest_match = 0;
  unsigned farthest_distance = 0;
};

// The bare bit stream; empty for empty data.  Raises std::invalid_argument
// for a block size outside 1..65536.  With `byte_bits`, it is set to the bits
// each byte of `data` costs under the codes of its block (a match's bits
// spread evenly over the bytes it covers; the code tables not counted): what
// a caller that chooses between forms of its data prices them by.
std::vector<std::uint8_t> Lh5Encode(std::span<const std::uint8_t> data, const Lh5EncoderOptions& options = {},
                                    Lh5EncodeStats* stats = nullptr, std::vector<float>* byte_bits = nullptr);

// The form Lh5Decode reads: the size as a signed 32-bit little-endian number,
// then the bit stream.  Raises std::length_error for data of 2 GiB or more.
std::vector<std::uint8_t> Lh5EncodeFramed(std::span<const std::uint8_t> data, const Lh5EncoderOptions& options = {},
                                          Lh5EncodeStats* stats = nullptr);

}  // namespace rivelo
