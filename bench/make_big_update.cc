// Makes large update files for the memory and speed benchmarks, faster than
// `rivelo-tool make` (a short hash chain or none, no checks) and from a manifest, so
// a bench script can ask for any mix of operations.
//
// Usage: make_big_update OUT.upd < MANIFEST, one entry a line:
//   add NAME NEWFILE | rebuild NAME OLDFILE NEWFILE | delete NAME
// NAME is stored as given ("\" separates folders).  Matches are found only
// with BIG_UPDATE_MATCHES=1 (slower, streams like real ones);
// BIG_UPDATE_ALL_OR_NOTHING=1 sets the all-or-nothing flag.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "authoring/diff_writer.h"
#include "authoring/update_file_writer.h"
#include "codecs/crc32.h"

namespace {

std::vector<std::uint8_t> ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

rivelo::TFileFingerprint FingerprintOf(const std::vector<std::uint8_t>& bytes) {
  return rivelo::TFileFingerprint::Make(rivelo::Crc32(bytes.data(), bytes.size()), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_big_update OUT.upd < MANIFEST\n");
    return 2;
  }
  try {
    rivelo::Lh5EncoderOptions options;
    options.find_matches = std::getenv("BIG_UPDATE_MATCHES") != nullptr;
    options.max_chain = 2;
    rivelo::UpdateFileWriter writer;
    writer.SetLabels("old", "new").SetEncoderOptions(options);
    writer.SetAllOrNothing(std::getenv("BIG_UPDATE_ALL_OR_NOTHING") != nullptr);
    const std::int32_t date = rivelo::DosDateTime(2026, 12, 15, 10, 0, 0);
    std::string line;
    while (std::getline(std::cin, line)) {
      std::istringstream fields(line);
      std::string op, name;
      fields >> op >> name;
      if (op == "add") {
        std::string path;
        fields >> path;
        const auto bytes = ReadWhole(path);
        writer.AddContent(name, {}, FingerprintOf(bytes), date, bytes);
      } else if (op == "rebuild") {
        std::string old_path, new_path;
        fields >> old_path >> new_path;
        const auto old_bytes = ReadWhole(old_path), new_bytes = ReadWhole(new_path);
        writer.AddDifference(name, FingerprintOf(old_bytes), FingerprintOf(new_bytes), date,
                             rivelo::MakeDifferences(old_bytes, new_bytes));
      } else if (op == "delete") {
        writer.AddDelete(name, {}, {}, date);
      } else if (!op.empty()) {
        throw std::runtime_error("unknown operation " + op);
      }
    }
    const auto file = writer.Build();
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    if (!out) throw std::runtime_error(std::string("cannot write ") + argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_big_update: %s\n", e.what());
    return 1;
  }
  return 0;
}
