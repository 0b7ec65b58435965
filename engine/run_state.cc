#include "engine/run_state.h"

#include "platform/file_system.h"

namespace rivelo {

std::string WithTrailingSeparator(std::string path) {
  if (!path.empty() && path.back() != '/') path.push_back('/');
  return path;
}

RunState InitialRunState(FileSystem& fs) {
  RunState state;
  state.TargetDir = fs.CurrentFolder();
  if (state.TargetDir.empty() || state.TargetDir.back() != '/') state.TargetDir.push_back('/');
  return state;
}

}  // namespace rivelo
