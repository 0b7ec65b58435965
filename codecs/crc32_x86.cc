// CRC-32 by carry-less multiplication on 512-bit registers (VPCLMULQDQ).
//
// Theory.  Polynomials are over GF(2).  The reflected CRC reads each byte
// least significant bit first, so in a little-endian 128-bit lane bit i is the
// coefficient of x^(127-i): bit 0 is the first message bit and the highest
// power.  For a message M (with the starting register XORed into its first 32
// bits) the new register is M * x^32 mod P, P = x^32 + ... + 1 (0x104C11DB7,
// reflected 0xEDB88320).  Only M's residue mod P matters, so a lane may be
// replaced by any congruent polynomial of degree < 128.
//
// Folding.  A lane A that lies F bits before another lane B contributes
// A * x^F to the polynomial ending at B.  Split A = H * x^64 + L, H the low
// quadword (first in the message), L the high one.  Then
//   A * x^F = H * x^(F+64) + L * x^F  ==  H * (x^(F+64) mod P) + L * (x^F mod P)
// and both products have degree < 96, so XORing them into B folds A away.
// PCLMULQDQ multiplies two 64-bit lanes; with the reflected order the 127-bit
// product comes out one place short of a 128-bit lane, i.e. times x.  So each
// constant is stored as the 64-bit lane whose polynomial (bit i = x^(63-i)) is
// x^(F+63) mod P for H and x^(F-1) mod P for L: the bit-reflected 32-bit
// remainder in bits 32..63.  VPCLMULQDQ does this in four lanes at once.
//
// Layout.  Four 512-bit accumulators take 256 bytes per round and are folded
// 2048 bits forward; then accumulators 0, 1, 2 are folded 1536, 1024, 512
// bits onto accumulator 3; 64-byte blocks follow at 512 bits; the four lanes of
// the last register are folded 384, 256, 128 bits onto its top lane; 16-byte
// blocks follow at 128 bits.
//
// Reduction.  The last lane M (degree < 128) becomes a 64-bit v congruent to
// M * x^32: write M * x^32 = H * x^96 + L * x^32 and replace H * x^96 by
// H * (x^95 mod P) * x (degree < 96); then the top 32 coefficients G of that,
// G * x^64, by G * (x^63 mod P) * x (degree < 64).  Barrett gives v mod P:
// with mu = floor(x^64 / P) (33 bits), q = floor(v_hi * mu / x^32) is
// floor(v / P), and v mod P is the low 32 coefficients of v + q * P.  In the
// reflected order "floor by x^32" and "low 32 coefficients" are the low and
// the high dword of the products, as the code shows.
//
// The constants are generated, and checked against a bit-exact model of these
// steps, by scripts/gen-crc32-fold-constants.py.
#include "codecs/crc32_kernels.h"

#if defined(__x86_64__)

#include <immintrin.h>

namespace rivelo::detail {
namespace {

// Multipliers for one 128-bit lane: the first for its low quadword, the second
// for its high one.
struct FoldPair {
  std::uint64_t for_low;
  std::uint64_t for_high;
};

#include "codecs/crc32_fold_constants.inc"

// Blocks this large come from memory rather than the caches; for them the main
// loop asks for the line kPrefetchAhead bytes ahead, because the hardware
// prefetcher alone leaves part of the DRAM bandwidth unused (about 21 against
// 26 GB/s on the development machine).  For cached blocks the extra
// instructions only cost.  Prefetching past the block's end is harmless: a
// prefetch never faults.
constexpr std::size_t kPrefetchFrom = std::size_t{4} << 20;
constexpr std::size_t kPrefetchAhead = 4096;

#define RIVELO_VPCLMUL_TARGET __attribute__((target("avx512f,avx512vl,avx512bw,vpclmulqdq,pclmul")))

RIVELO_VPCLMUL_TARGET inline __m128i Pair128(FoldPair k) {
  return _mm_set_epi64x(static_cast<long long>(k.for_high), static_cast<long long>(k.for_low));
}

// The pair in every lane.  (Not _mm512_broadcast_i32x4: with GCC 12 its
// "undefined" pass-through operand trips -Wuninitialized.)
RIVELO_VPCLMUL_TARGET inline __m512i Pair512(FoldPair k) {
  const auto lo = static_cast<long long>(k.for_low);
  const auto hi = static_cast<long long>(k.for_high);
  return _mm512_set_epi64(hi, lo, hi, lo, hi, lo, hi, lo);
}

// a's lanes multiplied by the lanes of k: the part of a * x^F that is due
// after F bits, still to be XORed into what lies there.
RIVELO_VPCLMUL_TARGET inline __m512i Carry(__m512i a, __m512i k) {
  return _mm512_xor_si512(_mm512_clmulepi64_epi128(a, k, 0x00), _mm512_clmulepi64_epi128(a, k, 0x11));
}

// a folded onto b; 0x96 is the three-way XOR.
RIVELO_VPCLMUL_TARGET inline __m512i Fold(__m512i a, __m512i k, __m512i b) {
  return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(a, k, 0x00), _mm512_clmulepi64_epi128(a, k, 0x11), b,
                                   0x96);
}

RIVELO_VPCLMUL_TARGET inline __m128i Fold(__m128i a, __m128i k, __m128i b) {
  return _mm_ternarylogic_epi64(_mm_clmulepi64_si128(a, k, 0x00), _mm_clmulepi64_si128(a, k, 0x11), b, 0x96);
}

RIVELO_VPCLMUL_TARGET inline __m512i Load512(const std::uint8_t* p) { return _mm512_loadu_si512(p); }

RIVELO_VPCLMUL_TARGET inline __m128i Load128(const std::uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The register M * x^32 mod P for the lane M (see Reduction above).
RIVELO_VPCLMUL_TARGET inline std::uint32_t Reduce(__m128i m) {
  const __m128i k = _mm_set_epi64x(static_cast<long long>(kReduce64), static_cast<long long>(kReduce96));
  // H * x^96 -> degree < 96, plus L moved 32 places down (times x^32).
  __m128i x = _mm_xor_si128(_mm_clmulepi64_si128(m, k, 0x00), _mm_slli_si128(_mm_srli_si128(m, 8), 4));
  // G * x^64 -> degree < 64; the result is the high quadword (the low one
  // still holds G and is dropped).
  x = _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x10), x);
  const __m128i v = _mm_srli_si128(x, 8);
  const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);
  const __m128i barrett = _mm_set_epi64x(static_cast<long long>(kBarrettPoly), static_cast<long long>(kBarrettMu));
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(v, low32), barrett, 0x00);  // q in the low dword
  t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), barrett, 0x10);          // q * P
  return static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(v, t), 1));
}

}  // namespace

bool CpuHasVpclmulCrc32() {
  // __builtin_cpu_supports also checks that the OS saves the AVX-512 state.
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
         __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("vpclmulqdq") &&
         __builtin_cpu_supports("pclmul");
}

RIVELO_VPCLMUL_TARGET std::uint32_t Crc32FoldVpclmul(const std::uint8_t* p, std::uint32_t crc, std::size_t count) {
  // The starting register joins the first 32 message bits.
  __m512i a0 = _mm512_xor_si512(Load512(p), _mm512_maskz_set1_epi32(1, static_cast<int>(crc)));
  __m512i a1 = Load512(p + 64);
  __m512i a2 = Load512(p + 128);
  __m512i a3 = Load512(p + 192);
  p += 256;
  count -= 256;

  const __m512i k2048 = Pair512(kFold2048);
  const bool from_memory = count >= kPrefetchFrom;
  while (count >= 256) {
    if (from_memory) {
      for (std::size_t i = 0; i < 256; i += 64) {
        _mm_prefetch(reinterpret_cast<const char*>(p + kPrefetchAhead + i), _MM_HINT_T0);
      }
    }
    a0 = Fold(a0, k2048, Load512(p));
    a1 = Fold(a1, k2048, Load512(p + 64));
    a2 = Fold(a2, k2048, Load512(p + 128));
    a3 = Fold(a3, k2048, Load512(p + 192));
    p += 256;
    count -= 256;
  }

  const __m512i k512 = Pair512(kFold512);
  __m512i z = _mm512_ternarylogic_epi64(Carry(a0, Pair512(kFold1536)), Carry(a1, Pair512(kFold1024)),
                                        Fold(a2, k512, a3), 0x96);
  while (count >= 64) {
    z = Fold(z, k512, Load512(p));
    p += 64;
    count -= 64;
  }

  // Lanes 0, 1, 2 carried onto lane 3 (whose multipliers are zero, so its
  // product is zero and it joins as it is).
  const __m512i to_top = _mm512_set_epi64(0, 0, static_cast<long long>(kFold128.for_high),
                                          static_cast<long long>(kFold128.for_low),
                                          static_cast<long long>(kFold256.for_high),
                                          static_cast<long long>(kFold256.for_low),
                                          static_cast<long long>(kFold384.for_high),
                                          static_cast<long long>(kFold384.for_low));
  const __m512i w = _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(z, to_top, 0x00),
                                              _mm512_clmulepi64_epi128(z, to_top, 0x11),
                                              _mm512_maskz_mov_epi64(0xC0, z), 0x96);
  // Zero-masked extracts for the same -Wuninitialized reason as in Pair512.
  __m128i x = _mm_ternarylogic_epi64(_mm512_maskz_extracti32x4_epi32(0xF, w, 0),
                                     _mm512_maskz_extracti32x4_epi32(0xF, w, 1),
                                     _mm512_maskz_extracti32x4_epi32(0xF, w, 2), 0x96);
  x = _mm_xor_si128(x, _mm512_maskz_extracti32x4_epi32(0xF, w, 3));

  const __m128i k128 = Pair128(kFold128);
  while (count >= 16) {
    x = Fold(x, k128, Load128(p));
    p += 16;
    count -= 16;
  }
  return Reduce(x);
}

}  // namespace rivelo::detail

#endif  // __x86_64__
