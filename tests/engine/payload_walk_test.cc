/*
 * Builds small payloads with UpdateFileWriter, sound and malformed, and checks which entries
 * PayloadWalk hands out of each and how the walk ends. Each table row states how much of an
 * entry's data is read, the entries expected and the kind of ending. Walk plays the operation: it
 * asks for an entry, reads some or all of its data, then asks for the next. Every payload is
 * walked twice, from plain memory and through the LH5 decoder, against the same expectations.
 */
#include "engine/payload_walk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "authoring/lh5_encoder.h"
#include "authoring/update_file_writer.h"
#include "codecs/crc32.h"
#include "codecs/lh5_decoder.h"
#include "engine/errors.h"
#include "platform/errors.h"
#include "platform/stream.h"

namespace rivelo {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

// For a size field written by hand: on a little-endian host -300 becomes D4 FE FF FF.
Bytes Le32(std::int32_t v) {
  Bytes b(4);
  std::memcpy(b.data(), &v, 4);
  return b;
}

// The CRC-32 of `s` as the four bytes that follow a difference stream.
std::string Crc32Text(const std::string& s) {
  const Bytes le = Le32(static_cast<std::int32_t>(Crc32(s.data(), s.size())));
  return std::string(le.begin(), le.end());
}

// The CRC can stay 0, since the walk goes by the size and does not compare contents.
TFileFingerprint Size(std::uint32_t size) { return TFileFingerprint::Make(0, size); }

// What the walk handed out for one entry: name, declared size, and the data
// as far as the operation read it.
struct Seen {
  std::string name;
  std::int64_t declared;
  std::string data;
  bool operator==(const Seen&) const = default;
  friend void PrintTo(const Seen& s, std::ostream* os) {
    *os << s.name << " (" << s.declared << "): " << ::testing::PrintToString(s.data);
  }
};

struct Case {
  const char* what;
  UpdateFileWriter payload;
  std::size_t read_at_most;  // bytes of each entry's data the "operation" reads
  std::vector<Seen> expected;
  // A row names its ending only when the walk stops with an exception.
  enum End { kQuietly, kReadError, kDamagedFile } end = kQuietly;
};

// Walks `payload` reading at most `read_at_most` bytes of each entry's data.
std::vector<Seen> Walk(Stream& payload, std::size_t read_at_most, Case::End& end) {
  // Declared outside the try, so entries recorded before an exception are still returned and
  // compared.
  std::vector<Seen> seen;
  PayloadWalk walk(payload);
  TUpdateEntry entry;
  end = Case::kQuietly;
  try {
    while (walk.Next(entry)) {
      std::string data(read_at_most, '\0');
      data.resize(walk.Data().ReadUpTo(data.data(), read_at_most));
      while (data.size() < read_at_most) {  // slices deliver in pieces
        char piece[4096];
        const std::size_t n = walk.Data().ReadUpTo(piece, std::min(sizeof piece, read_at_most - data.size()));
        if (n == 0) break;
        data.append(piece, n);
      }
      // Recorded after its data is read, so an entry whose reading throws is missing from the
      // result.
      seen.push_back({entry.FileName, walk.DeclaredSize(), data});
    }
  } catch (const ReadError&) {
    end = Case::kReadError;
  } catch (const UpdateFileError& e) {
    end = Case::kDamagedFile;
    EXPECT_NE(e.Message().find("the Update File is corrupt"), std::string::npos) << e.Message();
  }
  return seen;
}

TEST(PayloadWalk, FramesEveryEntryTheSameOverMemoryAndOverTheDecoder) {
  // More than any payload here holds, so each entry is read until its data runs out.
  const std::size_t all = 1 << 20;
  std::vector<Case> cases;
  {
    // The rebuild declares 6 bytes: the 2 of "dd" and 4 of CRC.
    UpdateFileWriter w;
    w.AddContent("add", {}, Size(1), 0, B("A"))
        .AddDelete("del", {}, {}, 0)
        .AddOther("op0", {}, {}, 0, 0, B("0123456789"))
        .AddDifference("rebuild", {}, {}, 0, B("dd"))
        .AddContent("empty", {}, Size(0), 0, {})
        .AddDelete("last", {}, {}, 0)
        .AppendRaw(B(std::string(284, 'r')));
    cases.push_back({"each operation, then a rest under 285 bytes", w, all,
                     {{"add", 1, "A"}, {"del", 0, ""}, {"op0", 10, "0123456789"},
                      {"rebuild", 6, "dd" + Crc32Text("dd")},
                      {"empty", 0, ""}, {"last", 0, ""}}});
  }
  {
    UpdateFileWriter w;
    // One of ten bytes is read; the walk must skip the other nine to find the next entry.
    w.AddOther("op9", {}, {}, 0, 9, B("0123456789")).AddContent("add", {}, Size(3), 0, B("abc"));
    cases.push_back({"data left unread is passed over", w, 1, {{"op9", 10, "0"}, {"add", 3, "a"}}});
  }
  {
    UpdateFileWriter w;
    // AddEntry takes the operation (1, a rebuild) and raw bytes, so the size field can hold any
    // value.
    w.AddContent("a", {}, Size(1), 0, B("A")).AddEntry({"back", {}, {}, 0, 1}, Le32(-300)).AddDelete("never", {}, {}, 0);
    cases.push_back({"a rebuild's negative size ends the walk after its entry", w, all,
                     {{"a", 1, "A"}, {"back", -300, ""}}});
  }
  {
    UpdateFileWriter w;
    // 0x80000001 is 2147483649; squeezed into 32 signed bits it would turn negative, but the
    // declared size stays positive.
    w.AddContent("huge", {}, Size(0x80000001u), 0, B("xyz"));
    cases.push_back({"an add of 2^31 bytes or more reads what there is and ends the walk", w, all,
                     {{"huge", 0x80000001LL, "xyz"}}});
  }
  {
    UpdateFileWriter w;
    w.AddContent("short", {}, Size(10), 0, B("abc"));
    cases.push_back({"an add cut short reads short, then the walk ends", w, all, {{"short", 10, "abc"}}});
  }
  {
    UpdateFileWriter w;
    // Two bytes stand where the size field needs four. "cut" is still recorded, so the error comes
    // from the Next call after it.
    w.AddDelete("d", {}, {}, 0).AddEntry({"cut", {}, {}, 0, 1}, std::vector<std::uint8_t>{1, 2});
    cases.push_back({"a size field cut short: the entry, then the read error", w, all,
                     {{"d", 0, ""}, {"cut", 0, ""}}, Case::kReadError});
  }
  {
    UpdateFileWriter w;
    // Unlike an unknown operation's, a rebuild's size beyond the end is no damage: the walk ends
    // quietly, with the delete counted as data.
    w.AddEntry({"far", {}, {}, 0, 1}, Le32(1000)).AddDelete("inside far", {}, {}, 0);
    cases.push_back({"a rebuild's size past the end swallows the rest", w, 0, {{"far", 1000, ""}}});
  }
  // An unknown operation reads none of its data: a length that cannot be
  // is found by the walk itself, and the file is damaged.
  for (const std::int32_t n : {-1, -300, std::numeric_limits<std::int32_t>::min(), 286 + 1,
                               std::numeric_limits<std::int32_t>::max()}) {
    // Negative sizes, and sizes beyond the bytes that follow, must fail before "bad" is recorded.
    UpdateFileWriter w;
    w.AddDelete("d", {}, {}, 0).AddEntry({"bad", {}, {}, 0, 7}, Le32(n)).AddDelete("never", {}, {}, 0);
    cases.push_back({"an unknown operation's impossible size damages the file", w, all, {{"d", 0, ""}},
                     Case::kDamagedFile});
  }
  for (const std::int32_t n : {0, 285}) {  // up to the payload's very end: sane
    UpdateFileWriter w;
    w.AddEntry({"op0", {}, {}, 0, 0}, Le32(n)).AppendRaw(B(std::string(static_cast<std::size_t>(n), 'x')));
    cases.push_back({"an unknown operation up to the payload's end is passed over", w, 0, {{"op0", n, ""}}});
  }

  for (const Case& c : cases) {
    const Bytes payload = c.payload.BuildPayload();
    Case::End end = Case::kQuietly;
    MemoryStream memory(payload);
    EXPECT_EQ(Walk(memory, c.read_at_most, end), c.expected) << c.what;
    EXPECT_EQ(end, c.end) << c.what;

    // The decoder may deliver the same bytes in smaller pieces, which must not change the framing.
    MemoryStream framed(Lh5EncodeFramed(payload));
    Lh5DecodeStream decoded(framed);
    EXPECT_EQ(Walk(decoded, c.read_at_most, end), c.expected) << c.what << " (decoded)";
    EXPECT_EQ(end, c.end) << c.what << " (decoded)";
  }
}

}  // namespace
}  // namespace rivelo
