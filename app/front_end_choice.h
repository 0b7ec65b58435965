// Which front end serves this run, by where the person is: RIVELO_UI=console
// or RIVELO_UI=qt decides when set; otherwise a command-line run with a
// terminal on standard input or standard error gets the console (a command
// typed in a desktop terminal must never wait on a window); otherwise the
// desktop one when a display is there, the console one when not.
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
// counts as unset); `display` whether DISPLAY or WAYLAND_DISPLAY is set;
// `typed_at_terminal` whether this is a command-line run (two or more
// arguments) with a terminal on standard input or standard error.
FrontEndChoice ChooseFrontEnd(const std::optional<std::string>& rivelo_ui, bool display,
                              bool typed_at_terminal = false);

// The choice for this process, from its environment and its terminal.
FrontEndChoice ChooseFrontEndFromEnvironment(bool command_line_mode);

}  // namespace rivelo
