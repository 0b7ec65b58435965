#include "tools/verify_state.h"

namespace rivelo::tool {

FolderState DecideFolderState(const EntryTally& tally, bool file_refused, JournalFinding journal) {
  if (file_refused || tally.blocking > 0 || journal == JournalFinding::kUnusable) {
    return FolderState::kNotApplicable;
  }
  // The run recovers first, then takes files at their new version as done:
  // whatever mix of old and new the kill left, it ends with the new version.
  if (journal == JournalFinding::kThisFile) return FolderState::kInterrupted;
  if (tally.already_applied == 0) return FolderState::kReady;
  if (tally.would_apply == 0) return FolderState::kUpToDate;
  return FolderState::kPartlyApplied;
}

int VerifyExitStatus(FolderState state) {
  switch (state) {
    case FolderState::kReady: return 0;
    case FolderState::kUpToDate: return 3;
    case FolderState::kPartlyApplied: return 4;
    case FolderState::kInterrupted: return 5;
    case FolderState::kNotApplicable: return 1;
  }
  return 1;
}

std::string_view StateKey(FolderState state) {
  switch (state) {
    case FolderState::kReady: return "ready";
    case FolderState::kUpToDate: return "up_to_date";
    case FolderState::kPartlyApplied: return "partly_applied";
    case FolderState::kInterrupted: return "interrupted";
    case FolderState::kNotApplicable: return "not_applicable";
  }
  return "";
}

}  // namespace rivelo::tool
