#include <cstdio>
#include <vector>

#include "engine/entry_paths.h"
#include "engine/errors.h"
#include "engine/file_fingerprint.h"
#include "engine/journal_format.h"
#include "engine/journal_reader.h"
#include "engine/payload_walk.h"
#include "engine/run_state.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/json_writer.h"
#include "platform/messages.h"
#include "tools/commands.h"
#include "tools/signatures.h"
#include "tools/payload_reader.h"
#include "tools/verify_state.h"

namespace rivelo::tool {
namespace {

enum class Verdict { kWouldApply, kAlreadyApplied, kOtherVersion, kMissing, kRefused, kSkipped };

const char* VerdictText(Verdict v) {
  switch (v) {
    case Verdict::kWouldApply: return "would apply";
    case Verdict::kAlreadyApplied: return "already applied";
    case Verdict::kOtherVersion: return "other version";
    case Verdict::kMissing: return "missing";
    case Verdict::kRefused: return "refused";
    case Verdict::kSkipped: return "skipped";
  }
  return "";
}

// The verdict as a word for scripts (the --json output).
std::string VerdictKey(Verdict v) {
  std::string key = VerdictText(v);
  for (char& c : key) c = c == ' ' ? '_' : c;
  return key;
}

struct Finding {
  Verdict verdict;
  std::string detail;
};

// What applying the entry to the folder as it is now would do; changes nothing.
Finding Judge(FileSystem& fs, const std::string& target_dir, const TUpdateEntry& entry) {
  if (LeadsOutsideTarget(entry.FileName)) return {Verdict::kRefused, std::string(msg::kVerifyOutside)};
  const std::string path = MakeFullPath(target_dir, entry.FileName);
  auto fingerprint = [&]() -> std::optional<TFileFingerprint> {
    try {
      return GetFileFingerprint(fs, path);
    } catch (const Error&) {
      return std::nullopt;
    }
  };
  switch (entry.Operation) {
    case kOpUpdateByDifference: {
      if (!fs.FileExists(path)) return {Verdict::kMissing, std::string(msg::kVerifyNothingToRebuild)};
      const auto current = fingerprint();
      if (!current) return {Verdict::kRefused, std::string(msg::kVerifyUnreadable)};
      if (*current == entry.NewFingerprint) return {Verdict::kAlreadyApplied, ""};
      if (*current == entry.OldFingerprint) return {Verdict::kWouldApply, std::string(msg::kVerifyRebuild)};
      return {Verdict::kOtherVersion,
              FormatMessage(msg::kVerifyOtherFingerprint, {current->ToString(), entry.OldFingerprint.ToString()})};
    }
    case kOpAddFile: {
      if (!fs.DirectoryExists(SplitFolderAndName(path).first)) {
        return {Verdict::kRefused, std::string(msg::kVerifyNoFolder)};
      }
      if (fs.FileExists(path)) {
        const auto current = fingerprint();
        if (current && *current == entry.NewFingerprint) return {Verdict::kAlreadyApplied, ""};
        return {Verdict::kWouldApply, std::string(msg::kVerifyReplace)};
      }
      return {Verdict::kWouldApply, std::string(msg::kVerifyAdd)};
    }
    case kOpDeleteFile:
      if (!fs.FileExists(path)) return {Verdict::kAlreadyApplied, std::string(msg::kVerifyAlreadyGone)};
      return {Verdict::kWouldApply, std::string(msg::kVerifyDelete)};
    default:
      return {Verdict::kSkipped, FormatMessage(msg::kVerifyUnknownOperation, {std::to_string(entry.Operation)})};
  }
}

// What the journal in the folder says of the run that left it, and the words
// for it (empty for none, or one of this very file).
struct JournalLook {
  JournalFinding finding = JournalFinding::kNone;
  std::string note;
};

// Looks at the journal without changing anything: the run that finds it
// recovers it first, and one of this very file's run then finishes that run.
JournalLook LookAtJournalOf(FileSystem& fs, const std::string& target_dir, const JournalUpdateFile& this_file) {
  std::optional<InterruptedRun> run;
  try {
    run = LookAtJournal(fs, target_dir);
  } catch (const UntrustedJournalError& e) {
    return {JournalFinding::kUnusable, ForTerminal(e.Message())};
  }
  if (!run) return {};
  if (!run->update_file) return {JournalFinding::kOtherRun, std::string(msg::kVerifyJournalUnnamed)};
  if (!(*run->update_file == this_file)) return {JournalFinding::kOtherRun, std::string(msg::kVerifyJournalOther)};
  return {JournalFinding::kThisFile, ""};
}

std::string_view JournalKey(JournalFinding finding) {
  switch (finding) {
    case JournalFinding::kNone: return "none";
    case JournalFinding::kThisFile: return "this_file";
    case JournalFinding::kOtherRun: return "other_run";
    case JournalFinding::kUnusable: return "unusable";
  }
  return "";
}

std::string_view StateLine(FolderState state) {
  switch (state) {
    case FolderState::kReady: return msg::kVerifyReady;
    case FolderState::kUpToDate: return msg::kVerifyUpToDate;
    case FolderState::kPartlyApplied: return msg::kVerifyPartly;
    case FolderState::kInterrupted: return msg::kVerifyInterrupted;
    case FolderState::kNotApplicable: return msg::kVerifyNotReady;
  }
  return {};
}

}  // namespace

// A dry run: says for every entry whether it would apply to TARGETDIR.
// It names one state of the folder (tools/verify_state.h), with its exit
// status: 0 ready, 3 up to date, 4 partly applied, 5 interrupted (a run of
// this file to finish), 1 not applicable.
int VerifyCommand(const Args& command_args) {
  Args args = command_args;
  std::vector<std::string> key_files;
  try {
    key_files = TakeTrustedKeyOptions(args);
  } catch (const std::invalid_argument& e) {
    return UsageError("verify", e.what());
  }
  bool as_json = false;
  std::vector<std::string> positional;
  for (const auto& arg : args) {
    if (arg == "--json") {
      as_json = true;
    } else {
      positional.push_back(arg);
    }
  }
  const std::string& path = positional.at(0);
  const std::string target_dir = WithTrailingSeparator(positional.at(1));
  FileSystem& fs = FileSystem::Default();
  if (!fs.DirectoryExists(target_dir)) {
    Show(stderr, msg::kVerifyNoTarget, {target_dir.c_str()});
    return 1;
  }
  // Before the file is opened for its entries: it is held without sharing.
  std::optional<SignatureReport> signature;
  try {
    signature = ReportSignature(path, key_files);
  } catch (const std::exception& e) {
    return ReportFailure(e, path);
  }
  CheckedUpdateFile file;
  try {
    OpenUpdateFile(fs, path, file);
  } catch (const Error& e) {
    return ReportFailure(e, path);
  }
  JsonWriter json;
  if (as_json) {
    json.BeginObject();
    json.Key("file").String(path).Key("target").String(target_dir);
    if (signature) WriteSignatureJson(json, *signature);
    json.Key("old_version").String(file.header.OldLabel).Key("new_version").String(file.header.NewLabel);
    json.Key("all_or_nothing").Bool(file.header.AllOrNothing != 0);
    json.Key("entries").BeginArray();
  } else {
    Show(stdout, msg::kVerifyHeading,
         {path.c_str(), file.header.OldLabel.c_str(), file.header.NewLabel.c_str(),
          file.header.AllOrNothing ? msg::kVerifyAllOrNothing : std::string_view()});
    if (signature) PrintSignature(*signature);
  }
  // A file whose signature would be refused would not apply at all.
  bool file_refused = signature && signature->state != SignatureState::kValid;
  EntryTally tally;
  std::string problem;
  try {
    const auto payload = OpenDecodedPayload(*file.header.stream);
    PayloadWalk walk(*payload);
    TUpdateEntry entry;
    while (walk.Next(entry)) {
      const Finding f = Judge(fs, target_dir, entry);
      if (f.verdict == Verdict::kWouldApply) {
        ++tally.would_apply;
      } else if (f.verdict == Verdict::kAlreadyApplied) {
        ++tally.already_applied;
        if (entry.Operation == kOpUpdateByDifference) ++tally.already_new_rebuilds;
      } else if (f.verdict != Verdict::kSkipped) {
        ++tally.blocking;
      }
      if (as_json) {
        json.BeginObject().Key("verdict").String(VerdictKey(f.verdict)).Key("name").String(entry.FileName);
        json.Key("detail").String(f.detail).EndObject();
      } else {
        Show(stdout, msg::kVerifyEntry,
             {PadRight(VerdictText(f.verdict), 16), entry.FileName.c_str(),
              f.detail.empty() ? std::string() : FormatMessage(msg::kVerifyDetail, {f.detail.c_str()})});
      }
    }
  } catch (const Error& e) {
    problem = ForTerminal(e.Message());
    file_refused = true;
  }
  // The identity the run gives its journal (engine/update_run.cc).
  const JournalUpdateFile this_file{static_cast<std::uint64_t>(file.header.stream->Size()), file.stored_crc};
  const JournalLook journal = LookAtJournalOf(fs, target_dir, this_file);
  const FolderState state = DecideFolderState(tally, file_refused, journal.finding);
  // What the run does with files to rebuild already at their new version.
  std::string run_note;
  if ((state == FolderState::kUpToDate || state == FolderState::kPartlyApplied) && tally.already_new_rebuilds > 0) {
    run_note = FormatMessage(msg::kVerifyRunFails, {std::to_string(tally.already_new_rebuilds)});
  } else if (state == FolderState::kPartlyApplied) {
    run_note = std::string(msg::kVerifyRunCompletes);
  }
  if (as_json) {
    json.EndArray().Key("ready").Bool(state == FolderState::kReady).Key("error");
    if (problem.empty()) {
      json.Null();
    } else {
      json.String(problem);
    }
    json.Key("state").String(StateKey(state));
    json.Key("already_new_rebuilds").Number(tally.already_new_rebuilds);
    json.Key("journal").String(JournalKey(journal.finding));
    json.Key("journal_note");
    if (journal.note.empty()) {
      json.Null();
    } else {
      json.String(journal.note);
    }
    json.EndObject();
    std::fputs(json.Text().c_str(), stdout);
  } else {
    if (!journal.note.empty()) Show(stdout, msg::kVerifyJournalNote, {journal.note.c_str()});
    const bool only_the_journal = state == FolderState::kNotApplicable && !file_refused && tally.blocking == 0;
    Show(stdout, only_the_journal ? msg::kVerifyNotReadyJournal : StateLine(state));
    if (!run_note.empty()) Show(stdout, msg::kVerifyRunNote, {run_note.c_str()});
  }
  if (!problem.empty()) return ReportFailure(Error(problem), path);
  return VerifyExitStatus(state);
}

}  // namespace rivelo::tool
