#include <cstdio>
#include <vector>

#include "engine/entry_check.h"
#include "engine/entry_paths.h"
#include "engine/errors.h"
#include "engine/file_fingerprint.h"
#include "engine/journal_format.h"
#include "engine/journal_reader.h"
#include "engine/payload_walk.h"
#include "engine/run_state.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/messages.h"
#include "tools/commands.h"
#include "tools/json_writer.h"
#include "tools/signatures.h"
#include "tools/payload_reader.h"
#include "tools/verify_state.h"

namespace rivelo::tool {
namespace {

const char* VerdictText(EntryVerdict v) {
  switch (v) {
    case EntryVerdict::kWouldApply: return "would apply";
    case EntryVerdict::kAlreadyApplied: return "already applied";
    case EntryVerdict::kOtherVersion: return "other version";
    case EntryVerdict::kMissing: return "missing";
    case EntryVerdict::kRefused: return "refused";
    case EntryVerdict::kSkipped: return "skipped";
  }
  return "";
}

// The verdict as a word for scripts (the --json output).
std::string VerdictKey(EntryVerdict v) {
  std::string key = VerdictText(v);
  for (char& c : key) c = c == ' ' ? '_' : c;
  return key;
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
    const EntryJudgement judgement{target_dir, file.header.AllOrNothing != 0, NamesKeptForRun(target_dir, path), nullptr};
    TUpdateEntry entry;
    while (walk.Next(entry)) {
      const EntryFinding f = JudgeEntry(fs, judgement, entry);
      if (f.verdict == EntryVerdict::kWouldApply) {
        ++tally.would_apply;
      } else if (f.verdict == EntryVerdict::kAlreadyApplied) {
        ++tally.already_applied;
        if (entry.Operation == kOpUpdateByDifference) ++tally.already_new_rebuilds;
      } else if (f.verdict != EntryVerdict::kSkipped) {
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
  JournalLook journal = LookAtJournalOf(fs, target_dir, this_file);
  journal.note = ForTerminal(journal.note);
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
