#include "engine/journal_reader.h"

#include <algorithm>
#include <string_view>

#include "engine/entry_paths.h"
#include "engine/journal_format.h"
#include "platform/errors.h"
#include "platform/messages.h"
#include "platform/paths.h"

namespace rivelo {
namespace {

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
    const auto fields = UnsealJournalLine(line);
    if (!fields) Refuse(msg::kJournalLineDamaged);
    const auto words = JournalWords(*fields);
    if (!header_) {
      if (words.size() != 2 || words[0] != kJournalMagic ||
          (words[1] != kJournalKindNormal && words[1] != kJournalKindAllOrNothing)) {
        Refuse(msg::kJournalNoHeader);
      }
      run_.all_or_nothing = words[1] == kJournalKindAllOrNothing;
      header_ = true;
    } else if (words[0] == kJournalWorkingFile && words.size() == 2) {
      std::string full = Name(words[1]);
      if (!IsWorkingFilePath(full)) Refuse(msg::kJournalNotWorkingName);
      run_.working_files.push_back(std::move(full));
    } else if (words[0] == kJournalSetAside && words.size() == 4) {
      const auto index = DecodeJournalNumber(words[1]);
      // Records are written in the order they are made, each once.
      if (!index || (!run_.record_numbers.empty() && *index <= run_.record_numbers.back())) {
        Refuse(msg::kJournalLineDamaged);
      }
      UndoRecord record{Name(words[2]), {}};
      const auto saved = DecodeJournalName(words[3]);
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
    } else if (words[0] == kJournalUndone && words.size() == 2) {
      const auto index = DecodeJournalNumber(words[1]);
      const auto at = index ? std::lower_bound(run_.record_numbers.begin(), run_.record_numbers.end(), *index)
                            : run_.record_numbers.end();
      if (at == run_.record_numbers.end() || *at != *index) Refuse(msg::kJournalLineDamaged);
      run_.undone[static_cast<std::size_t>(at - run_.record_numbers.begin())] = true;
    } else if (words[0] == kJournalUpdateFile && words.size() == 3) {
      run_.update_file = DecodeJournalUpdateFile(words[1], words[2]);
      if (!run_.update_file) Refuse(msg::kJournalLineDamaged);
    } else if (words[0] == kJournalCommitted && words.size() == 1) {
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
    const auto name = DecodeJournalName(word);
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

[[noreturn]] void Untrusted(const std::string& path, std::string_view problem) {
  throw UntrustedJournalError(FormatMessage(msg::kJournalNotTrusted, {path, problem}));
}

}  // namespace

namespace {

// Reads the journal's lines from `file` into the run they tell of, refusing
// a journal that breaks a rule.
InterruptedRun ParseJournal(FileSystem& fs, const std::string& target_dir, const std::string& path,
                            FileStream& file) {
  InterruptedRun run;
  try {
    const std::int64_t size = file.Size();
    if (size > kMaxJournalBytes) Untrusted(path, FormatMessage(msg::kJournalTooLarge, {std::to_string(size)}));
    file.Seek(0);
    JournalLineReader lines(file);
    JournalParser parser(fs, target_dir);
    std::size_t number = 0;
    while (const auto line = lines.Next()) parser.Take(*line, ++number);
    // An empty journal, or one whose header is torn, is from a run killed
    // before it changed anything.
    if (number > 0 && !parser.HasHeader()) Untrusted(path, msg::kJournalNoHeader);
    run = parser.Take();
    run.intact_size = lines.Consumed();
  } catch (const JournalProblem& problem) {
    Untrusted(path, problem.what);
  } catch (const UntrustedJournalError&) {
    throw;
  } catch (const Error& e) {
    Untrusted(path, FormatMessage(msg::kJournalCannotOpen, {e.Message()}));
  }
  return run;
}

// Whether anything lies under the journal's name; a link is something there
// too, wherever it leads.
bool JournalPresent(FileSystem& fs, const std::string& target_dir, const std::string& path) {
  return fs.FileExists(path) || fs.DirectoryExists(path) || !fs.IsPlainPathBeneath(target_dir, path);
}

}  // namespace

std::optional<OpenedJournal> OpenJournal(FileSystem& fs, const std::string& target_dir) {
  const std::string path = target_dir + kJournalName;
  if (!JournalPresent(fs, target_dir, path)) return std::nullopt;
  OwnFile own;
  try {
    own = fs.OpenOwnFile(path, FileSystem::OwnFileMode::kExisting);
  } catch (const FileError& e) {
    Untrusted(path, FormatMessage(msg::kJournalCannotOpen, {e.Reason().empty() ? e.Message() : e.Reason()}));
  }
  if (!own.stream) Untrusted(path, JournalTrustProblem(own.trust));
  OpenedJournal found;
  found.run = ParseJournal(fs, target_dir, path, *own.stream);
  found.file = std::move(own.stream);
  return found;
}

std::optional<InterruptedRun> LookAtJournal(FileSystem& fs, const std::string& target_dir) {
  const std::string path = target_dir + kJournalName;
  if (!JournalPresent(fs, target_dir, path)) return std::nullopt;
  if (!fs.IsPlainPathBeneath(target_dir, path)) Untrusted(path, JournalTrustProblem(FileTrust::kLink));
  if (fs.DirectoryExists(path)) Untrusted(path, JournalTrustProblem(FileTrust::kNotRegular));
  std::unique_ptr<FileStream> file;
  try {
    file = fs.OpenRead(path);
  } catch (const FileError& e) {
    Untrusted(path, FormatMessage(msg::kJournalCannotOpen, {e.Reason().empty() ? e.Message() : e.Reason()}));
  }
  // What the open file itself tells of who else could have written it; the
  // owner's exact identity is left to the run, which opens it as its own.
  switch (file->WhoElseCanWrite()) {
    case OtherWriters::kOpenToOthers: Untrusted(path, JournalTrustProblem(FileTrust::kOpenToOthers));
    case OtherWriters::kOtherOwner: Untrusted(path, JournalTrustProblem(FileTrust::kOtherOwner));
    case OtherWriters::kNotRegular: Untrusted(path, JournalTrustProblem(FileTrust::kNotRegular));
    default: break;
  }
  return ParseJournal(fs, target_dir, path, *file);
}

std::optional<InterruptedRun> ReadJournal(FileSystem& fs, const std::string& target_dir) {
  auto found = OpenJournal(fs, target_dir);
  if (!found) return std::nullopt;
  return std::move(found->run);
}

}  // namespace rivelo
