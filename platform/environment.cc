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

namespace {

bool Set(const char* name) {
  const auto v = EnvironmentValue(name);
  return v && !v->empty();
}

}  // namespace

bool DesktopSessionAvailable() {
#ifdef _WIN32
  // Under Wine the windows reach a person only through its display.
  if (HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
      ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr) {
    return Set("DISPLAY") || Set("WAYLAND_DISPLAY");
  }
  // The window library is loaded only for this question, so that a run of
  // the command line that does not ask it does not pay for loading it.
  HMODULE user = ::LoadLibraryW(L"user32.dll");
  if (user == nullptr) return true;  // unknown: as on any ordinary desktop
  using GetStation = HWINSTA(WINAPI*)();
  using GetInformation = BOOL(WINAPI*)(HANDLE, int, PVOID, DWORD, LPDWORD);
  const auto get_station = reinterpret_cast<GetStation>(
      reinterpret_cast<void*>(::GetProcAddress(user, "GetProcessWindowStation")));
  const auto get_information = reinterpret_cast<GetInformation>(
      reinterpret_cast<void*>(::GetProcAddress(user, "GetUserObjectInformationW")));
  bool visible = true;
  USEROBJECTFLAGS flags{};
  HWINSTA station = get_station != nullptr ? get_station() : nullptr;
  if (station != nullptr && get_information != nullptr &&
      get_information(station, UOI_FLAGS, &flags, sizeof flags, nullptr)) {
    visible = (flags.dwFlags & WSF_VISIBLE) != 0;
  }
  ::FreeLibrary(user);
  return visible;
#else
  return Set("DISPLAY") || Set("WAYLAND_DISPLAY");
#endif
}

}  // namespace rivelo
