// The one state rivelo-tool verify names for a folder, from what it found:
// the entries' verdicts counted, and the journal an interrupted run left.
// Each state says what `rivelo UPDFILE TARGETDIR` would do with the folder.
#pragma once

#include <string_view>

#include "engine/entry_check.h"  // JournalFinding

namespace rivelo::tool {

// The verdicts of the entries (operations the run passes over not counted).
struct EntryTally {
  int would_apply = 0;
  int already_applied = 0;
  // Of those already applied: files to rebuild found at their new version.
  // Unlike an add (the file is replaced) or a delete (nothing to delete),
  // such an entry fails the run, unless the run finishes an interrupted run
  // of the same update file.
  int already_new_rebuilds = 0;
  int blocking = 0;  // other version, missing, refused
};

enum class FolderState {
  kReady,          // every entry would apply
  kUpToDate,       // every entry is already applied
  kPartlyApplied,  // some applied, the others would apply, no run of this file to finish
  kInterrupted,    // a run of this file was cut short here: running it again completes it
  kNotApplicable,  // an entry, the file, its signature or the journal stands in the way
};

// `file_refused`: the file or its signature would be refused, or it could not
// be read to its end.
FolderState DecideFolderState(const EntryTally& tally, bool file_refused, JournalFinding journal);

// Verify's exit status for the state.
int VerifyExitStatus(FolderState state);

// The state as a word for scripts (the --json output).
std::string_view StateKey(FolderState state);

}  // namespace rivelo::tool
