// Applies update files with a valid header and CRC around a fuzzed payload
// to a small folder.  Whatever the entries say, the run must end, never
// crash, and never write outside the target folder: a sentinel folder beside
// it must come out untouched, and nothing new may appear next to them.
//
// Input: byte 0 chooses all-or-nothing (bit 0) and a streamed payload
// instead of one decoded into memory (bit 1); the rest is the decoded
// payload, entries and all.  The folders live on /dev/shm when there is one,
// so the fsyncs of the run cost little.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <span>
#include <string>

#include "authoring/update_file_writer.h"
#include "engine/update_run.h"
#include "platform/errors.h"
#include "platform/posix/posix_file_system.h"

namespace {

namespace fs = std::filesystem;

void Write(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

std::map<std::string, std::string> Listing(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string content;
    if (e.is_regular_file()) {
      std::ifstream in(e.path(), std::ios::binary);
      content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    out[fs::relative(e.path(), root).string()] = content;
  }
  return out;
}

// The fuzzer's own folder, removed when the process ends.
struct FuzzRoot {
  fs::path path;
  FuzzRoot() {
    const std::string base = fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path().string();
    std::string templ = base + "/rivelo-fuzz-XXXXXX";
    if (::mkdtemp(templ.data()) == nullptr) std::abort();
    path = templ;
  }
  ~FuzzRoot() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

const fs::path& Root() {
  static const FuzzRoot root;
  return root.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const fs::path& root = Root();
  const fs::path target = root / "target", outside = root / "outside";
  fs::remove_all(target);
  fs::remove_all(outside);
  for (const auto& e : fs::directory_iterator(root)) fs::remove_all(e.path());
  fs::create_directories(target / "sub");
  fs::create_directories(outside);
  Write(target / "a.txt", "version one of a");
  Write(target / "sub" / "b.bin", std::string(300, 'b'));
  Write(outside / "keep.txt", "must not change");
  Write(root / "sibling.txt", "must not change either");

  rivelo::UpdateFileWriter writer;
  writer.SetLabels("1", "2").SetAllOrNothing(data[0] & 1);
  writer.OverridePayload(std::vector<std::uint8_t>(data + 1, data + size));
  const auto bytes = writer.Build();
  const fs::path upd = outside / "fuzz.upd";
  Write(upd, std::string(bytes.begin(), bytes.end()));
  const auto outside_before = Listing(outside);

  rivelo::PosixFileSystem posix;
  rivelo::UpdateLog log;
  rivelo::RunEvents events;
  rivelo::UpdateRun run(posix, log, events);
  if (data[0] & 2) run.SetInMemoryPayloadLimit(0);
  const rivelo::RunOutcome outcome = run.ApplyUpdateFile({upd.string(), target.string() + "/", {}});
  if (outcome.unhandled) {
    try {
      std::rethrow_exception(outcome.unhandled);
    } catch (const rivelo::Error&) {
      // A payload that ends inside a size field: an error the run passes on.
    }
  }

  if (Listing(outside) != outside_before) std::abort();
  std::size_t entries = 0;
  for (const auto& e : fs::directory_iterator(root)) {
    (void)e;
    ++entries;
  }
  if (entries != 3) std::abort();  // target, outside, sibling.txt
  return 0;
}
