// The check before a run (rivelo --check-first, rivelo-tool verify
// --series): every entry of each update file the run would apply, in order,
// judged against the folder as the files before it leave it
// (engine/entry_check.h), the journal an interrupted run left, and the free
// space the run needs at its peak.  Nothing in the folder changes.
//
// The space a run needs at its peak, on the target folder's file system, is
// found by following the run, file by file and entry by entry, with every
// size rounded up to whole blocks:
//   - a file the run builds (a rebuild, an add) takes its new size under a
//     working name while the file it replaces is still there;
//   - outside an all-or-nothing run, the working files of one batch
//     (engine/placement_batch.h: so many entries or so many bytes) are alive
//     together; once the batch is placed, the space its files take beyond
//     the files they replaced stays taken, and the rest is free again;
//   - in an all-or-nothing run nothing is freed before the end of its file:
//     every file built stays beside the original it set aside;
//   - each file's journal takes about 4 KiB and 160 bytes and twice the
//     file's path for each entry while that file runs, and its log stays
//     (about 128 bytes and the path for each entry);
//   - the space a delete frees is not counted, nor what a file the run
//     replaces gives back when it has other names: the need is an upper bound.
// The highest sum along the way is the need; the space free is what the
// system says this process's user may still fill (FileSystem::FreeSpace).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/entry_check.h"
#include "engine/payload_source.h"
#include "engine/placement_batch.h"
#include "platform/file_system.h"

namespace rivelo {

struct CheckedEntry {
  std::string name;  // as stored in the update file
  std::uint8_t operation = 0;
  EntryFinding finding;
};

struct CheckedUpdateFile {
  std::string path;
  bool readable = false;  // its header and entries could be read
  std::string old_label, new_label;
  bool all_or_nothing = false;
  std::vector<CheckedEntry> entries;
};

struct RunCheck {
  std::vector<CheckedUpdateFile> files;
  // Every reason the run would fail, one a line, each naming its update
  // file (and the entry's name for an entry's).
  std::vector<std::string> reasons;
  std::uint64_t space_needed = 0;
  std::optional<std::uint64_t> space_free;  // nothing where the system cannot say
  bool Passed() const { return reasons.empty(); }
};

// What the run would do that the check follows.
struct RunCheckSettings {
  PlacementBatch::Limits batch_limits;
  std::int64_t in_memory_payload_limit = kInMemoryPayloadLimit;
};

// Checks a run of `update_files`, in order, on `target_dir` (which ends in
// the separator).  A damaged code table passes on as the run lets it (it
// ends the process); every other problem becomes a reason.
RunCheck CheckRunBeforehand(FileSystem& fs, const std::vector<std::string>& update_files,
                            const std::string& target_dir, const RunCheckSettings& settings = {});

// A message made of pieces ("\r\n" or "\n\r" between them) as one line,
// the pieces joined by blanks: one reason a line in the log.
std::string OnOneLine(const std::string& message);

}  // namespace rivelo
