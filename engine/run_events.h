// What an update run tells whoever follows it, as it happens.  The engine
// owns this interface and calls it; the front ends (ui/) implement it above
// the engine and decide what each event looks like: a gauge, a line on a
// terminal, nothing at all.  What the run has to say in words goes to its
// log (engine/update_log.h), not through here.
//
// Order within one run:
//   RunStarted
//   [HeaderRead]                          (the file's header could be read)
//   [PayloadOpened [PayloadAccepted]]     (the header and payload check passed)
//   { EntryStarted  (EntryProgress | BytesWritten)*  }
//                                         (per entry; in a streamed payload
//                                          PayloadAccepted may come at any
//                                          point of an entry, EntryCountKnown
//                                          between two entries)
//   EntryEnded*                           (when an entry's outcome is known:
//                                          entries of a batch end together)
//   RunEnded
// A damaged code table ends the process: RunEnded does not come then.
// Every event has a default that ignores it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace rivelo {

// An entry about to be worked on.
struct EntryStart {
  std::string full_path;          // the file it changes
  std::int64_t payload_position;  // where its data begins in the decoded payload
  std::int64_t payload_bytes;     // how many payload bytes its data takes
  // The size of the file it puts in place when it is done (the new version
  // of an update or an added file: what its new fingerprint says), 0 for an
  // entry that writes no file.
  std::int64_t new_size = 0;
};

// How an entry ended, as its log lines say it.
enum class EntryResult {
  kDone,     // its change is in place (or, for an unknown operation, nothing was to be done)
  kSkipped,  // "Skipping file: ...", harmlessly: the run goes on as not failed
  kFailed,   // "Skipping file: ...", and the run fails (an all-or-nothing one is undone)
};

class RunEvents {
 public:
  virtual ~RunEvents() = default;

  // A run on `update_file` begins; its folder is open and its log cleared.
  virtual void RunStarted(const std::string& update_file) { (void)update_file; }
  // The update file's header is read: the versions it takes the folder from
  // and to, and whether it is all-or-nothing.  Before its signature's
  // verdict, when one is asked for.
  virtual void HeaderRead(const std::string& old_label, const std::string& new_label, bool all_or_nothing) {
    (void)old_label;
    (void)new_label;
    (void)all_or_nothing;
  }
  // The update file's header and payload are open: `payload_size` decoded
  // bytes, `entry_count` entries when the run knows it without a second pass.
  virtual void PayloadOpened(std::int64_t payload_size, std::optional<std::int32_t> entry_count) {
    (void)payload_size;
    (void)entry_count;
  }
  // The payload is known to be sound: nothing can end the run unseen any
  // more, and progress is worth showing from here on.  Once per run at most.
  virtual void PayloadAccepted() {}
  virtual void EntryStarted(const EntryStart& entry) { (void)entry; }
  // The number of entries of a payload whose count PayloadOpened did not
  // have (a streamed one, counted meanwhile on another core); at most once
  // per run, between two entries.
  virtual void EntryCountKnown(std::int32_t entry_count) { (void)entry_count; }
  // Progress within the current entry: `done` of `total`, in the entry's own
  // units (of the file being rebuilt or added; scaled into the int32 range).
  virtual void EntryProgress(std::int32_t done, std::int32_t total) {
    (void)done;
    (void)total;
  }
  // `bytes` more bytes of new file content were handed to the folder's
  // files (a rebuilt or an added file's working file) since the last call;
  // their sum over a run is what it wrote.  Deletions and the run's own
  // bookkeeping (journal, saved originals) write nothing here.
  virtual void BytesWritten(std::int64_t bytes) { (void)bytes; }
  virtual void EntryEnded(const std::string& full_path, EntryResult result) {
    (void)full_path;
    (void)result;
  }
  // The run is over; `failed`: an entry failed or the file was not applied.
  virtual void RunEnded(bool failed) { (void)failed; }
};

}  // namespace rivelo
