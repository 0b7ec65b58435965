/*
 * Starts the state from the current folder, turning an empty answer into a lone separator before
 * normalising it.
 */
#include "engine/run_state.h"

#include "platform/file_system.h"
#include "platform/paths.h"

namespace rivelo {

RunState InitialRunState(FileSystem& fs) {
  RunState state;
  state.TargetDir = fs.CurrentFolder();
  if (state.TargetDir.empty()) state.TargetDir.push_back(kSeparator);
  state.TargetDir = WithTrailingSeparator(state.TargetDir);
  return state;
}

}  // namespace rivelo
