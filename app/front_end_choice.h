// Which front end serves this run: the desktop one when a display is there,
// the console one otherwise; RIVELO_UI=console or RIVELO_UI=qt forces one.
#pragma once

#include <optional>
#include <string>

namespace rivelo {

enum class FrontEndKind { kConsole, kDesktop };

struct FrontEndChoice {
  FrontEndKind kind = FrontEndKind::kConsole;
  // Not empty when RIVELO_UI holds a value that names no front end.
  std::string error;
};

// `rivelo_ui` is the value of RIVELO_UI (nothing when unset; an empty value
// counts as unset); `display` whether DISPLAY or WAYLAND_DISPLAY is set.
FrontEndChoice ChooseFrontEnd(const std::optional<std::string>& rivelo_ui, bool display);

// The choice for this process, from its environment.
FrontEndChoice ChooseFrontEndFromEnvironment();

}  // namespace rivelo
