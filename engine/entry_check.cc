/*
 * Predicts what one entry would do, reading the disk but changing nothing. JudgeEntry vets the
 * name first, then takes the file's presence and fingerprint from the forecast if that knows the
 * path, otherwise from disk, and lets the operation decide the verdict. FindingFailsRun turns that
 * verdict into stop or go. Recording a file's entries in a FolderForecast lets the next file of a
 * series be judged against the folder they will leave.
 */
#include "engine/entry_check.h"

#include "engine/entry_paths.h"
#include "engine/errors.h"
#include "engine/file_fingerprint.h"
#include "engine/journal_reader.h"
#include "engine/placement_batch.h"
#include "engine/update_log.h"
#include "engine/update_run.h"
#include "platform/errors.h"
#include "platform/messages.h"
#include "platform/paths.h"

namespace rivelo {
namespace {

// Why the file at `path` cannot be opened as the run opens it (without
// sharing): held by another program, or the system's reason; empty when it
// can.  Opening it is what the run's rebuild, replace and delete need.
std::string WhyNotOpen(FileSystem& fs, const std::string& path) {
  try {
    // The result is dropped at once; only whether the call throws matters.
    fs.OpenRead(path);
    return {};
  } catch (const FileError& e) {
    if (e.Reason() == msg::kInUseElsewhere) return std::string(msg::kVerifyHeld);
    return FormatMessage(msg::kVerifyCannotOpen, {e.Reason().empty() ? e.Message() : e.Reason()});
  }
}

// What stands in the way of changing the file there now (it exists): held
// by another program, or read-only outside an all-or-nothing run.
std::string WhyNotChangeable(FileSystem& fs, const EntryJudgement& judgement, const std::string& path) {
  if (std::string why = WhyNotOpen(fs, path); !why.empty()) return why;
  if (!judgement.all_or_nothing) {
    const auto attributes = fs.GetAttributes(path);
    // Attributes that cannot be had do not count as an obstacle.
    if (attributes && attributes->read_only) return std::string(msg::kVerifyReadOnly);
  }
  return {};
}

}  // namespace

const FolderForecast::Expected* FolderForecast::Find(const std::string& full_path) const {
  const auto it = files_.find(PathKey(full_path));
  return it == files_.end() ? nullptr : &it->second;
}

void FolderForecast::Record(const std::string& full_path, const TUpdateEntry& entry) {
  switch (entry.Operation) {
    case kOpUpdateByDifference:
    case kOpAddFile:
      // A later entry for the same path overwrites the earlier one, so an add followed by a delete
      // ends as absent.
      files_[PathKey(full_path)] = {true, entry.NewFingerprint};
      break;
    case kOpDeleteFile:
      // The absence is stored, not erased: with no record Find returns null, and JudgeEntry would
      // fall back to the disk, where the file may still stand.
      files_[PathKey(full_path)] = {false, {}};
      break;
    default:
      break;
  }
}

EntryFinding JudgeEntry(FileSystem& fs, const EntryJudgement& judgement, const TUpdateEntry& entry) {
  const auto refused = [](std::string_view why) { return EntryFinding{EntryVerdict::kRefused, std::string(why), {}}; };
  if (LeadsOutsideTarget(entry.FileName)) return refused(msg::kVerifyOutside);
  const std::string path = MakeFullPath(judgement.target_dir, entry.FileName);
  // The check above sees only the name as stored; this one needs the joined path and the file
  // system, so it comes second.
  if (!fs.IsPlainPathBeneath(judgement.target_dir, path)) return refused(msg::kVerifyOutside);
  if (HasControlCharacter(entry.FileName)) return refused(msg::kVerifyControlCharacters);
  // The journal is refused here even when kept_files does not list it. Paths are compared by
  // PathKey, as in the forecast, not as raw text.
  bool kept = IsWorkingFilePath(path) || PathKey(path) == PathKey(judgement.target_dir + kJournalName);
  for (const auto& name : judgement.kept_files) kept = kept || PathKey(path) == PathKey(name);
  if (kept) return refused(msg::kVerifyKeptForRun);

  // The file as the update files before this one leave it, or as it is.
  const FolderForecast::Expected* expected = judgement.forecast ? judgement.forecast->Find(path) : nullptr;
  // The two can differ: a file that an earlier update adds is present but not on disk, and one it
  // deletes is on disk but not present. The verdict follows present, while the checks for held or
  // read-only files need a real file and follow on_disk.
  const bool on_disk = fs.FileExists(path);
  const bool present = expected ? expected->present : on_disk;
  // Its fingerprint; a file that cannot be read has none, and says why.
  std::string unreadable;
  // Runs only in the branches that need it, after they have found the file present, because a
  // forecast deletion carries just an empty fingerprint. On failure it returns nothing and leaves
  // the reason in unreadable. A FileError is followed by a second opening to learn that reason; if
  // this one succeeds, the general wording is used.
  const auto fingerprint = [&]() -> std::optional<TFileFingerprint> {
    if (expected) return expected->fingerprint;
    try {
      return GetFileFingerprint(fs, path);
    } catch (const FileError& e) {
      unreadable = WhyNotOpen(fs, path);
      if (unreadable.empty()) unreadable = std::string(msg::kVerifyUnreadable);
    } catch (const Error&) {
      unreadable = std::string(msg::kVerifyUnreadable);
    }
    return std::nullopt;
  };
  switch (entry.Operation) {
    case kOpUpdateByDifference: {
      if (!present) return {EntryVerdict::kMissing, std::string(msg::kVerifyNothingToRebuild), {}};
      const auto current = fingerprint();
      if (!current) return refused(unreadable);
      // Tested before the old version, so an entry whose two fingerprints are equal counts as
      // already applied. It also returns before the check for a held file, since nothing is left
      // to rebuild.
      if (*current == entry.NewFingerprint) return {EntryVerdict::kAlreadyApplied, "", current->Size()};
      if (!(*current == entry.OldFingerprint)) {
        return {EntryVerdict::kOtherVersion,
                FormatMessage(msg::kVerifyOtherFingerprint, {current->ToString(), entry.OldFingerprint.ToString()}),
                current->Size()};
      }
      if (on_disk) {
        if (std::string why = WhyNotChangeable(fs, judgement, path); !why.empty()) return refused(why);
      }
      return {EntryVerdict::kWouldApply, std::string(msg::kVerifyRebuild), current->Size()};
    }
    case kOpAddFile: {
      if (!fs.DirectoryExists(SplitFolderAndName(path).first)) return refused(msg::kVerifyNoFolder);
      if (!present) return {EntryVerdict::kWouldApply, std::string(msg::kVerifyAdd), {}};
      // An add does not need the old content, so a missing fingerprint alone refuses nothing and
      // only leaves the size unknown. The check for a held or read-only file comes before the
      // already-applied answer because the run replaces even an identical file.
      const auto current = fingerprint();
      // The run replaces whatever stands there, whose name it can take.
      if (on_disk) {
        if (std::string why = WhyNotChangeable(fs, judgement, path); !why.empty()) return refused(why);
      }
      const std::optional<std::uint64_t> size = current ? std::optional(current->Size()) : std::nullopt;
      if (current && *current == entry.NewFingerprint) return {EntryVerdict::kAlreadyApplied, "", size};
      return {EntryVerdict::kWouldApply, std::string(msg::kVerifyReplace), size};
    }
    case kOpDeleteFile:
      if (!present) return {EntryVerdict::kAlreadyApplied, std::string(msg::kVerifyAlreadyGone), {}};
      if (on_disk) {
        if (std::string why = WhyNotChangeable(fs, judgement, path); !why.empty()) return refused(why);
      }
      return {EntryVerdict::kWouldApply, std::string(msg::kVerifyDelete), {}};
    default:
      return {EntryVerdict::kSkipped, FormatMessage(msg::kVerifyUnknownOperation, {std::to_string(entry.Operation)}),
              {}};
  }
}

bool FindingFailsRun(const TUpdateEntry& entry, const EntryFinding& finding, bool resumes) {
  switch (finding.verdict) {
    case EntryVerdict::kWouldApply:
    case EntryVerdict::kSkipped:
      return false;
    case EntryVerdict::kAlreadyApplied:
      return entry.Operation == kOpUpdateByDifference && !resumes;
    // Covers kOtherVersion, kMissing and kRefused; a verdict added later stops the run until it
    // gets a case of its own.
    default:
      return true;
  }
}

std::vector<std::string> NamesKeptForRun(const std::string& target_dir, const std::string& update_file) {
  std::vector<std::string> names{target_dir + kJournalName};
  for (const char* extension : {".log", ".err"}) {
    names.push_back(target_dir + LogFileName(update_file, extension));
    // Must follow the push above, since back() is the log name just added. With the journal this
    // makes five names.
    names.push_back(FreshLogName(names.back()));
  }
  return names;
}

JournalLook LookAtJournalOf(FileSystem& fs, const std::string& target_dir, const JournalUpdateFile& this_file) {
  std::optional<InterruptedRun> run;
  try {
    run = LookAtJournal(fs, target_dir);
  } catch (const UntrustedJournalError& e) {
    return {JournalFinding::kUnusable, e.Message()};
  }
  if (!run) return {};
  // Has to come before the comparison below, which dereferences update_file.
  if (!run->update_file) return {JournalFinding::kOtherRun, std::string(msg::kVerifyJournalUnnamed)};
  if (!(*run->update_file == this_file)) return {JournalFinding::kOtherRun, std::string(msg::kVerifyJournalOther)};
  return {JournalFinding::kThisFile, ""};
}

}  // namespace rivelo
