// Makes the seed corpus of fuzz_journal from real runs: it applies small
// updates (normal and all-or-nothing, in a folder only we may write and in
// one open to others, where the run builds its files in a private folder)
// and keeps the journal as it stands on disk before every call that changes
// the folder, which is what a kill at that call leaves behind.  Each
// distinct journal becomes one file of the output folder, named by its
// CRC-32.
//
//   journal_seed_maker OUTPUT_FOLDER
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <span>
#include <string>

#include "authoring/update_file_writer.h"
#include "codecs/crc32.h"
#include "codecs/fingerprint.h"
#include "engine/journal_format.h"
#include "engine/update_run.h"
#include "platform/forwarding_file_system.h"
#include "platform/posix/posix_file_system.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps line ends as they are, so the string, and the CRC-32 made from it, match the
// disk byte for byte. A file that cannot be opened gives an empty string.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Write(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// Where the journals seen so far go.
struct Keeper {
  fs::path journal;
  fs::path out;
  std::set<std::string> seen;
  // Compares whole contents, not CRCs: the journal often stands unchanged between two calls, and
  // only the first sight of a content writes a file.
  void Look() {
    std::error_code ec;
    // No journal exists before the run makes one or after it is removed. With an error code
    // passed, a missing path gives false instead of an exception.
    if (!fs::is_regular_file(journal, ec)) return;
    const std::string content = ReadAll(journal);
    if (!seen.insert(content).second) return;
    char name[16];
    std::snprintf(name, sizeof name, "%08x", static_cast<unsigned>(rivelo::Crc32(content.data(), content.size())));
    Write(out / name, content);
  }
};

// Looks at the journal before every call that changes the folder, also
// below a folder the run opens.
class JournalWatcher final : public rivelo::ForwardingFileSystem {
 public:
  // Holds references only, so both the inner file system and the keeper must outlive the watcher.
  JournalWatcher(rivelo::FileSystem& inner, Keeper& keeper) : ForwardingFileSystem(inner), keeper_(keeper) {}
  std::unique_ptr<rivelo::FileSystem> OpenBeneath(const std::string& root) override;
  // The comma operator finishes Look() before the forwarded call starts and returns that call's
  // result. The order matters: looking afterwards would record the state the call left, not the
  // one a kill at the call finds. The overrides below do the same.
  std::unique_ptr<rivelo::FileStream> Create(const std::string& p) override { return Look(), ForwardingFileSystem::Create(p); }
  std::unique_ptr<rivelo::FileStream> CreateNew(const std::string& p) override {
    return Look(), ForwardingFileSystem::CreateNew(p);
  }
  bool Rename(const std::string& a, const std::string& b) override { return Look(), ForwardingFileSystem::Rename(a, b); }
  bool Replace(const std::string& a, const std::string& b) override { return Look(), ForwardingFileSystem::Replace(a, b); }
  bool Link(const std::string& a, const std::string& b) override { return Look(), ForwardingFileSystem::Link(a, b); }
  bool Delete(const std::string& p) override { return Look(), ForwardingFileSystem::Delete(p); }
  bool DeleteRunFile(const std::string& p) override { return Look(), ForwardingFileSystem::DeleteRunFile(p); }
  bool MakePrivateFolder(const std::string& p) override { return Look(), ForwardingFileSystem::MakePrivateFolder(p); }
  bool RemovePrivateFolder(const std::string& p) override {
    return Look(), ForwardingFileSystem::RemovePrivateFolder(p);
  }
  std::optional<std::string> MakeTempFile(const std::string& f, const std::string& p) override {
    return Look(), ForwardingFileSystem::MakeTempFile(f, p);
  }
  void SyncFolder(const std::string& f) override { Look(), ForwardingFileSystem::SyncFolder(f); }

 private:
  // The same, for a folder opened below: it owns what it forwards to.
  class Owning;
  void Look() { keeper_.Look(); }
  Keeper& keeper_;
};

// Calls that change the folder go through watcher_, which looks and then forwards to *inner_.
// Calls not overridden here go through the base class straight to the same object.
class JournalWatcher::Owning final : public rivelo::ForwardingFileSystem {
 public:
  // The base is built first, while `inner` still holds the object. The move then hands over the
  // pointer but leaves the object where it is, so the base's reference stays good.
  Owning(std::unique_ptr<rivelo::FileSystem> inner, Keeper& keeper)
      : ForwardingFileSystem(*inner), inner_(std::move(inner)), watcher_(*inner_, keeper) {}
  // Passing this on to watcher_ wraps a folder opened below this one as well, so watching
  // continues at any depth.
  std::unique_ptr<rivelo::FileSystem> OpenBeneath(const std::string& r) override { return watcher_.OpenBeneath(r); }
  std::unique_ptr<rivelo::FileStream> Create(const std::string& p) override { return watcher_.Create(p); }
  std::unique_ptr<rivelo::FileStream> CreateNew(const std::string& p) override { return watcher_.CreateNew(p); }
  bool Rename(const std::string& a, const std::string& b) override { return watcher_.Rename(a, b); }
  bool Replace(const std::string& a, const std::string& b) override { return watcher_.Replace(a, b); }
  bool Link(const std::string& a, const std::string& b) override { return watcher_.Link(a, b); }
  bool Delete(const std::string& p) override { return watcher_.Delete(p); }
  bool DeleteRunFile(const std::string& p) override { return watcher_.DeleteRunFile(p); }
  bool MakePrivateFolder(const std::string& p) override { return watcher_.MakePrivateFolder(p); }
  bool RemovePrivateFolder(const std::string& p) override { return watcher_.RemovePrivateFolder(p); }
  std::optional<std::string> MakeTempFile(const std::string& f, const std::string& p) override {
    return watcher_.MakeTempFile(f, p);
  }
  void SyncFolder(const std::string& f) override { watcher_.SyncFolder(f); }

 private:
  // Must stay declared before watcher_: members are built in this order and destroyed in reverse,
  // and watcher_ is built from *inner_.
  std::unique_ptr<rivelo::FileSystem> inner_;
  JournalWatcher watcher_;
};

// Defined down here because make_unique needs the complete Owning class. A null result is handed
// back as it is, since Owning's constructor dereferences its argument.
std::unique_ptr<rivelo::FileSystem> JournalWatcher::OpenBeneath(const std::string& root) {
  auto inner = ForwardingFileSystem::OpenBeneath(root);
  if (!inner) return inner;
  return std::make_unique<Owning>(std::move(inner), keeper_);
}

// Borrows the string's memory without copying, so the span is good only while the string lives. A
// literal argument makes a temporary string that lasts to the end of the full expression.
std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

rivelo::TFileFingerprint Fp(const std::string& s) {
  return rivelo::TFileFingerprint::Make(rivelo::Crc32(s.data(), s.size()), s.size());
}

}  // namespace

// Returns 2 for wrong usage, 1 when the temporary folder cannot be made or no journal was seen,
// and 0 otherwise.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  std::string templ = fs::temp_directory_path().string() + "/rivelo-seeds-XXXXXX";
  // mkdtemp replaces the X's inside templ itself, so root can be taken from it only afterwards.
  if (::mkdtemp(templ.data()) == nullptr) return 1;
  const fs::path root = templ, target = root / "target", upd = root / "seed.upd";
  fs::create_directories(argv[1]);
  // One keeper serves all the runs: target has the same path each time, and a journal that two
  // runs share is written once.
  Keeper keeper{target / rivelo::kJournalName, argv[1], {}};
  const std::string b_new = std::string(2000, 'b') + "changed";
  for (const bool all_or_nothing : {false, true}) {
    for (const bool open_folder : {false, true}) {
      // The run before has changed these files, so each one starts again from the same old state.
      fs::remove_all(target);
      fs::create_directories(target / "sub dir");
      Write(target / "a.txt", "version one of a");
      Write(target / "sub dir" / "b.bin", std::string(2000, 'b'));
      Write(target / "c.txt", "obsolete");
      // Set explicitly because the process's umask would cut down the rights create_directories
      // gives: 0777 for the open folder, 0700 for the other.
      fs::permissions(target, open_folder ? fs::perms::all : fs::perms::owner_all);
      rivelo::UpdateFileWriter w;
      // Covers a file that is replaced, one that is new, one that is deleted and one in a
      // subfolder. The names bring in a percent sign and a blank, and b.bin grows from 2000 to
      // 2007 bytes.
      w.SetLabels("1", "2")
          .SetAllOrNothing(all_or_nothing)
          .AddContent("a.txt", {}, Fp("version two of a"), 0, Bytes("version two of a"))
          .AddContent("new%file.txt", {}, Fp("new"), 0, Bytes("new"))
          .AddDelete("c.txt", {}, {}, 0)
          .AddContent("sub dir\\b.bin", {}, Fp(b_new), 0, Bytes(b_new));
      const auto bytes = w.Build();
      Write(upd, std::string(bytes.begin(), bytes.end()));
      rivelo::PosixFileSystem posix;
      JournalWatcher watcher(posix, keeper);
      rivelo::UpdateLog log;
      rivelo::RunEvents events;
      rivelo::UpdateRun run(watcher, log, events);
      const rivelo::RunOutcome outcome = run.ApplyUpdateFile({upd.string(), target.string() + "/", {}});
      // main catches nothing, so an exception the run handed back ends the program here instead of
      // passing for a finished run.
      if (outcome.unhandled) std::rethrow_exception(outcome.unhandled);
    }
  }
  fs::remove_all(root);
  std::printf("%zu journals\n", keeper.seen.size());
  // An empty corpus counts as failure, so a calling script notices it.
  return keeper.seen.empty() ? 1 : 0;
}
