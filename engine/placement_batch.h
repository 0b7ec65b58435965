// New versions that their entries have built and checked but not yet put in
// place, so that many small files cost one flush to the device together
// instead of two each.
//
// How a batch goes, and why it is as safe as one entry at a time:
//   1. each entry builds and checks its file under a working name of its own
//      and logs nothing yet; its progress is shown as it is read;
//   2. every working file of the batch is flushed to the device (in one go
//      where the system can) before any of them takes a target's name;
//   3. in an all-or-nothing run, the undo records of the whole batch are
//      written to the journal and flushed once, before any original moves;
//   4. entry by entry, in the update file's order: the original is set aside
//      or checked, the new version takes its name, the success line is
//      logged; a failure here is that entry's failure, handled as it would
//      have been without the batch (the entries before it are in place);
//   5. the folders of the batch are flushed once each.
// An entry that depends on an earlier one of the batch (the same file, a
// delete, anything that logs at once) waits until the batch is placed, so
// every entry finds the folder as the entries before it left it and the log
// keeps the update file's order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace rivelo {

// What an all-or-nothing run does with the original of a file it replaces:
// its undo record, and the name the original goes to when there is one.
struct AsidePlan {
  std::size_t record = 0;
  bool existed = false;
  std::string saved;
};

// One entry's checked new version, waiting under its working name.
struct DeferredPlacement {
  std::string full_path;
  std::string working_name;
  std::string log_line;  // the entry's success line, logged once it is in place
  std::int64_t size = 0;
  // The file the entry wrote under `working_name`: only that file is put in place.
  std::optional<FileIdentity> written;
  // Learnt while the batch is placed: the original's plan, and what stops
  // the entry (raised in the entry's turn, under the run's failure policy).
  AsidePlan aside;
  std::exception_ptr failure;
};

class PlacementBatch {
 public:
  // At most `max_entries` entries (1: every entry is placed on its own) and
  // about `max_bytes` of new files wait at once; from `one_go_flush`
  // entries on, the batch's files are flushed with one call for the whole
  // file system rather than one each.
  struct Limits {
    std::size_t max_entries = 128;
    std::int64_t max_bytes = 16 << 20;
    std::size_t one_go_flush = 4;
  };

  void SetLimits(const Limits& limits) { limits_ = limits; }
  const Limits& limits() const { return limits_; }
  bool Enabled() const { return limits_.max_entries > 1; }

  bool empty() const { return pending_.empty(); }
  std::size_t size() const { return pending_.size(); }
  bool Full() const { return pending_.size() >= limits_.max_entries || bytes_ >= limits_.max_bytes; }

  // True when an entry waiting here changes `full_path` (however it is
  // spelt: "a//b" and "a/./b" are one file).
  bool Holds(const std::string& full_path) const;
  // True when a waiting entry's file lies under `working_name`.
  bool HoldsWorkingName(const std::string& working_name) const;

  void Add(DeferredPlacement placement);
  // Hands over every waiting entry, in order, and leaves the batch empty.
  std::vector<DeferredPlacement> Take();

 private:
  Limits limits_;
  std::vector<DeferredPlacement> pending_;
  std::vector<std::string> keys_;  // the spelling-free form of each pending path
  std::int64_t bytes_ = 0;
};

// `path` with empty and "." components dropped (and, where names ignore case,
// in lower case and without the dots and blanks the system drops at the end
// of a name), so that two spellings of one name compare equal.
std::string PathKey(const std::string& path);

}  // namespace rivelo
