// CRC-32 over bytes and streams.
//
// Theory: the reflected CRC treats the message as a polynomial over GF(2),
// least significant bit first, and keeps the remainder modulo the generator
// 0xEDB88320 (bit-reversed 0x04C11DB7) in a 32-bit register.  Feeding one byte
// is `crc = (crc >> 8) ^ table[(crc ^ b) & 0xFF]`, where table[n] is the
// remainder of n alone; that is the portable version below, always built.
//
// Two fast paths, one chosen once per process (codecs/crc32_kernels.h):
// - on x86-64 with AVX-512 and VPCLMULQDQ, blocks of 256 bytes and more go to
//   the 512-bit folding kernel in crc32_x86.cc; the last count % 16 bytes and
//   shorter blocks go to the portable path;
// - the portable path, always built, is libdeflate's libdeflate_crc32, which
//   picks a PCLMULQDQ folding kernel at run time where the CPU has one and a
//   slice-by-8 table loop otherwise.  It works on the complemented register
//   (it applies the ~ on entry and exit), so our raw-register update is
//   ~libdeflate_crc32(~crc, ...).  Where the build has no libdeflate (the
//   Windows build), the portable path is our own slice-by-8 loop: eight
//   tables, table k giving the remainder of a byte followed by k zero bytes,
//   so that eight bytes cost eight independent lookups instead of a chain.
#include "codecs/crc32.h"

#if RIVELO_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "codecs/crc32_kernels.h"
#include "platform/io_buffer.h"
#include "platform/stream.h"

namespace rivelo {
namespace {

constexpr std::uint32_t kTable[256] = {
#include "codecs/crc32_table.inc"
};

static_assert(kTable[1] == 0x77073096u && kTable[255] == 0x2D02EF8Du);

// libdeflate takes `size_t` lengths, but large blocks are split anyway so that
// a pathological count never meets an internal 32-bit limit.
constexpr std::size_t kMaxPiece = std::size_t{1} << 30;

#if RIVELO_HAVE_LIBDEFLATE
std::uint32_t UpdatePortable(const std::uint8_t* p, std::uint32_t crc, std::size_t count) {
  while (count > 0) {
    const std::size_t n = count < kMaxPiece ? count : kMaxPiece;
    crc = ~libdeflate_crc32(~crc, p, n);
    p += n;
    count -= n;
  }
  return crc;
}
#else
constexpr std::array<std::array<std::uint32_t, 256>, 8> MakeSliceTables() {
  std::array<std::array<std::uint32_t, 256>, 8> t{};
  for (std::size_t n = 0; n < 256; ++n) t[0][n] = kTable[n];
  for (std::size_t k = 1; k < 8; ++k) {
    for (std::size_t n = 0; n < 256; ++n) t[k][n] = (t[k - 1][n] >> 8) ^ kTable[t[k - 1][n] & 0xFF];
  }
  return t;
}
constexpr auto kSlices = MakeSliceTables();

std::uint32_t UpdatePortable(const std::uint8_t* p, std::uint32_t crc, std::size_t count) {
  for (; count >= 8; p += 8, count -= 8) {
    const std::uint32_t lo = crc ^ (std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                                    std::uint32_t{p[3]} << 24);
    crc = kSlices[7][lo & 0xFF] ^ kSlices[6][lo >> 8 & 0xFF] ^ kSlices[5][lo >> 16 & 0xFF] ^ kSlices[4][lo >> 24] ^
          kSlices[3][p[4]] ^ kSlices[2][p[5]] ^ kSlices[1][p[6]] ^ kSlices[0][p[7]];
  }
  for (; count > 0; ++p, --count) crc = (crc >> 8) ^ kTable[(crc ^ *p) & 0xFF];
  return crc;
}
#endif

#if defined(__x86_64__)
std::uint32_t UpdateVpclmul(const std::uint8_t* p, std::uint32_t crc, std::size_t count) {
  if (count < detail::kVpclmulCrc32Min) return UpdatePortable(p, crc, count);
  const std::size_t body = count & ~std::size_t{15};
  crc = detail::Crc32FoldVpclmul(p, crc, body);
  return UpdatePortable(p + body, crc, count - body);
}
#endif

using UpdateFn = std::uint32_t (*)(const std::uint8_t*, std::uint32_t, std::size_t);

UpdateFn PathFunction(detail::Crc32Path path) {
  switch (path) {
    case detail::Crc32Path::kPortable:
      return UpdatePortable;
    case detail::Crc32Path::kVpclmul:
#if defined(__x86_64__)
      return UpdateVpclmul;
#else
      break;
#endif
  }
  return nullptr;
}

// The fastest path this CPU runs, decided on first use and never again.
UpdateFn Chosen() {
  static const UpdateFn fn = PathFunction(detail::Crc32PathAvailable(detail::Crc32Path::kVpclmul)
                                              ? detail::Crc32Path::kVpclmul
                                              : detail::Crc32Path::kPortable);
  return fn;
}

}  // namespace

namespace detail {

bool Crc32PathAvailable(Crc32Path path) {
  switch (path) {
    case Crc32Path::kPortable:
      return true;
    case Crc32Path::kVpclmul:
#if defined(__x86_64__)
      return CpuHasVpclmulCrc32();
#else
      return false;
#endif
  }
  return false;
}

std::uint32_t Crc32UpdateVia(Crc32Path path, const void* data, std::uint32_t crc, std::size_t count) {
  return PathFunction(path)(static_cast<const std::uint8_t*>(data), crc, count);
}

}  // namespace detail

std::uint32_t Crc32UpdateBytewise(const void* data, std::uint32_t crc, std::size_t count) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < count; ++i) crc = (crc >> 8) ^ kTable[(crc ^ p[i]) & 0xFF];
  return crc;
}

std::uint32_t Crc32Update(const void* data, std::uint32_t crc, std::size_t count) {
  return Chosen()(static_cast<const std::uint8_t*>(data), crc, count);
}

std::uint32_t Crc32(const void* data, std::size_t count) {
  return Crc32End(Crc32Update(data, Crc32Begin(), count));
}

// Appending n bytes to A multiplies A's remainder by x^(8n) modulo the
// generator; the complements at start and end cancel out between the two
// pieces, so Crc32(A B) = Crc32(A) * x^(8n) + Crc32(B) (mod P, over GF(2)).
// In the reflected representation bit 31 is the coefficient of x^0.
namespace {

constexpr std::uint32_t kReflectedPolynomial = 0xEDB88320u;

std::uint32_t MultiplyModP(std::uint32_t a, std::uint32_t b) {
  std::uint32_t product = 0;
  for (std::uint32_t bit = 0x80000000u; bit != 0; bit >>= 1) {
    if (a & bit) product ^= b;
    b = (b & 1) ? (b >> 1) ^ kReflectedPolynomial : b >> 1;  // b * x
  }
  return product;
}

// x^(8n) mod P by repeated squaring.
std::uint32_t XPowerOfBytes(std::uint64_t n) {
  std::uint32_t result = 0x80000000u;  // x^0
  std::uint32_t square = 0x80000000u >> 8;  // x^8
  for (; n != 0; n >>= 1) {
    if (n & 1) result = MultiplyModP(result, square);
    square = MultiplyModP(square, square);
  }
  return result;
}

}  // namespace

std::uint32_t Crc32Combine(std::uint32_t crc_a, std::uint32_t crc_b, std::uint64_t length_b) {
  return MultiplyModP(crc_a, XPowerOfBytes(length_b)) ^ crc_b;
}

namespace {

// Streams that can be read at offsets from two threads (files) are split
// from this size on: each of two threads reads every other stripe into a
// buffer of its own and checksums it while it is still in that core's cache,
// and the stripes' CRCs are combined in order.  The stripes are short enough
// that the two threads together still read the file nearly in order.
constexpr std::int64_t kSplitFrom = std::int64_t{32} << 20;
constexpr std::int64_t kStripe = std::int64_t{8} << 20;

// The CRC-32 of the bytes [from, end) of `stream`, read at offsets by two
// threads.  Nothing when the stream delivered fewer bytes than that (it
// shrank) or no second thread could be had: the caller then reads it piece
// by piece.  Read errors and lack of memory pass through.
std::optional<std::uint32_t> SplitCrc32(Stream& stream, std::int64_t from, std::int64_t end) {
  const auto stripes = static_cast<std::size_t>((end - from + kStripe - 1) / kStripe);
  std::vector<std::uint32_t> crcs(stripes);
  std::atomic<bool> stop{false};
  bool short_read[2] = {false, false};
  std::exception_ptr failure[2];
  const auto work = [&](std::size_t which) {
    try {
      const IoBuffer buffer = AllocateIoBuffer(kStreamCrcPiece);
      for (std::size_t i = which; i < stripes && !stop.load(std::memory_order_relaxed); i += 2) {
        std::int64_t at = from + static_cast<std::int64_t>(i) * kStripe;
        const std::int64_t stripe_end = std::min(at + kStripe, end);
        std::uint32_t crc = Crc32Begin();
        while (at < stripe_end) {
          const auto want = static_cast<std::size_t>(std::min<std::int64_t>(stripe_end - at, kStreamCrcPiece));
          const std::size_t got = stream.ReadAt(buffer.get(), want, at);
          if (got == 0) {
            short_read[which] = true;
            stop = true;
            return;
          }
          crc = Crc32Update(buffer.get(), crc, got);
          at += static_cast<std::int64_t>(got);
        }
        crcs[i] = Crc32End(crc);
      }
    } catch (...) {
      failure[which] = std::current_exception();
      stop = true;
    }
  };
  std::thread helper;
  try {
    helper = std::thread(work, 1);
  } catch (const std::system_error&) {
    return std::nullopt;
  }
  work(0);
  helper.join();
  for (const auto& f : failure) {
    if (f) std::rethrow_exception(f);
  }
  if (short_read[0] || short_read[1]) return std::nullopt;
  std::uint32_t crc = crcs[0];
  for (std::size_t i = 1; i < stripes; ++i) {
    const std::int64_t at = from + static_cast<std::int64_t>(i) * kStripe;
    crc = Crc32Combine(crc, crcs[i], static_cast<std::uint64_t>(std::min(kStripe, end - at)));
  }
  return crc;
}

}  // namespace

std::uint32_t StreamCrc32(Stream& stream) {
  const std::int64_t start = stream.Position();
  struct RestorePosition {
    Stream& s;
    std::int64_t pos;
    ~RestorePosition() {
      try {
        s.Seek(pos);
      } catch (...) {
        // Seeking back to a position the stream had is not expected to fail;
        // never let it mask the error that is already passing through.
      }
    }
  } restore{stream, start};

  // A stream that can show its bytes in place (memory) is checked without
  // copying them.
  std::uint32_t crc = Crc32Begin();
  for (auto view = stream.PeekContiguous(); !view.empty(); view = stream.PeekContiguous()) {
    crc = Crc32Update(view.data(), crc, view.size());
    stream.Seek(stream.Position() + static_cast<std::int64_t>(view.size()));
  }

  // A large file goes to two cores; whatever lies past the size it had then
  // (a file that grew) is read on below like the rest.
  if (stream.CanReadAt() && start >= 0 && stream.Position() == start) {
    const std::int64_t end = stream.Size();
    if (end - start >= kSplitFrom) {
      if (const auto split = SplitCrc32(stream, start, end)) {
        crc = ~*split;  // the register after [start, end): Crc32End undone
        stream.Seek(end);
      }
    }
  }

  // Everything else is read into one buffer sized for the cache, so the CRC
  // reads each piece from there right after the system copied it in.
  const IoBuffer buffer = AllocateIoBuffer(kStreamCrcPiece);
  for (;;) {
    const std::size_t got = stream.ReadUpTo(buffer.get(), kStreamCrcPiece);
    if (got == 0) break;
    crc = Crc32Update(buffer.get(), crc, got);
  }
  return Crc32End(crc);
}

}  // namespace rivelo
