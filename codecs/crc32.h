// CRC-32 as used by IEEE 802.3 and ZIP: reflected, polynomial 0xEDB88320,
// register started at 0xFFFFFFFF, result complemented.  Every integrity check
// of an update file rests on it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rivelo {

class Stream;

// The CRC-32 of `count` bytes at `data`.  Crc32(_, 0) is 0.
std::uint32_t Crc32(const void* data, std::size_t count);

// The register `crc` after feeding it `count` bytes; no initial value and no
// final complement are applied (see Crc32Begin / Crc32End).
std::uint32_t Crc32Update(const void* data, std::uint32_t crc, std::size_t count);

constexpr std::uint32_t Crc32Begin() { return 0xFFFFFFFFu; }
constexpr std::uint32_t Crc32End(std::uint32_t crc) { return ~crc; }

// The CRC-32 of a message A followed by a message B, from Crc32 of A, Crc32 of
// B and B's length, without the bytes: for a caller that checked consecutive
// pieces one by one and wants the CRC-32 of the whole.  Costs a few hundred
// operations per bit of `length_b`'s size, not per byte.
std::uint32_t Crc32Combine(std::uint32_t crc_a, std::uint32_t crc_b, std::uint64_t length_b);

// One table lookup per byte: the plain definition, kept as the reference the
// fast path is tested against.
std::uint32_t Crc32UpdateBytewise(const void* data, std::uint32_t crc, std::size_t count);

// The CRC-32 of the bytes from the stream's position to its end, read in
// pieces of kStreamCrcPiece bytes into one buffer (a large file that can be
// read at offsets: by two threads, each with its own buffer).  The position
// is restored on every way out, also when a read error passes through.  A
// short read does not end the loop; only a read that delivers nothing does.
std::uint32_t StreamCrc32(Stream& stream);

// Size of the pieces StreamCrc32 reads: small enough that a piece is still in
// the core's cache when it is checksummed right after the read, large enough
// that the calls cost little.
inline constexpr std::size_t kStreamCrcPiece = std::size_t{256} << 10;

}  // namespace rivelo
