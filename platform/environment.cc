#include "platform/environment.h"

#include <cstdlib>

namespace rivelo {

std::optional<std::string> EnvironmentValue(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

}  // namespace rivelo
