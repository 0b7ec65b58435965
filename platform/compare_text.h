// Comparing names as the system's locale does.
#pragma once

#include <string>

namespace rivelo {

// <0, 0 or >0 as `a` sorts before, with or after `b` when letter case is
// ignored, by the locale-aware comparison of the system (strcasecmp in the
// current locale here, CompareStringA with the user's locale on Windows).
int CompareIgnoreCase(const std::string& a, const std::string& b);

}  // namespace rivelo
