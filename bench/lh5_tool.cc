// Command-line helper for bench/lh5_bench.sh:
//   lh5_tool encode IN OUT.lh5        framed -lh5- (4-byte size + bit stream)
//   lh5_tool decode IN.lh5            decoded bytes to stdout
//   lh5_tool lzh IN IN.lh5 OUT.lzh    the same bit stream as a one-member
//                                     level-0 .lzh archive, for LHA peers
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "authoring/lh5_encoder.h"
#include "codecs/lh5_decoder.h"
#include "platform/stream.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes ReadFile(const char* path) {
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  if (!f) throw std::runtime_error(std::string("cannot open ") + path);
  Bytes bytes(static_cast<std::size_t>(f.tellg()));
  f.seekg(0);
  f.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error(std::string("cannot read ") + path);
  return bytes;
}

void WriteFile(const char* path, const Bytes& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error(std::string("cannot write ") + path);
}

// A whole file mapped read-only, as a stream that shows its bytes in place,
// so the decode timing starts without a copy of the input.
class MappedFile final : public rivelo::Stream {
 public:
  explicit MappedFile(const char* path) {
    const int fd = open(path, O_RDONLY);
    if (fd < 0) throw std::runtime_error(std::string("cannot open ") + path);
    struct stat st {};
    if (fstat(fd, &st) != 0) {
      close(fd);
      throw std::runtime_error(std::string("cannot stat ") + path);
    }
    size_ = static_cast<std::size_t>(st.st_size);
    if (size_ > 0) {
      void* p = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
      if (p == MAP_FAILED) {
        close(fd);
        throw std::runtime_error(std::string("cannot map ") + path);
      }
      data_ = static_cast<const std::uint8_t*>(p);
    }
    close(fd);
  }
  ~MappedFile() override {
    if (data_ != nullptr) munmap(const_cast<std::uint8_t*>(data_), size_);
  }

  std::size_t ReadUpTo(void* buffer, std::size_t count) override {
    if (position_ >= size_) return 0;
    const std::size_t n = std::min(count, size_ - position_);
    std::memcpy(buffer, data_ + position_, n);
    position_ += n;
    return n;
  }
  void Write(const void*, std::size_t) override { throw std::runtime_error("MappedFile is read-only"); }
  void Seek(std::int64_t position) override {
    if (position < 0) throw std::runtime_error("negative seek");
    position_ = static_cast<std::size_t>(position);
  }
  std::int64_t Position() const override { return static_cast<std::int64_t>(position_); }
  std::int64_t Size() const override { return static_cast<std::int64_t>(size_); }
  std::span<const std::uint8_t> PeekContiguous() override {
    if (position_ >= size_) return {};
    return {data_ + position_, size_ - position_};
  }

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t position_ = 0;
};

// All of `bytes` to standard output in as few write calls as the system
// allows: no stdio buffering between the decoder and the sink.
void WriteStdout(std::span<const std::uint8_t> bytes) {
  const std::uint8_t* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = write(STDOUT_FILENO, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("cannot write to standard output");
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

// CRC-16 of LHA archives (reflected polynomial 0xA001, register from 0).
std::uint16_t Crc16(const Bytes& data) {
  std::uint16_t table[256];
  for (unsigned i = 0; i < 256; ++i) {
    unsigned c = i;
    for (int k = 0; k < 8; ++k) c = c & 1 ? (c >> 1) ^ 0xA001 : c >> 1;
    table[i] = static_cast<std::uint16_t>(c);
  }
  std::uint16_t crc = 0;
  for (auto b : data) crc = static_cast<std::uint16_t>(table[(crc ^ b) & 0xFF] ^ (crc >> 8));
  return crc;
}

void Put32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Level-0 header: size and checksum of what follows them, method, sizes,
// MS-DOS time stamp, attribute, level, name, CRC-16 of the original data.
Bytes LzhArchive(const Bytes& original, const Bytes& framed) {
  const std::string name = "data.bin";
  Bytes h;
  h.insert(h.end(), {'-', 'l', 'h', '5', '-'});
  Put32(h, static_cast<std::uint32_t>(framed.size() - 4));
  Put32(h, static_cast<std::uint32_t>(original.size()));
  Put32(h, (44u << 25) | (1u << 21) | (1u << 16));  // 2024-01-01 00:00
  h.push_back(0x20);
  h.push_back(0);
  h.push_back(static_cast<std::uint8_t>(name.size()));
  h.insert(h.end(), name.begin(), name.end());
  const std::uint16_t crc = Crc16(original);
  h.push_back(static_cast<std::uint8_t>(crc));
  h.push_back(static_cast<std::uint8_t>(crc >> 8));
  std::uint8_t sum = 0;
  for (auto b : h) sum = static_cast<std::uint8_t>(sum + b);
  Bytes archive{static_cast<std::uint8_t>(h.size()), sum};
  archive.insert(archive.end(), h.begin(), h.end());
  archive.insert(archive.end(), framed.begin() + 4, framed.end());
  archive.push_back(0);  // end of archive
  return archive;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "encode" && argc == 4) {
      WriteFile(argv[3], rivelo::Lh5EncodeFramed(ReadFile(argv[2])));
    } else if (command == "decode" && argc == 3) {
      MappedFile in(argv[2]);
      rivelo::MemoryStream out;
      const auto start = std::chrono::steady_clock::now();
      rivelo::Lh5Decode(in, out);
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      if (std::getenv("LH5_TOOL_TIMING"))
        std::fprintf(stderr, "decode alone: %.3f s, %.0f MB/s\n", took.count(), out.Bytes().size() / 1e6 / took.count());
      WriteStdout(out.Bytes());
    } else if ((command == "pull" || command == "check") && argc == 3) {
      // The pulled decoder in fixed memory: written piece by piece, or (check)
      // decoded and dropped as the update run's first pass does.
      MappedFile in(argv[2]);
      const auto start = std::chrono::steady_clock::now();
      std::int64_t size = 0;
      if (command == "check") {
        rivelo::CheckLh5Coding(in);
      } else {
        rivelo::Lh5DecodeStream pulled(in);
        size = pulled.Size();
        for (auto shown = pulled.PeekContiguous(); !shown.empty(); shown = pulled.PeekContiguous()) {
          WriteStdout(shown);
          pulled.Seek(pulled.Position() + static_cast<std::int64_t>(shown.size()));
        }
      }
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      if (std::getenv("LH5_TOOL_TIMING"))
        std::fprintf(stderr, "%s alone: %.3f s, %.0f MB/s\n", command.c_str(), took.count(), size / 1e6 / took.count());
    } else if (command == "lzh" && argc == 5) {
      WriteFile(argv[4], LzhArchive(ReadFile(argv[2]), ReadFile(argv[3])));
    } else {
      std::fprintf(stderr, "usage: lh5_tool encode IN OUT.lh5 | decode IN.lh5 | pull IN.lh5 | check IN.lh5 | lzh IN IN.lh5 OUT.lzh\n");
      return 2;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lh5_tool: %s\n", e.what());
    return 1;
  }
  return 0;
}
