#include "engine/undo_journal.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "codecs/crc32.h"
#include "engine/file_operations.h"
#include "platform/errors.h"
#include "platform/messages.h"
#include "platform/paths.h"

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
    if (i + 2 >= word.size() || !std::isxdigit(static_cast<unsigned char>(word[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(word[i + 2]))) {
      return std::nullopt;
    }
    out.push_back(static_cast<char>(std::stoi(std::string(word.substr(i + 1, 2)), nullptr, 16)));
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

std::string_view TrustProblem(FileTrust trust);

std::string CrcText(std::string_view text) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08X", Crc32(text.data(), text.size()));
  return hex;
}

}  // namespace

UndoJournal::UndoJournal(FileSystem& fs, UpdateLog& log, std::string target_dir, std::unique_ptr<FileStream> file,
                         std::vector<std::size_t> record_numbers)
    : fs_(fs),
      log_(log),
      target_dir_(std::move(target_dir)),
      file_(std::move(file)),
      record_numbers_(std::move(record_numbers)) {}

std::unique_ptr<UndoJournal> UndoJournal::Start(FileSystem& fs, UpdateLog& log, const std::string& target_dir,
                                                bool all_or_nothing) {
  // Writable by its owner alone, so that the next run can trust it.
  const std::string path = target_dir + kJournalName;
  OwnFile own = fs.OpenOwnFile(path, FileSystem::OwnFileMode::kCreate);
  if (!own.stream) throw EFCreateError(path, std::string(TrustProblem(own.trust)));
  std::unique_ptr<UndoJournal> journal(new UndoJournal(fs, log, target_dir, std::move(own.stream)));
  journal->Append(std::string(kMagic) + (all_or_nothing ? " all-or-nothing" : " normal"), false);
  return journal;
}

std::unique_ptr<UndoJournal> UndoJournal::Resume(FileSystem& fs, UpdateLog& log, const std::string& target_dir,
                                                 std::unique_ptr<FileStream> file, const InterruptedRun& run) {
  // Go on right after the last whole line; a torn rest is overwritten (what
  // is left of it holds no line break, so it stays a torn last line).
  file->Seek(run.intact_size);
  return std::unique_ptr<UndoJournal>(new UndoJournal(fs, log, target_dir, std::move(file), run.record_numbers));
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

void UndoJournal::MarkUndone(std::size_t index) {
  Append("U " + std::to_string(index < record_numbers_.size() ? record_numbers_[index] : index));
}

void UndoJournal::MarkCommitted() { Append("C"); }

namespace {

// Longer than any line a run writes (two names of at most 255 bytes, each
// byte at most three characters, and a few small fields).
constexpr std::size_t kMaxLineBytes = 4096;

// Reads a journal line by line from an open file, in pieces, so that what it
// holds in memory is one piece and one line whatever the file's size.
class LineReader {
 public:
  explicit LineReader(Stream& file) : file_(file) {}

  // The next line closed by a line break, without it; nothing at the end of
  // the file, where `Rest()` tells whether bytes without a line break (a
  // torn line) remain.  A line longer than any journal line is returned cut
  // at that length, which fails its check.
  std::optional<std::string> Next() {
    line_.clear();
    for (;;) {
      if (at_ == piece_.size()) {
        piece_.resize(kPiece);
        piece_.resize(file_.ReadUpTo(piece_.data(), piece_.size()));
        at_ = 0;
        if (piece_.empty()) return std::nullopt;
      }
      const auto begin = piece_.begin() + static_cast<std::ptrdiff_t>(at_);
      const auto end = std::find(begin, piece_.end(), '\n');
      const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(end - begin), kMaxLineBytes + 1 - line_.size());
      line_.append(begin, begin + static_cast<std::ptrdiff_t>(take));
      at_ += static_cast<std::size_t>(end - begin);
      if (end != piece_.end()) {
        ++at_;
        consumed_ = file_.Position() - static_cast<std::int64_t>(piece_.size() - at_);
        return line_;
      }
    }
  }
  bool Rest() const { return !line_.empty(); }
  // Where the lines returned so far end.
  std::int64_t Consumed() const { return consumed_; }

 private:
  static constexpr std::size_t kPiece = 64 * 1024;
  Stream& file_;
  std::string piece_;
  std::size_t at_ = 0;
  std::string line_;
  std::int64_t consumed_ = 0;
};

std::optional<std::size_t> NumberOf(std::string_view word) {
  if (word.empty() || word.size() > 9) return std::nullopt;
  std::size_t value = 0;
  for (const char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  return value;
}

// What is wrong with a journal, for the message that refuses it.
struct JournalProblem {
  std::string what;
};

// The journal's lines turned into an interrupted run; a line that breaks a
// rule raises with what is wrong, for the message.
class JournalParser {
 public:
  JournalParser(FileSystem& fs, const std::string& target_dir) : fs_(fs), target_dir_(target_dir) {}

  void Take(std::string_view line, std::size_t number) {
    number_ = number;
    if (line.size() < 9 || line[line.size() - 9] != ' ' ||
        CrcText(line.substr(0, line.size() - 9)) != line.substr(line.size() - 8)) {
      Refuse(msg::kJournalLineDamaged);
    }
    const auto words = Words(line.substr(0, line.size() - 9));
    if (!header_) {
      if (words.size() != 2 || words[0] != kMagic || (words[1] != "normal" && words[1] != "all-or-nothing")) {
        Refuse(msg::kJournalNoHeader);
      }
      run_.all_or_nothing = words[1] == "all-or-nothing";
      header_ = true;
    } else if (words[0] == "W" && words.size() == 2) {
      std::string full = Name(words[1]);
      if (!HasTempNameForm(SplitFolderAndName(full).second, kWorkingNamePrefix)) Refuse(msg::kJournalNotWorkingName);
      run_.working_files.push_back(std::move(full));
    } else if (words[0] == "S" && words.size() == 4) {
      const auto index = NumberOf(words[1]);
      // Records are written in the order they are made, each once.
      if (!index || (!run_.record_numbers.empty() && *index <= run_.record_numbers.back())) {
        Refuse(msg::kJournalLineDamaged);
      }
      UndoRecord record{Name(words[2]), {}};
      const auto saved = Decode(words[3]);
      if (!saved) Refuse(msg::kJournalLineDamaged);
      if (!saved->empty()) {
        // An original goes only to a name the journal gave as a working name.
        record.SavedPath = Name(words[3]);
        if (std::find(run_.working_files.begin(), run_.working_files.end(), record.SavedPath) ==
            run_.working_files.end()) {
          Refuse(msg::kJournalSavedElsewhere);
        }
      }
      run_.records.push_back(std::move(record));
      run_.undone.push_back(false);
      run_.record_numbers.push_back(*index);
    } else if (words[0] == "U" && words.size() == 2) {
      const auto index = NumberOf(words[1]);
      const auto at = index ? std::lower_bound(run_.record_numbers.begin(), run_.record_numbers.end(), *index)
                            : run_.record_numbers.end();
      if (at == run_.record_numbers.end() || *at != *index) Refuse(msg::kJournalLineDamaged);
      run_.undone[static_cast<std::size_t>(at - run_.record_numbers.begin())] = true;
    } else if (words[0] == "C" && words.size() == 1) {
      run_.committed = true;
    } else {
      Refuse(msg::kJournalUnknownLine);
    }
  }

  bool HasHeader() const { return header_; }
  InterruptedRun Take() { return std::move(run_); }

 private:
  // A name as a full path, refused unless it stays beneath the target folder
  // without passing a symbolic link.
  std::string Name(std::string_view word) {
    const auto name = Decode(word);
    if (!name) Refuse(msg::kJournalLineDamaged);
    if (name->empty() || LeadsOutsideTarget(*name) || IsAbsolutePath(*name)) Refuse(msg::kJournalNameOutside);
    std::string full = MakeFullPath(target_dir_, *name);
    if (!fs_.IsPlainPathBeneath(target_dir_, full)) Refuse(msg::kJournalNameThroughLink);
    return full;
  }

  [[noreturn]] void Refuse(std::string_view what) const {
    throw JournalProblem{FormatMessage(what, {std::to_string(number_)})};
  }

  FileSystem& fs_;
  const std::string& target_dir_;
  InterruptedRun run_;
  bool header_ = false;
  std::size_t number_ = 0;
};

std::string_view TrustProblem(FileTrust trust) {
  switch (trust) {
    case FileTrust::kLink:
      return msg::kJournalIsLink;
    case FileTrust::kNotRegular:
      return msg::kJournalNotRegular;
    case FileTrust::kSeveralNames:
      return msg::kJournalSeveralNames;
    case FileTrust::kOtherOwner:
      return msg::kJournalOtherOwner;
    case FileTrust::kOpenToOthers:
      return msg::kJournalOpenToOthers;
    case FileTrust::kOwn:
      break;
  }
  return {};
}

[[noreturn]] void Untrusted(const std::string& path, std::string_view problem) {
  throw UntrustedJournalError(FormatMessage(msg::kJournalNotTrusted, {path, problem}));
}

struct FoundJournal {
  InterruptedRun run;
  std::unique_ptr<FileStream> file;
};

// Opens and reads the journal in `target_dir`, if there is one.
std::optional<FoundJournal> OpenJournal(FileSystem& fs, const std::string& target_dir) {
  const std::string path = target_dir + kJournalName;
  // A link is something there too, wherever it leads.
  if (!fs.FileExists(path) && !fs.DirectoryExists(path) && fs.IsPlainPathBeneath(target_dir, path)) {
    return std::nullopt;
  }
  OwnFile own;
  try {
    own = fs.OpenOwnFile(path, FileSystem::OwnFileMode::kExisting);
  } catch (const FileError& e) {
    Untrusted(path, FormatMessage(msg::kJournalCannotOpen, {e.Reason().empty() ? e.Message() : e.Reason()}));
  }
  if (!own.stream) Untrusted(path, TrustProblem(own.trust));
  FoundJournal found;
  try {
    const std::int64_t size = own.stream->Size();
    if (size > kMaxJournalBytes) Untrusted(path, FormatMessage(msg::kJournalTooLarge, {std::to_string(size)}));
    own.stream->Seek(0);
    LineReader lines(*own.stream);
    JournalParser parser(fs, target_dir);
    std::size_t number = 0;
    while (const auto line = lines.Next()) parser.Take(*line, ++number);
    // An empty journal, or one whose header is torn, is from a run killed
    // before it changed anything.
    if (number > 0 && !parser.HasHeader()) Untrusted(path, msg::kJournalNoHeader);
    found.run = parser.Take();
    found.run.intact_size = lines.Consumed();
  } catch (const JournalProblem& problem) {
    Untrusted(path, problem.what);
  } catch (const UntrustedJournalError&) {
    throw;
  } catch (const Error& e) {
    Untrusted(path, FormatMessage(msg::kJournalCannotOpen, {e.Message()}));
  }
  found.file = std::move(own.stream);
  return found;
}

}  // namespace

std::optional<InterruptedRun> ReadJournal(FileSystem& fs, const std::string& target_dir) {
  auto found = OpenJournal(fs, target_dir);
  if (!found) return std::nullopt;
  return std::move(found->run);
}

void RecoverInterruptedRun(FileSystem& fs, const std::string& target_dir, UpdateLog& log) {
  auto found = OpenJournal(fs, target_dir);
  if (!found) return;
  InterruptedRun& run = found->run;
  // Names that hold an original after the recovery (its restore failed, and
  // the log says so) are no working files any more, whatever the journal says.
  std::vector<std::string> saved_paths;
  for (const auto& record : run.records) saved_paths.push_back(record.SavedPath);
  const std::unique_ptr<UndoJournal> journal = UndoJournal::Resume(fs, log, target_dir, std::move(found->file), run);
  if (run.all_or_nothing && !run.committed) {
    // An original whose saved name holds nothing was either never set aside
    // or is already back: its record has nothing left to undo.
    for (auto& record : run.records) {
      if (!record.SavedPath.empty() && !fs.FileExists(record.SavedPath)) record = {};
    }
    UndoList list(std::move(run.records), std::move(run.undone));
    list.AttachJournal(journal.get());
    log.Append(msg::kInterruptedUndone);
    list.RollBack(fs, log);
  } else if (run.all_or_nothing) {
    log.Append(msg::kInterruptedFinished);
    UndoList(std::move(run.records), {}).RemoveSavedOriginals(fs, log);
  } else {
    log.Append(msg::kInterruptedCleaned);
  }
  for (const auto& working : run.working_files) {
    const bool holds_original = std::find(saved_paths.begin(), saved_paths.end(), working) != saved_paths.end();
    if (!holds_original && fs.FileExists(working)) DeleteTemporary(fs, log, working);
  }
  fs.SyncFolder(target_dir);
  // The journal's destructor deletes it: the interrupted run is finished.
}

}  // namespace rivelo
