/*
 * Makes a dry run of one update file or a numbered series against a folder, and reports it as text
 * or JSON plus an exit status. VerifyCommand sorts the arguments, then either hands over to
 * VerifySeries, which leaves the judging to CheckRunBeforehand, or walks the payload itself. In
 * that walk JudgeEntry gives each entry a verdict, the verdicts add up in a tally, and
 * DecideFolderState combines the tally, a refused file and the journal's finding into one state.
 * JSON is built in memory and printed once at the end, while the walk prints its text lines as it
 * goes.
 */
#include <algorithm>
#include <cstdio>
#include <vector>

#include "engine/entry_check.h"
#include "engine/entry_paths.h"
#include "engine/errors.h"
#include "engine/file_fingerprint.h"
#include "engine/journal_format.h"
#include "engine/journal_reader.h"
#include "engine/payload_walk.h"
#include "engine/run_check.h"
#include "engine/run_state.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/json_writer.h"
#include "platform/messages.h"
#include "series/auto_update.h"
#include "tools/commands.h"
#include "tools/signatures.h"
#include "tools/payload_reader.h"
#include "tools/verify_state.h"

namespace rivelo::tool {
namespace {

// These words serve two outputs: the text lines pad them to 16 columns, and VerdictKey derives the
// JSON word from them. Rewording one therefore changes what scripts read, and a text of 16 or more
// characters would touch the name after it; "already applied" has 15.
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
  // Spaces become underscores, so "already applied" is written as "already_applied".
  for (char& c : key) c = c == ' ' ? '_' : c;
  return key;
}

// These words go into the --json output as they stand, so scripts depend on their spelling.
std::string_view JournalKey(JournalFinding finding) {
  switch (finding) {
    case JournalFinding::kNone: return "none";
    case JournalFinding::kThisFile: return "this_file";
    case JournalFinding::kOtherRun: return "other_run";
    case JournalFinding::kUnusable: return "unusable";
  }
  return "";
}

// Gives the closing line of the text output. VerifyCommand overrides it in one case, a folder that
// is not applicable although neither the file nor an entry stands in the way.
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

// `rivelo-tool verify --series MASK TARGETDIR COUNTER`: the check that
// `rivelo --check-first MASK TARGETDIR KEY` makes before it applies
// anything, for the files after COUNTER (the number of the last file
// applied, as the counter holds it; empty or 0 for none).  Exit status 0
// every file would apply, 3 none is newer than COUNTER, 1 otherwise.
int VerifySeries(const std::string& mask_path, const std::string& target_dir, const std::string& counter,
                 bool as_json) {
  FileSystem& fs = FileSystem::Default();
  const auto [folder, mask] = SplitFolderAndName(mask_path);
  const auto marks = mask.find("???");
  if (marks == std::string::npos) return UsageError("verify", FormatMessage(msg::kToolSeriesMask, {mask_path}));
  // At most three characters, each a digit. The empty string passes too, since all_of holds for an
  // empty range, and that is how a counter with nothing applied yet may arrive.
  const bool digits = counter.size() <= 3 &&
                      std::all_of(counter.begin(), counter.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!digits) return UsageError("verify", FormatMessage(msg::kVerifySeriesCounter, {counter}));
  if (!fs.DirectoryExists(target_dir)) {
    Show(stderr, msg::kVerifyNoTarget, {target_dir.c_str()});
    return 1;
  }
  // The first file to look for: "007" gives 8, and an empty or zero counter gives 1. Number 1 is
  // kept out of the up-to-date test below, so a series whose first file is missing goes through
  // the full check instead of passing for finished.
  const std::int64_t number = ReadCounterNumber(counter) + 1;
  const std::string prefix = mask.substr(0, marks);
  // As the run decides it: no file numbered after the counter is nothing newer.
  const bool up_to_date = number > 1 && !fs.FileExists(folder + SeriesFileName(prefix, number));
  // Both stay at their defaults when the folder is up to date, so the output code below runs
  // unchanged and lists no files and no reasons.
  RunCheck check;
  SeriesPlan plan;
  if (!up_to_date) {
    plan = PlanSeries(fs, folder, mask, prefix, number);
    try {
      check = CheckRunBeforehand(fs, plan.files, target_dir);
    } catch (const DamagedCodeTable&) {
      // A damaged table becomes a reason like any other, so the report is still printed. The throw
      // happens before the assignment to `check`, so no file results are listed in that case.
      check.reasons.push_back(std::string(msg::kToolDamagedCodeTable));
    }
    // A refusal from the planning is added after the check, because the assignment above would
    // overwrite a reason stored earlier.
    if (!plan.refusal.empty()) check.reasons.push_back(OnOneLine(plan.refusal));
  }
  const std::string_view state = up_to_date ? "up_to_date" : check.Passed() ? "ready" : "not_applicable";
  if (as_json) {
    JsonWriter json;
    json.BeginObject().Key("mask").String(mask_path).Key("target").String(target_dir).Key("counter").String(counter);
    json.Key("files").BeginArray();
    for (const auto& file : check.files) {
      json.BeginObject().Key("file").String(file.path);
      json.Key("old_version").String(file.old_label).Key("new_version").String(file.new_label);
      json.Key("all_or_nothing").Bool(file.all_or_nothing).Key("entries").BeginArray();
      for (const auto& entry : file.entries) {
        json.BeginObject().Key("verdict").String(VerdictKey(entry.finding.verdict)).Key("name").String(entry.name);
        json.Key("detail").String(entry.finding.detail).EndObject();
      }
      json.EndArray().EndObject();
    }
    json.EndArray().Key("state").String(state).Key("reasons").BeginArray();
    for (const auto& reason : check.reasons) json.String(reason);
    json.EndArray().Key("space_needed").Number(static_cast<std::int64_t>(check.space_needed)).Key("space_free");
    // An unknown amount of free space is null here and "?" in the text output, which keeps it
    // apart from a real 0.
    if (check.space_free) {
      json.Number(static_cast<std::int64_t>(*check.space_free));
    } else {
      json.Null();
    }
    json.EndObject();
    std::fputs(json.Text().c_str(), stdout);
  } else {
    for (const auto& file : check.files) {
      // The text output leaves out a file that could not be read; the JSON array above lists it
      // all the same.
      if (!file.readable) continue;
      Show(stdout, msg::kVerifyHeading,
           {file.path, file.old_label, file.new_label,
            file.all_or_nothing ? msg::kVerifyAllOrNothing : std::string_view()});
      for (const auto& entry : file.entries) {
        Show(stdout, msg::kVerifyEntry,
             {PadRight(VerdictText(entry.finding.verdict), 16), entry.name,
              entry.finding.detail.empty() ? std::string() : FormatMessage(msg::kVerifyDetail, {entry.finding.detail})});
      }
    }
    for (const auto& reason : check.reasons) Show(stdout, msg::kVerifySeriesReason, {reason});
    // Space was not worked out for an up-to-date folder, so the line is left out there.
    if (!up_to_date) {
      Show(stdout, msg::kVerifySeriesSpace,
           {std::to_string(check.space_needed), check.space_free ? std::to_string(*check.space_free) : "?"});
    }
    if (up_to_date) {
      Show(stdout, msg::kVerifySeriesUpToDate, {counter});
    } else if (check.Passed()) {
      Show(stdout, msg::kVerifySeriesReady, {std::to_string(plan.files.size())});
    } else {
      Show(stdout, msg::kVerifySeriesNotReady, {std::to_string(check.reasons.size())});
    }
  }
  // Follows the same order as `state` above, so the word and the exit status agree: up to date is
  // tested first, because `check` was not filled in then.
  return up_to_date ? 3 : check.Passed() ? 0 : 1;
}

}  // namespace

// A dry run: says for every entry whether it would apply to TARGETDIR.
// It names one state of the folder (tools/verify_state.h), with its exit
// status: 0 ready, 3 up to date, 4 partly applied, 5 interrupted (a run of
// this file to finish), 1 not applicable.
int VerifyCommand(const Args& command_args) {
  // A copy, because TakeTrustedKeyOptions removes what it finds from its argument.
  Args args = command_args;
  std::vector<std::string> key_files;
  try {
    key_files = TakeTrustedKeyOptions(args);
  } catch (const std::invalid_argument& e) {
    return UsageError("verify", e.what());
  }
  bool as_json = false, series = false;
  std::vector<std::string> positional;
  for (const auto& arg : args) {
    if (arg == "--json") {
      as_json = true;
    } else if (arg == "--series") {
      series = true;
    } else {
      positional.push_back(arg);
    }
  }
  // An unknown option is counted as a positional argument, so "--jsn FILE DIR" makes three and is
  // stopped here. The series form needs its counter as a third argument, even when that is empty.
  if (positional.size() != (series ? 3u : 2u)) return UsageError("verify", std::string(msg::kToolWrongArgumentCount));
  if (series) {
    // Refused openly, since VerifySeries takes no keys and would otherwise drop them without a
    // word.
    if (!key_files.empty()) return UsageError("verify", std::string(msg::kToolSeriesNoKeys));
    return VerifySeries(positional[0], WithTrailingSeparator(positional[1]), positional[2], as_json);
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
    // Stays empty when no key is given; the signature is then neither shown nor held against the
    // file. A signature that is judged but not valid doesn't stop the command: the entries are
    // still listed, and the file counts as refused.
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
    // The array stays open during the walk and is closed after it, even when the walk fails, so
    // the JSON is complete in both cases.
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
    // Reads through the header's stream, so `file` has to outlive it, which its declaration
    // outside the try ensures.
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
        // Counted in addition to already_applied, not instead of it. With three entries already
        // applied, one of them an update by difference, the counts are 3 and 1.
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
    // A payload that breaks off doesn't end the command here. The entries judged so far stay in
    // the report, the file counts as refused, and the text is kept for the end.
    problem = ForTerminal(e.Message());
    file_refused = true;
  }
  // The identity the run gives its journal (engine/update_run.cc).
  const JournalUpdateFile this_file{static_cast<std::uint64_t>(file.header.stream->Size()), file.stored_crc};
  // Size and stored CRC together tell whether a journal in the folder belongs to this update file
  // or to another run.
  JournalLook journal = LookAtJournalOf(fs, target_dir, this_file);
  journal.note = ForTerminal(journal.note);
  const FolderState state = DecideFolderState(tally, file_refused, journal.finding);
  // What the run does with files to rebuild already at their new version.
  std::string run_note;
  // Tested first, so a partly applied folder with such rebuilds gets the failure note and not the
  // completion note. An up-to-date folder without them gets no note.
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
    // With the file accepted and no entry blocking, the journal's wording replaces the general
    // one, which would send the reader looking for a bad entry.
    const bool only_the_journal = state == FolderState::kNotApplicable && !file_refused && tally.blocking == 0;
    Show(stdout, only_the_journal ? msg::kVerifyNotReadyJournal : StateLine(state));
    if (!run_note.empty()) Show(stdout, msg::kVerifyRunNote, {run_note.c_str()});
  }
  // Comes after the report, so stdout already holds complete output when the message goes to
  // stderr. The plain Error takes the general branch of ReportFailure, which adds the path if the
  // text lacks it, and the exit status is 1 whatever the state.
  if (!problem.empty()) return ReportFailure(Error(problem), path);
  return VerifyExitStatus(state);
}

}  // namespace rivelo::tool
