/*
 * Orders two strings by strcasecmp, ignoring letter case.
 */
#include "platform/compare_text.h"

#include <strings.h>

namespace rivelo {

// Comparison stops at an embedded NUL; zero means equal.
int CompareIgnoreCase(const std::string& a, const std::string& b) { return ::strcasecmp(a.c_str(), b.c_str()); }

}  // namespace rivelo
