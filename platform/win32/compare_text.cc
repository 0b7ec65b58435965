#include "platform/compare_text.h"

#include "platform/win32/windows_api.h"

namespace rivelo {

// The user's locale decides, as the system's own sorted lists do.
int CompareIgnoreCase(const std::string& a, const std::string& b) {
  const int r = ::CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()), b.data(),
                                 static_cast<int>(b.size()));
  return r == 0 ? 0 : r - CSTR_EQUAL;
}

}  // namespace rivelo
