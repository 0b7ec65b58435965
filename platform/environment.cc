#include "platform/environment.h"

#include <cstdlib>

#ifdef _WIN32
#include "platform/win32/windows_api.h"
#endif

namespace rivelo {

std::optional<std::string> EnvironmentValue(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

bool DesktopSessionAvailable() {
#ifdef _WIN32
  USEROBJECTFLAGS flags{};
  HWINSTA station = ::GetProcessWindowStation();
  if (station == nullptr || !::GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr)) {
    return true;  // unknown: as on any ordinary desktop
  }
  return (flags.dwFlags & WSF_VISIBLE) != 0;
#else
  const auto set = [](const char* name) {
    const auto v = EnvironmentValue(name);
    return v && !v->empty();
  };
  return set("DISPLAY") || set("WAYLAND_DISPLAY");
#endif
}

}  // namespace rivelo
