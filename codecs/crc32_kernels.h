// The implementations behind Crc32Update, one of which is chosen once per
// process.  Exposed only so tests can run every path this CPU supports against
// Crc32UpdateBytewise; the rest of the program calls Crc32Update.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rivelo::detail {

enum class Crc32Path {
  kPortable,  // libdeflate_crc32 (its own run-time choice: PCLMULQDQ or tables),
              // or slice-by-8 tables where the build has no libdeflate
  kVpclmul,   // 512-bit carry-less folding, x86-64 with AVX-512 and VPCLMULQDQ
};

// Whether `path` can run on this CPU.  kPortable always can.
bool Crc32PathAvailable(Crc32Path path);

// Crc32Update through `path`, which must be available.  Same contract as
// Crc32Update: raw register in, raw register out, any count.
std::uint32_t Crc32UpdateVia(Crc32Path path, const void* data, std::uint32_t crc, std::size_t count);

#if defined(__x86_64__)
// True when the CPU and the OS support every feature the kernel below uses
// (AVX-512 F/VL/BW state saved by the OS, VPCLMULQDQ, PCLMULQDQ).
bool CpuHasVpclmulCrc32();

// Smallest count the kernel takes: four 64-byte accumulators' worth.
inline constexpr std::size_t kVpclmulCrc32Min = 256;

// The register after feeding it `count` bytes.  Requires count >= 256 and
// count % 16 == 0 (the caller feeds the rest elsewhere), and
// CpuHasVpclmulCrc32().  Reads exactly the bytes [p, p + count).
std::uint32_t Crc32FoldVpclmul(const std::uint8_t* p, std::uint32_t crc, std::size_t count);
#endif

}  // namespace rivelo::detail
