#include "engine/undo_journal.h"

#include <algorithm>
#include <cstdio>

#include "codecs/crc32.h"
#include "engine/file_operations.h"
#include "platform/errors.h"
#include "platform/messages.h"

namespace rivelo {
namespace {

constexpr std::string_view kMagic = "RIVELO-JOURNAL-1";

// A field as one word: ":" then the bytes, with "%", blanks, control bytes
// and bytes above 0x7E written as %XX.  The ":" keeps an empty field visible.
std::string Encode(std::string_view field) {
  std::string out = ":";
  for (const char c : field) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b >= 0x7F || b == '%') {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", b);
      out += hex;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::optional<std::string> Decode(std::string_view word) {
  if (word.empty() || word[0] != ':') return std::nullopt;
  std::string out;
  for (std::size_t i = 1; i < word.size(); ++i) {
    if (word[i] != '%') {
      out.push_back(word[i]);
      continue;
    }
    if (i + 2 >= word.size()) return std::nullopt;
    unsigned value = 0;
    if (std::sscanf(std::string(word.substr(i + 1, 2)).c_str(), "%2X", &value) != 1) return std::nullopt;
    out.push_back(static_cast<char>(value));
    i += 2;
  }
  return out;
}

std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  for (;;) {
    const std::size_t blank = line.find(' ', start);
    words.push_back(line.substr(start, blank == std::string_view::npos ? std::string_view::npos : blank - start));
    if (blank == std::string_view::npos) return words;
    start = blank + 1;
  }
}

std::string CrcText(std::string_view text) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08X", Crc32(text.data(), text.size()));
  return hex;
}

// A name read back from a journal, as a full path; nothing when it is empty
// or would lead outside the target folder (a damaged or planted journal must
// not steer deletions elsewhere).
std::optional<std::string> FullPathOf(const std::string& target_dir, std::string_view word) {
  auto name = Decode(word);
  if (!name || name->empty() || LeadsOutsideTarget(*name)) return std::nullopt;
  return target_dir + *name;
}

std::optional<std::size_t> IndexOf(std::string_view word) {
  if (word.empty() || word.size() > 9) return std::nullopt;
  std::size_t value = 0;
  for (const char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  return value;
}

}  // namespace

UndoJournal::UndoJournal(FileSystem& fs, UpdateLog& log, std::string target_dir, std::unique_ptr<FileStream> file)
    : fs_(fs), log_(log), target_dir_(std::move(target_dir)), file_(std::move(file)) {}

std::unique_ptr<UndoJournal> UndoJournal::Start(FileSystem& fs, UpdateLog& log, const std::string& target_dir,
                                                bool all_or_nothing) {
  std::unique_ptr<UndoJournal> journal(
      new UndoJournal(fs, log, target_dir, fs.Create(target_dir + kJournalName)));
  journal->Append(std::string(kMagic) + (all_or_nothing ? " all-or-nothing" : " normal"), false);
  return journal;
}

std::unique_ptr<UndoJournal> UndoJournal::Resume(FileSystem& fs, UpdateLog& log, const std::string& target_dir) {
  auto file = fs.OpenWrite(target_dir + kJournalName);
  // Go on right after the last whole line; a torn rest is overwritten.
  std::string text(static_cast<std::size_t>(file->Size()), '\0');
  file->Seek(0);
  file->ReadExactly(text.data(), text.size());
  std::size_t valid = 0;
  for (std::size_t pos = 0;;) {
    const std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) break;
    const std::string_view line(text.data() + pos, end - pos);
    if (line.size() < 9 || CrcText(line.substr(0, line.size() - 9)) != line.substr(line.size() - 8)) break;
    valid = pos = end + 1;
  }
  file->Seek(static_cast<std::int64_t>(valid));
  return std::unique_ptr<UndoJournal>(new UndoJournal(fs, log, target_dir, std::move(file)));
}

UndoJournal::~UndoJournal() {
  file_.reset();
  DeleteTemporary(fs_, log_, target_dir_ + kJournalName);
}

void UndoJournal::Append(const std::string& fields, bool flush) {
  const std::string line = fields + " " + CrcText(fields) + "\n";
  file_->Write(line.data(), line.size());
  if (flush) Flush();
}

void UndoJournal::Flush() {
  file_->Sync();
  if (!folder_flushed_) {
    fs_.SyncFolder(target_dir_);  // the journal's name is on the device before the change it announces
    folder_flushed_ = true;
  }
}

std::string UndoJournal::Relative(const std::string& path) const {
  if (path.compare(0, target_dir_.size(), target_dir_) == 0) return path.substr(target_dir_.size());
  return path;
}

void UndoJournal::AddWorkingFile(const std::string& path) { Append("W " + Encode(Relative(path)), false); }

void UndoJournal::Announce(std::size_t index, const std::string& target, const std::string& saved, bool flush) {
  Append("S " + std::to_string(index) + " " + Encode(Relative(target)) + " " +
             Encode(saved.empty() ? std::string() : Relative(saved)),
         flush);
}

void UndoJournal::MarkUndone(std::size_t index) { Append("U " + std::to_string(index)); }

void UndoJournal::MarkCommitted() { Append("C"); }

std::optional<InterruptedRun> ReadJournal(FileSystem& fs, const std::string& target_dir) {
  const std::string path = target_dir + kJournalName;
  if (!fs.FileExists(path)) return std::nullopt;
  InterruptedRun run;
  std::string text;
  try {
    auto file = fs.OpenRead(path);
    text.resize(static_cast<std::size_t>(file->Size()));
    file->ReadExactly(text.data(), text.size());
  } catch (const Error&) {
    return run;
  }
  bool header = false;
  for (std::size_t pos = 0;;) {
    const std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) break;  // a torn last line
    const std::string_view line(text.data() + pos, end - pos);
    pos = end + 1;
    if (line.size() < 9 || CrcText(line.substr(0, line.size() - 9)) != line.substr(line.size() - 8)) break;
    const auto words = Words(line.substr(0, line.size() - 9));
    if (!header) {
      if (words.size() != 2 || words[0] != kMagic) break;
      run.all_or_nothing = words[1] == "all-or-nothing";
      header = true;
    } else if (words[0] == "W" && words.size() == 2) {
      if (auto full = FullPathOf(target_dir, words[1])) run.working_files.push_back(*full);
    } else if (words[0] == "S" && words.size() == 4) {
      const auto index = IndexOf(words[1]);
      const auto target = FullPathOf(target_dir, words[2]);
      const auto saved_name = Decode(words[3]);
      if (!index || !target || !saved_name) continue;
      std::string saved;
      if (!saved_name->empty()) {
        const auto full = FullPathOf(target_dir, words[3]);
        if (!full) continue;
        saved = *full;
      }
      if (run.records.size() <= *index) {
        run.records.resize(*index + 1);
        run.undone.resize(*index + 1, false);
      }
      run.records[*index] = {*target, saved};
    } else if (words[0] == "U" && words.size() == 2) {
      const auto index = IndexOf(words[1]);
      if (index && *index < run.undone.size()) run.undone[*index] = true;
    } else if (words[0] == "C" && words.size() == 1) {
      run.committed = true;
    }
  }
  return run;
}

void RecoverInterruptedRun(FileSystem& fs, const std::string& target_dir, UpdateLog& log) {
  auto run = ReadJournal(fs, target_dir);
  if (!run) return;
  // Names that hold an original after the recovery (its restore failed, and
  // the log says so) are no working files any more, whatever the journal says.
  std::vector<std::string> saved_paths;
  for (const auto& record : run->records) saved_paths.push_back(record.SavedPath);
  std::unique_ptr<UndoJournal> journal;
  try {
    journal = UndoJournal::Resume(fs, log, target_dir);
  } catch (const Error&) {
    // Not writable now: the recovery goes on without marking its steps.
  }
  if (run->all_or_nothing && !run->committed) {
    // An original whose saved name holds nothing was either never set aside
    // or is already back: its record has nothing left to undo.
    for (auto& record : run->records) {
      if (!record.SavedPath.empty() && !fs.FileExists(record.SavedPath)) record = {};
    }
    TUndoList list(std::move(run->records), std::move(run->undone));
    list.AttachJournal(journal.get());
    log.Append(msg::kInterruptedUndone);
    list.RollBack(fs, log);
  } else if (run->all_or_nothing) {
    log.Append(msg::kInterruptedFinished);
    TUndoList(std::move(run->records), {}).RemoveSavedOriginals(fs, log);
  } else {
    log.Append(msg::kInterruptedCleaned);
  }
  for (const auto& working : run->working_files) {
    const bool holds_original = std::find(saved_paths.begin(), saved_paths.end(), working) != saved_paths.end();
    if (!holds_original && fs.FileExists(working)) DeleteTemporary(fs, log, working);
  }
  fs.SyncFolder(target_dir);
  if (!journal) DeleteTemporary(fs, log, target_dir + kJournalName);
  // The journal's destructor deletes it: the interrupted run is finished.
}

}  // namespace rivelo
