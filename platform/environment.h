// What the program entry reads from its surroundings to choose a front end.
#pragma once

#include <optional>
#include <string>

namespace rivelo {

// The value of an environment variable; nothing when it is not set.
std::optional<std::string> EnvironmentValue(const char* name);

// Whether windows shown now would reach a person: on Windows, the process
// runs on the interactive window station (not a service's), and under Wine
// a display is set; elsewhere, DISPLAY or WAYLAND_DISPLAY is set.
bool DesktopSessionAvailable();

}  // namespace rivelo
