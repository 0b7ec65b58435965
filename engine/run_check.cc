#include "engine/run_check.h"

#include <algorithm>

#include "engine/entry_paths.h"
#include "engine/errors.h"
#include "engine/payload_walk.h"
#include "engine/update_file_header.h"
#include "platform/errors.h"
#include "platform/messages.h"

namespace rivelo {
namespace {

// The reason an entry's finding gives, or nothing when the run goes on.
std::optional<std::string> ReasonOf(const TUpdateEntry& entry, const EntryFinding& finding, bool resumes) {
  if (!FindingFailsRun(entry, finding, resumes)) return std::nullopt;
  switch (finding.verdict) {
    case EntryVerdict::kOtherVersion: return FormatMessage(msg::kCheckOtherVersion, {finding.detail});
    case EntryVerdict::kAlreadyApplied: return std::string(msg::kCheckAlreadyNew);
    default: return finding.detail;
  }
}

// Follows the space the run takes (see run_check.h).
class SpaceFollower {
 public:
  SpaceFollower(std::uint64_t block, const PlacementBatch::Limits& limits) : block_(block), limits_(limits) {}

  void BeginFile(bool all_or_nothing, std::int64_t journal) {
    all_or_nothing_ = all_or_nothing;
    journal_ = Round(journal);
  }
  // An entry that builds a file of `new_size` over one of `old_size` (0: none).
  void Build(std::uint64_t new_size, std::uint64_t old_size) {
    const auto made = Round(static_cast<std::int64_t>(new_size));
    alive_ += made;
    change_ += made - Round(static_cast<std::int64_t>(old_size));
    bytes_ += static_cast<std::int64_t>(new_size);
    ++entries_;
    Note(taken_ + alive_ + journal_);
    if (!all_or_nothing_ && (entries_ >= limits_.max_entries || bytes_ >= limits_.max_bytes)) Place();
  }
  void EndFile(std::int64_t log) {
    Place();
    journal_ = 0;
    taken_ += Round(log);
    Note(taken_);
  }
  std::uint64_t Peak() const { return static_cast<std::uint64_t>(peak_); }

 private:
  std::int64_t Round(std::int64_t bytes) const {
    const auto block = static_cast<std::int64_t>(block_);
    return (bytes + block - 1) / block * block;
  }
  void Place() {
    taken_ += change_;
    alive_ = change_ = bytes_ = 0;
    entries_ = 0;
  }
  void Note(std::int64_t now) { peak_ = std::max(peak_, now); }

  std::uint64_t block_;
  PlacementBatch::Limits limits_;
  bool all_or_nothing_ = false;
  std::int64_t journal_ = 0;
  std::int64_t taken_ = 0;   // beyond what the folder took before the run
  std::int64_t alive_ = 0;   // working files not yet placed
  std::int64_t change_ = 0;  // what they take beyond the files they replace
  std::int64_t bytes_ = 0;   // their sizes, as the batch counts them
  std::size_t entries_ = 0;
  std::int64_t peak_ = 0;
};

}  // namespace

std::string OnOneLine(const std::string& message) {
  std::string line;
  for (std::size_t i = 0; i < message.size(); ++i) {
    const bool pair = i + 1 < message.size() && ((message[i] == '\r' && message[i + 1] == '\n') ||
                                                 (message[i] == '\n' && message[i + 1] == '\r'));
    if (pair || message[i] == '\n') {
      if (!line.empty() && line.back() != ' ') line += ' ';
      if (pair) ++i;
      continue;
    }
    line += message[i];
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

RunCheck CheckRunBeforehand(FileSystem& fs, const std::vector<std::string>& update_files,
                            const std::string& target_dir, const RunCheckSettings& settings) {
  RunCheck check;
  const std::optional<DiskSpace> space = fs.FreeSpace(target_dir);
  if (space) check.space_free = space->available;
  SpaceFollower follower(space && space->block_size > 0 ? space->block_size : 4096, settings.batch_limits);
  FolderForecast forecast;
  for (std::size_t index = 0; index < update_files.size(); ++index) {
    const std::string& path = update_files[index];
    CheckedUpdateFile& file = check.files.emplace_back();
    file.path = path;
    const auto reason_of_file = [&](const std::string& why) {
      check.reasons.push_back(FormatMessage(msg::kCheckReasonOfFile, {path, OnOneLine(why)}));
    };
    try {
      UpdateFileHeader header = ReadUpdateFileHeader(fs, path);
      file.old_label = header.OldLabel;
      file.new_label = header.NewLabel;
      file.all_or_nothing = header.AllOrNothing != 0;
      const std::uint32_t stored_crc = ReadPayloadCrc(*header.stream, path);
      // The journal is recovered before the first file runs; a run of that
      // very file then takes files found at their new version as done.
      bool resumes = false;
      if (index == 0) {
        const JournalUpdateFile this_file{static_cast<std::uint64_t>(header.stream->Size()), stored_crc};
        const JournalLook journal = LookAtJournalOf(fs, target_dir, this_file);
        if (journal.finding == JournalFinding::kUnusable) {
          reason_of_file(FormatMessage(msg::kCheckJournalRefused, {journal.note}));
        }
        resumes = journal.finding == JournalFinding::kThisFile;
      }
      CheckedPayload payload = OpenCheckedPayload(*header.stream, stored_crc, settings.in_memory_payload_limit);
      // Each entry finds the folder as the files before and its own file's
      // entries before it leave it: the run places an entry that changes a
      // file an earlier one changed only after that one.
      const EntryJudgement judgement{target_dir, file.all_or_nothing, NamesKeptForRun(target_dir, path), &forecast};
      std::int64_t journal = 4096, log = 256;
      std::vector<std::pair<std::uint64_t, std::uint64_t>> built;  // new and old sizes
      PayloadWalk walk(*payload.stream);
      TUpdateEntry entry;
      while (walk.Next(entry)) {
        const EntryFinding finding = JudgeEntry(fs, judgement, entry);
        const std::string full_path = MakeFullPath(target_dir, entry.FileName);
        journal += 160 + 2 * static_cast<std::int64_t>(full_path.size());
        log += 128 + static_cast<std::int64_t>(full_path.size());
        if (const auto why = ReasonOf(entry, finding, resumes)) {
          check.reasons.push_back(
              FormatMessage(msg::kCheckReasonOfEntry, {path, WithControlBytesEscaped(entry.FileName), *why}));
        }
        const bool goes_through =
            finding.verdict == EntryVerdict::kWouldApply || finding.verdict == EntryVerdict::kAlreadyApplied;
        // An add replaces a file at its new version too; a rebuild found new
        // builds nothing.
        if (entry.Operation == kOpAddFile || (entry.Operation == kOpUpdateByDifference &&
                                              finding.verdict == EntryVerdict::kWouldApply)) {
          built.emplace_back(entry.NewFingerprint.Size(), finding.size_before.value_or(0));
        }
        if (goes_through) forecast.Record(full_path, entry);
        file.entries.push_back({entry.FileName, entry.Operation, finding});
      }
      if (payload.check) payload.check->Await();
      file.readable = true;
      follower.BeginFile(file.all_or_nothing, journal);
      for (const auto& [new_size, old_size] : built) follower.Build(new_size, old_size);
      follower.EndFile(log);
    } catch (const DamagedCodeTable&) {
      throw;
    } catch (const Error& e) {
      reason_of_file(e.Message());
    } catch (const std::exception& e) {
      reason_of_file(e.what());
    }
  }
  check.space_needed = follower.Peak();
  if (check.space_free && check.space_needed > *check.space_free) {
    check.reasons.push_back(FormatMessage(
        msg::kCheckNoSpace, {std::to_string(check.space_needed), std::to_string(*check.space_free)}));
  }
  return check;
}

}  // namespace rivelo
