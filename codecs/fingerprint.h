// A file's fingerprint: its CRC-32 and its 64-bit size.  Versions of a file
// are recognised by nothing else.  The 12 bytes are stored exactly as an
// update entry holds them (Crc, SizeHigh, SizeLow, each little-endian: the
// size high half first, so the eight size bytes are NOT one little-endian
// 64-bit number) and two fingerprints are compared as one 12-byte block.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

namespace rivelo {

class Stream;

struct TFileFingerprint {
  std::array<std::uint8_t, 12> bytes{};

  static TFileFingerprint FromBytes(const std::uint8_t* twelve) {
    TFileFingerprint f;
    std::memcpy(f.bytes.data(), twelve, 12);
    return f;
  }
  static TFileFingerprint Make(std::uint32_t crc, std::uint64_t size);

  std::uint32_t Crc() const { return Field(0); }
  std::uint32_t SizeHigh() const { return Field(4); }
  std::uint32_t SizeLow() const { return Field(8); }
  std::uint64_t Size() const { return std::uint64_t{SizeHigh()} << 32 | SizeLow(); }

  void SetCrc(std::uint32_t v) { SetField(0, v); }
  void SetSize(std::uint64_t size) {
    SetField(4, static_cast<std::uint32_t>(size >> 32));
    SetField(8, static_cast<std::uint32_t>(size));
  }

  // One block comparison, never field by field.
  friend bool operator==(const TFileFingerprint& a, const TFileFingerprint& b) {
    return std::memcmp(a.bytes.data(), b.bytes.data(), 12) == 0;
  }

  // "crc32hex size", as rivelo-tool prints it.
  std::string ToString() const;

 private:
  std::uint32_t Field(int at) const {
    return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 | std::uint32_t{bytes[at + 2]} << 16 |
           std::uint32_t{bytes[at + 3]} << 24;
  }
  void SetField(int at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
};

// Size and CRC-32 of a whole stream: the size as the stream reports it, then
// the CRC of the stream read from position 0.  The position is restored.
TFileFingerprint StreamFingerprint(Stream& stream);

}  // namespace rivelo
