#include "platform/path_safety.h"

namespace rivelo {

// Not judged on Windows (see platform/path_safety.h): an administrator's run
// takes the target's path as it stands.
bool RunsAsRoot() { return false; }

PathSafety JudgePathSafety(const std::string& /*path*/) { return {}; }

}  // namespace rivelo
