// Reading the journal an interrupted run left in the target folder (its
// format is in engine/journal_format.h).
//
// A journal is found in a folder that others may be able to write to, so it
// is acted on only when it is ours beyond doubt: a regular file with one
// name, not a link, owned by the user running and writable by nobody else, at
// most kMaxJournalBytes long; every line but a torn last one intact and
// understood; every name inside the target folder and reached without a
// symbolic link; every working file named in the updater's own form, and
// every original set aside under one of them.  Anything else is refused
// before anything is changed (UntrustedJournalError).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/errors.h"
#include "engine/journal_format.h"
#include "engine/undo_list.h"
#include "platform/file_system.h"

namespace rivelo {

// A journal was found that cannot be trusted: the message names it, says what
// is wrong and what to do.  Nothing was changed.
class UntrustedJournalError : public UpdateFileError {
 public:
  using UpdateFileError::UpdateFileError;
};

// What the journal of an interrupted run says.
struct InterruptedRun {
  bool all_or_nothing = false;
  bool committed = false;
  std::vector<std::string> working_files;  // full paths
  std::vector<UndoRecord> records;    // full paths; both empty when never announced
  std::vector<bool> undone;
  std::vector<std::size_t> record_numbers;  // the journal's number of each record
  std::int64_t intact_size = 0;             // where the intact lines end
  // The update file the run applied, when its journal says (older ones do not).
  std::optional<JournalUpdateFile> update_file;
};

// A journal read and trusted, still open for the run that finishes it.
struct OpenedJournal {
  InterruptedRun run;
  std::unique_ptr<FileStream> file;
};

// Opens and reads the journal in `target_dir`; nothing when there is none.
// A journal torn before its header was whole holds no records.  Raises
// UntrustedJournalError for a journal that is not ours beyond doubt.
std::optional<OpenedJournal> OpenJournal(FileSystem& fs, const std::string& target_dir);

// The same, for what the journal says alone.
std::optional<InterruptedRun> ReadJournal(FileSystem& fs, const std::string& target_dir);

// What the journal says, for a look that changes nothing (rivelo-tool
// verify): the journal is opened for reading only, neither locked for
// writing nor resumed, and judged by the same rules as far as a file opened
// for reading tells (a link, a folder, a file others may write or another
// user owns is refused; that the owner is the very user running is left to
// the run).  Nothing when there is none; raises UntrustedJournalError for a
// journal the run would refuse, or that cannot be read (held by a run going
// on, no rights).
std::optional<InterruptedRun> LookAtJournal(FileSystem& fs, const std::string& target_dir);

}  // namespace rivelo
