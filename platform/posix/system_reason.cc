#include <cerrno>
#include <cstring>

#include "platform/errors.h"

namespace rivelo {

std::string SystemReason(int errnum) {
  char buffer[256];
  // The GNU strerror_r may return a static text instead of filling the buffer.
  return ::strerror_r(errnum, buffer, sizeof buffer);
}

std::string LastSystemReason() { return SystemReason(errno); }

}  // namespace rivelo
