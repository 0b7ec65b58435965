// Rebuilding a 64 MiB file from a difference stream, against a plain copy of
// the new file (read and write with a 1 MiB buffer) in the same run, both
// through PosixFileSystem streams on the same file system.
//
// Data: the old file is real binary data, the files of
// /usr/lib/x86_64-linux-gnu and /usr/bin (sorted by name, symbolic links
// skipped) concatenated up to 64 MiB.  The new file has 300 edits (insertions,
// deletions and overwrites of 1..64 bytes at seeded random places) and 1 MiB of
// fresh random bytes inserted in the middle.  The difference stream comes
// from MakeDifferences and is applied from memory, as the engine does.
//
// The three files are kept in $RIVELO_BENCH_DIR (default
// ./diff_apply_bench_data) and reused, so a run of just the apply benchmark
// (--benchmark_filter=Apply) does not hold the 64 MiB inputs in memory and the
// peak resident size printed at the end is that of the apply.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "authoring/diff_writer.h"
#include "codecs/diff_apply.h"
#include "platform/posix/posix_file_system.h"
#include "platform/stream.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kFileSize = 64u << 20;
constexpr std::size_t kCopyBuffer = 1u << 20;

Bytes ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWhole(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

Bytes MakeOldFile() {
  Bytes data;
  data.reserve(kFileSize);
  for (const char* folder : {"/usr/lib/x86_64-linux-gnu", "/usr/bin"}) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (!entry.is_symlink() && entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      const Bytes content = ReadWhole(file);
      data.insert(data.end(), content.begin(), content.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                                     content.size(), kFileSize - data.size())));
      if (data.size() == kFileSize) return data;
    }
  }
  throw std::runtime_error("not enough system files for 64 MiB of data");
}

Bytes MakeNewFile(const Bytes& old_bytes) {
  std::mt19937_64 rng(20240601);
  std::vector<std::size_t> places(300);
  for (auto& p : places) p = rng() % old_bytes.size();
  std::sort(places.begin(), places.end());
  const std::size_t fresh_at = old_bytes.size() / 2;

  Bytes out;
  out.reserve(old_bytes.size() + (2u << 20));
  std::size_t from = 0;
  auto copy_to = [&](std::size_t to) {
    if (to > from) out.insert(out.end(), old_bytes.begin() + static_cast<std::ptrdiff_t>(from),
                              old_bytes.begin() + static_cast<std::ptrdiff_t>(to));
    from = std::max(from, to);
  };
  bool fresh_done = false;
  for (const std::size_t place : places) {
    if (!fresh_done && place >= fresh_at) {
      copy_to(fresh_at);
      for (std::size_t i = 0; i < (1u << 20); ++i) out.push_back(static_cast<std::uint8_t>(rng()));
      fresh_done = true;
    }
    copy_to(place);
    const std::size_t len = 1 + rng() % 64;
    switch (rng() % 3) {
      case 0:  // insertion
        for (std::size_t i = 0; i < len; ++i) out.push_back(static_cast<std::uint8_t>(rng()));
        break;
      case 1:  // deletion
        from = std::min(old_bytes.size(), from + len);
        break;
      default:  // overwrite
        for (std::size_t i = 0; i < len; ++i) out.push_back(static_cast<std::uint8_t>(rng()));
        from = std::min(old_bytes.size(), from + len);
    }
  }
  copy_to(old_bytes.size());
  return out;
}

struct Data {
  fs::path dir;
  fs::path old_path, new_path, diff_path, rebuilt_path, copy_path;
  Bytes diff;
};

const Data& GetData() {
  static const Data data = [] {
    Data d;
    const char* env = std::getenv("RIVELO_BENCH_DIR");
    d.dir = env ? fs::path(env) : fs::current_path() / "diff_apply_bench_data";
    fs::create_directories(d.dir);
    d.old_path = d.dir / "old.bin";
    d.new_path = d.dir / "new.bin";
    d.diff_path = d.dir / "diff.bin";
    d.rebuilt_path = d.dir / "rebuilt.bin";
    d.copy_path = d.dir / "copy.bin";
    if (!fs::exists(d.diff_path)) {
      const Bytes old_bytes = MakeOldFile();
      const Bytes new_bytes = MakeNewFile(old_bytes);
      WriteWhole(d.old_path, old_bytes);
      WriteWhole(d.new_path, new_bytes);
      WriteWhole(d.diff_path, rivelo::MakeDifferences(old_bytes, new_bytes));
    }
    d.diff = ReadWhole(d.diff_path);
    return d;
  }();
  return data;
}

bool SameContent(const fs::path& a, const fs::path& b) {
  rivelo::PosixFileSystem fs;
  auto fa = fs.OpenRead(a);
  auto fb = fs.OpenRead(b);
  if (fa->Size() != fb->Size()) return false;
  const auto ba = std::make_unique<std::uint8_t[]>(kCopyBuffer);
  const auto bb = std::make_unique<std::uint8_t[]>(kCopyBuffer);
  for (std::int64_t left = fa->Size(); left > 0;) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(left, kCopyBuffer));
    fa->ReadExactly(ba.get(), n);
    fb->ReadExactly(bb.get(), n);
    if (!std::equal(ba.get(), ba.get() + n, bb.get())) return false;
    left -= static_cast<std::int64_t>(n);
  }
  return true;
}

void BM_ApplyDifferences(benchmark::State& state) {
  const Data& data = GetData();
  rivelo::PosixFileSystem fs;
  rivelo::MemoryStream diff(data.diff);
  std::int64_t new_size = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(data.rebuilt_path);
    diff.Seek(0);
    state.ResumeTiming();
    auto old_file = fs.OpenRead(data.old_path);
    auto new_file = fs.Create(data.rebuilt_path);
    rivelo::ApplyDifferences(diff, *old_file, *new_file, {});
    new_size = new_file->Size();
  }
  state.SetBytesProcessed(state.iterations() * new_size);
  state.counters["diff_bytes"] = static_cast<double>(data.diff.size());
  if (!SameContent(data.rebuilt_path, data.new_path)) state.SkipWithError("rebuilt file differs from new file");
}

void BM_PlainCopy(benchmark::State& state) {
  const Data& data = GetData();
  rivelo::PosixFileSystem fs;
  const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kCopyBuffer);
  std::int64_t size = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(data.copy_path);
    state.ResumeTiming();
    auto in = fs.OpenRead(data.new_path);
    auto out = fs.Create(data.copy_path);
    while (const std::size_t n = in->ReadUpTo(buffer.get(), kCopyBuffer)) out->Write(buffer.get(), n);
    size = out->Size();
  }
  state.SetBytesProcessed(state.iterations() * size);
}

BENCHMARK(BM_ApplyDifferences)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak resident size: %ld KiB\n", usage.ru_maxrss);
  return 0;
}
