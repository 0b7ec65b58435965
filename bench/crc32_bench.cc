// CRC-32 throughput: our Crc32 (the run-time-chosen path: the 512-bit VPCLMULQDQ
// kernel where the CPU has it, libdeflate otherwise) against zlib's crc32 and the
// one-lookup-per-byte loop; and StreamCrc32 over a large cached file against
// plain read(2) of the same file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codecs/crc32.h"
#include "platform/posix/posix_file_system.h"

namespace {

using rivelo::Crc32;

// The buffer is built on the first call and shared by the benchmarks from then on. Its fixed seed
// gives the same bytes in each run, and its 256 MiB cap the length a benchmark may pass, since
// none of them checks the range.
const std::vector<std::uint8_t>& Data() {
  static const std::vector<std::uint8_t> data = [] {
    std::vector<std::uint8_t> v(256u << 20);
    std::mt19937_64 rng(42);
    // Steps of 8 fill the buffer completely because 256 MiB is a multiple of 8; another size could
    // leave up to 7 zero bytes at the end.
    for (std::size_t i = 0; i + 8 <= v.size(); i += 8) {
      const std::uint64_t r = rng();
      std::memcpy(v.data() + i, &r, 8);
    }
    return v;
  }();
  return data;
}

void BM_Crc32Ours(benchmark::State& state) {
  const auto& d = Data();
  const auto n = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(Crc32(d.data(), n));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

void BM_Crc32Zlib(benchmark::State& state) {
  const auto& d = Data();
  const auto n = static_cast<std::size_t>(state.range(0));
  // zlib complements the register itself, so the start value is 0 here, not 0xFFFFFFFF.
  for (auto _ : state) benchmark::DoNotOptimize(crc32_z(0, d.data(), n));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

void BM_Crc32Bytewise(benchmark::State& state) {
  const auto& d = Data();
  const auto n = static_cast<std::size_t>(state.range(0));
  // This works on the raw register: it starts at all ones and the final complement is left out, so
  // the result is the complement of what the other two return.
  for (auto _ : state) benchmark::DoNotOptimize(rivelo::Crc32UpdateBytewise(d.data(), 0xFFFFFFFFu, n));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

// 64 KiB, 2 MiB and 256 MiB; the last is exactly the size of Data().
#define SIZES Arg(64 << 10)->Arg(2 << 20)->Arg(256 << 20)
BENCHMARK(BM_Crc32Ours)->SIZES;
BENCHMARK(BM_Crc32Zlib)->SIZES;
BENCHMARK(BM_Crc32Bytewise)->SIZES;

// A 256 MiB file in $TMPDIR (or /tmp), written once; it stays in the page
// cache for both file benchmarks.
const std::string& CachedFile() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    std::string p = std::string(dir && *dir ? dir : "/tmp") + "/rivelo-crc-bench.bin";
    const auto& d = Data();
    const int fd = ::open(p.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    // A short write aborts too, because the file benchmarks compute their rates from
    // Data().size(), not from the file.
    if (fd < 0 || ::write(fd, d.data(), d.size()) != static_cast<ssize_t>(d.size())) std::abort();
    ::close(fd);
    return p;
  }();
  return path;
}

void BM_FileStreamCrc32(benchmark::State& state) {
  rivelo::PosixFileSystem fs;
  // Fetched before the loop so that creating the file is not timed.
  const auto& path = CachedFile();
  for (auto _ : state) {
    // Reopened in each pass to start at offset 0. At 256 MiB the file is over the 32 MiB split
    // limit, so StreamCrc32 may use two threads if the stream can read at offsets.
    auto file = fs.OpenRead(path);
    benchmark::DoNotOptimize(rivelo::StreamCrc32(*file));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Data().size()));
}

void BM_FilePlainRead(benchmark::State& state) {
  const auto& path = CachedFile();
  // Same piece size as StreamCrc32's own buffer, which keeps the read calls comparable.
  std::vector<std::uint8_t> buffer(rivelo::kStreamCrcPiece);
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    ssize_t n;
    while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) benchmark::DoNotOptimize(buffer.data());
    ::close(fd);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Data().size()));
}

BENCHMARK(BM_FilePlainRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileStreamCrc32)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
