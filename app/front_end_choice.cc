/*
 * ChooseFrontEnd decides purely from its three arguments; ChooseFrontEndFromEnvironment gathers
 * them from the process and passes them on.
 */
#include "app/front_end_choice.h"

#include <cstdio>

#include "platform/environment.h"
#include "platform/terminal.h"

namespace rivelo {

FrontEndChoice ChooseFrontEnd(const std::optional<std::string>& rivelo_ui, bool display, bool typed_at_terminal) {
  FrontEndChoice choice;
  if (!rivelo_ui || rivelo_ui->empty()) {
    choice.kind = display && !typed_at_terminal ? FrontEndKind::kDesktop : FrontEndKind::kConsole;
  } else if (*rivelo_ui == "console") {
    choice.kind = FrontEndKind::kConsole;
  } else if (*rivelo_ui == "qt") {
    choice.kind = FrontEndKind::kDesktop;
  } else {
    // The match is exact, so "Qt" lands here too. The kind stays kConsole, so callers must test
    // the error first.
    choice.error = "rivelo: RIVELO_UI=" + *rivelo_ui + " names no front end; use RIVELO_UI=console or RIVELO_UI=qt";
  }
  return choice;
}

FrontEndChoice ChooseFrontEndFromEnvironment(bool command_line_mode) {
  const auto ui = EnvironmentValue("RIVELO_UI");
  const bool terminal = command_line_mode && (IsTerminal(stdin) || IsTerminal(stderr));
  // The desktop is asked about only when it decides: the question can cost a
  // library's loading.
  const bool unset = !ui || ui->empty();
  // A false display may mean "not asked": with RIVELO_UI set it is never read, and with a terminal
  // the console wins anyway.
  return ChooseFrontEnd(ui, unset && !terminal && DesktopSessionAvailable(), terminal);
}

}  // namespace rivelo
