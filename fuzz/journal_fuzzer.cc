// Puts the fuzzed bytes in a small folder as the journal of an interrupted
// run, reads it, then finishes the run it tells of.  Whatever the bytes:
//  - the reader refuses the journal (UntrustedJournalError, with a reason)
//    and nothing changes, or it yields a plan whose every name lies beneath
//    the folder: working files in the run's own form, originals set aside
//    only under a working name, records in increasing order;
//  - the recovery, run over the folder with the files the plan names put in
//    place, changes nothing outside the folder: a folder and a file beside it
//    come out untouched and nothing appears or goes next to them; once it
//    ends, the journal and the working files that held no original are gone;
//    when it refuses, nothing in the folder changed.
//
// The folders are real ones (on /dev/shm when there is one): the reader's
// trust rests on what the system says of owners, links and rights, which
// only the real file system answers soundly.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "engine/entry_paths.h"
#include "engine/journal_format.h"
#include "engine/journal_reader.h"
#include "engine/journal_recovery.h"
#include "engine/update_log.h"
#include "platform/errors.h"
#include "platform/posix/posix_file_system.h"

namespace {

namespace fs = std::filesystem;

void Write(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_journal: %s\n", what);
    std::abort();
  }
}

std::map<std::string, std::string> Listing(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string content = e.is_directory() ? "<folder>" : e.is_symlink() ? "<link>" : "";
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

// A full path the reader gave: the folder, then a relative name that climbs
// nowhere.
bool BeneathFolder(const std::string& full, const std::string& folder) {
  if (full.size() <= folder.size() || full.compare(0, folder.size(), folder) != 0) return false;
  for (const auto& part : fs::path(full.substr(folder.size()))) {
    if (part == ".." || part.is_absolute()) return false;
  }
  return true;
}

// What the plan names put in place, as the interrupted run would have left
// them: a working file with another below it is a private folder, the
// others files; a name whose folder is missing or no folder is left out.
void PutInPlace(const rivelo::InterruptedRun& run) {
  std::vector<std::string> names = run.working_files;
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(name, ec))) continue;
    const bool folder = std::any_of(names.begin(), names.end(), [&](const std::string& other) {
      return other.size() > name.size() && other.compare(0, name.size(), name) == 0 && other[name.size()] == '/';
    });
    if (folder) {
      ::mkdir(name.c_str(), 0700);
    } else {
      std::ofstream(name, std::ios::binary) << "left by the run: " << name;
    }
  }
}

// The journal the input stands for.  Every line carries its CRC-32, which
// few mutations keep right, so an input of even size has each closed line's
// CRC made anew (its last word replaced): the lines' meaning is then what is
// fuzzed.  An input of odd size is the journal as it stands.
std::string Journal(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  if (size % 2 != 0) return bytes;
  std::string out;
  std::size_t at = 0;
  for (std::size_t end; (end = bytes.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string_view line = std::string_view(bytes).substr(at, end - at);
    const std::size_t blank = line.rfind(' ');
    out += rivelo::SealJournalLine(blank == std::string_view::npos ? line : line.substr(0, blank));
  }
  return out + bytes.substr(at);  // a torn last line
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path& root = Root();
  const fs::path target = root / "target", outside = root / "outside";
  for (const auto& e : fs::directory_iterator(root)) fs::remove_all(e.path());
  fs::create_directories(target / "sub dir");
  fs::create_directories(outside);
  fs::permissions(target, fs::perms::owner_all);
  Write(target / "a.txt", "version one of a");
  Write(target / "sub dir" / "b.bin", std::string(300, 'b'));
  Write(target / "c.txt", "obsolete");
  Write(outside / "keep.txt", "must not change");
  Write(root / "sibling.txt", "must not change either");
  Write(target / rivelo::kJournalName, Journal(data, size));
  const std::string folder = target.string() + "/";
  const auto outside_before = Listing(outside);
  auto target_before = Listing(target);

  rivelo::PosixFileSystem posix;
  std::optional<rivelo::InterruptedRun> run;
  bool refused = false;
  try {
    run = rivelo::ReadJournal(posix, folder);
    Check(run.has_value(), "a journal that is there was not found");
  } catch (const rivelo::UntrustedJournalError& e) {
    Check(!e.Message().empty(), "a refusal without a reason");
    refused = true;
  }
  Check(Listing(target) == target_before, "reading the journal changed the folder");

  if (run) {
    for (const auto& w : run->working_files) {
      Check(BeneathFolder(w, folder), "a working file outside the folder");
      Check(rivelo::IsWorkingFilePath(w), "a working file not in the run's form");
    }
    Check(run->undone.size() == run->records.size() && run->record_numbers.size() == run->records.size(),
          "records, their numbers and their undone marks disagree");
    Check(std::adjacent_find(run->record_numbers.begin(), run->record_numbers.end(), std::greater_equal<>()) ==
              run->record_numbers.end(),
          "record numbers out of order");
    for (const auto& r : run->records) {
      Check(BeneathFolder(r.TargetPath, folder), "a record's file outside the folder");
      Check(r.SavedPath.empty() || std::find(run->working_files.begin(), run->working_files.end(), r.SavedPath) !=
                                       run->working_files.end(),
            "an original set aside elsewhere than under a working name");
    }
    Check(run->intact_size >= 0 && run->intact_size <= static_cast<std::int64_t>(fs::file_size(target / rivelo::kJournalName)),
          "intact part out of range");
    PutInPlace(*run);
    target_before = Listing(target);
  }

  rivelo::UpdateLog log;
  bool recovered = false;
  try {
    rivelo::RecoverInterruptedRun(posix, folder, log);
    recovered = true;
  } catch (const rivelo::UntrustedJournalError&) {
    Check(Listing(target) == target_before, "a refused journal changed the folder");
  } catch (const rivelo::Error&) {
    // A file the recovery could not deal with: what happened outside is
    // still checked below.
  }
  Check(!(refused && recovered), "the recovery acted on a journal the reader refused");
  // Whether something is at `path`; a name the system cannot even look at
  // (too long, say) holds nothing.
  const auto present = [](const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
  };
  if (recovered) {
    Check(!present(target / rivelo::kJournalName), "the journal outlived its recovery");
    for (const auto& w : run->working_files) {
      // An original that could not be put back stays where it was set aside,
      // and so does the private folder that holds it (the log names it).
      const bool holds_original = std::any_of(run->records.begin(), run->records.end(), [&](const rivelo::UndoRecord& r) {
        return r.SavedPath == w || (r.SavedPath.starts_with(w + "/") && present(r.SavedPath));
      });
      if (!holds_original) Check(!present(w), "a working file outlived the recovery");
    }
  }

  Check(Listing(outside) == outside_before, "the folder beside the target changed");
  std::size_t entries = 0;
  for (const auto& e : fs::directory_iterator(root)) {
    (void)e;
    ++entries;
  }
  Check(entries == 3, "something appeared or went beside the target");  // target, outside, sibling.txt
  std::ifstream sibling(root / "sibling.txt", std::ios::binary);
  Check(std::string(std::istreambuf_iterator<char>(sibling), std::istreambuf_iterator<char>()) ==
            "must not change either",
        "the file beside the target changed");
  return 0;
}
