// What the next run does with the journal of a run that was killed: the
// recovery policy.
#pragma once

#include <optional>
#include <string>

#include "engine/journal_format.h"

#include "platform/file_system.h"
#include "engine/update_log.h"

namespace rivelo {

// Finishes the run whose journal lies in `target_dir`, if any: an
// all-or-nothing run is rolled back, or, if it had committed, its saved
// originals are removed; the working files are deleted; then the journal.
// What it did goes to the log.  The caller holds the folder lock.  Raises
// UntrustedJournalError (engine/journal_reader.h), having changed nothing,
// for a journal that is not ours beyond doubt, or that names a private
// folder of the run that others could have written to.
// Returns the update file the interrupted run applied, when there was one
// and its journal names it.
std::optional<JournalUpdateFile> RecoverInterruptedRun(FileSystem& fs, const std::string& target_dir,
                                                       UpdateLog& log);

}  // namespace rivelo
