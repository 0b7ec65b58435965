#include "tools/verify_state.h"

#include <gtest/gtest.h>

namespace rivelo::tool {
namespace {

// One state per folder, and the journal of a run of this very file turns any
// mix of old and new into "interrupted", while anything that blocks wins.
TEST(DecideFolderState, NamesOneStatePerFolder) {
  using J = JournalFinding;
  using S = FolderState;
  struct Case {
    EntryTally tally;  // would apply, already applied, of those rebuilds, blocking
    bool file_refused;
    J journal;
    S want;
  };
  const Case cases[] = {
      {{3, 0, 0, 0}, false, J::kNone, S::kReady},
      {{0, 0, 0, 0}, false, J::kNone, S::kReady},  // nothing to do: nothing fails either
      {{0, 3, 2, 0}, false, J::kNone, S::kUpToDate},
      {{2, 1, 1, 0}, false, J::kNone, S::kPartlyApplied},
      {{2, 1, 0, 0}, false, J::kNone, S::kPartlyApplied},
      // Another run's journal is recovered first; the entries decide.
      {{2, 1, 1, 0}, false, J::kOtherRun, S::kPartlyApplied},
      {{3, 0, 0, 0}, false, J::kOtherRun, S::kReady},
      {{2, 1, 1, 0}, false, J::kThisFile, S::kInterrupted},
      {{0, 3, 3, 0}, false, J::kThisFile, S::kInterrupted},
      {{3, 0, 0, 0}, false, J::kThisFile, S::kInterrupted},
      {{2, 1, 1, 1}, false, J::kThisFile, S::kNotApplicable},
      {{3, 0, 0, 1}, false, J::kNone, S::kNotApplicable},
      {{3, 0, 0, 0}, true, J::kNone, S::kNotApplicable},
      {{0, 3, 3, 0}, true, J::kThisFile, S::kNotApplicable},
      {{3, 0, 0, 0}, false, J::kUnusable, S::kNotApplicable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.tally.would_apply << "/" << c.tally.already_applied << "/"
                                      << c.tally.already_new_rebuilds << "/" << c.tally.blocking << " refused "
                                      << c.file_refused << " journal " << static_cast<int>(c.journal));
    EXPECT_EQ(DecideFolderState(c.tally, c.file_refused, c.journal), c.want);
  }
}

// Scripts tell the states apart by status: each has its own.
TEST(DecideFolderState, EachStateHasItsOwnExitStatusAndKey) {
  const FolderState states[] = {FolderState::kReady, FolderState::kUpToDate, FolderState::kPartlyApplied,
                                FolderState::kInterrupted, FolderState::kNotApplicable};
  const int statuses[] = {0, 3, 4, 5, 1};
  for (std::size_t i = 0; i < std::size(states); ++i) {
    EXPECT_EQ(VerifyExitStatus(states[i]), statuses[i]);
    for (std::size_t j = 0; j < i; ++j) EXPECT_NE(StateKey(states[i]), StateKey(states[j]));
  }
}

}  // namespace
}  // namespace rivelo::tool
