// What the program entry reads from its surroundings to choose a front end.
#pragma once

#include <optional>
#include <string>

namespace rivelo {

// The value of an environment variable; nothing when it is not set.
std::optional<std::string> EnvironmentValue(const char* name);

}  // namespace rivelo
