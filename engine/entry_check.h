// What applying one entry of an update file would do to a folder, judged
// without changing anything: the one judgement behind rivelo-tool verify and
// rivelo --check-first, so that both say what the run would do.
//
// The judgement follows the run's own checks, in the run's order: the name
// (outside the folder, control characters, a name the run keeps for
// itself), then the operation's: a file to rebuild must be there at its old
// version (or be new already), a file to add needs its folder, and a file
// the run replaces, rebuilds or deletes must not be held by another program
// and, outside an all-or-nothing run, must not be read-only (an
// all-or-nothing run moves such a file aside, which it may).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "codecs/update_file_format.h"
#include "engine/journal_format.h"
#include "platform/file_system.h"

namespace rivelo {

enum class EntryVerdict {
  kWouldApply,
  kAlreadyApplied,  // at its new version already, or (a delete) gone already
  kOtherVersion,
  kMissing,
  kRefused,  // the name, the file's state or its folder stands in the way
  kSkipped,  // an operation the run passes over
};

struct EntryFinding {
  EntryVerdict verdict = EntryVerdict::kSkipped;
  std::string detail;
  // The size of the file there before the entry (as the files before it
  // leave it), when the judgement learnt it; nothing for no file.
  std::optional<std::uint64_t> size_before;
};

// The folder as earlier update files of a series will leave it: for each
// file they change, its fingerprint after them, or nothing for a file they
// delete.  Files they do not change are as they are on disk.
class FolderForecast {
 public:
  struct Expected {
    bool present = false;
    TFileFingerprint fingerprint;
  };
  const Expected* Find(const std::string& full_path) const;
  // What `entry`, applied at `full_path`, leaves there.
  void Record(const std::string& full_path, const TUpdateEntry& entry);

 private:
  std::map<std::string, Expected> files_;  // by PathKey
};

// What the run of one update file is judged against.
struct EntryJudgement {
  std::string target_dir;  // ends in the separator
  bool all_or_nothing = false;
  // Names the run keeps for itself besides its working names (its journal,
  // its log files): full paths.
  std::vector<std::string> kept_files;
  const FolderForecast* forecast = nullptr;  // nothing: the folder as it is
};

EntryFinding JudgeEntry(FileSystem& fs, const EntryJudgement& judgement, const TUpdateEntry& entry);

// True when the finding stops the run: everything but an entry that would
// apply, one the run passes over, and one already applied that the run takes
// as done (an add replaces, a delete finds nothing to delete; a file to
// rebuild found new already fails the run unless it finishes an interrupted
// run of the same update file, `resumes`).
bool FindingFailsRun(const TUpdateEntry& entry, const EntryFinding& finding, bool resumes);

// The names a command-line run of `update_file` keeps for itself in
// `target_dir` besides its working files: its journal and its log files
// (".log" and ".err", and the names each is first written under).
std::vector<std::string> NamesKeptForRun(const std::string& target_dir, const std::string& update_file);

// The journal found in a folder, seen from a run of one update file.
enum class JournalFinding {
  kNone,
  kThisFile,   // of a run of this very update file: the next run finishes it
  kOtherRun,   // of a run of another update file, or one that does not name it
  kUnusable,   // one the run would refuse, or that cannot be read
};
struct JournalLook {
  JournalFinding finding = JournalFinding::kNone;
  std::string note;  // words for it; empty for none or one of this very file
};
// Looks at the journal by reading it only (the run that finds it recovers it
// first).
JournalLook LookAtJournalOf(FileSystem& fs, const std::string& target_dir, const JournalUpdateFile& this_file);

}  // namespace rivelo
