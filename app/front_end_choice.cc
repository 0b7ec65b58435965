#include "app/front_end_choice.h"

#include "platform/environment.h"

namespace rivelo {

FrontEndChoice ChooseFrontEnd(const std::optional<std::string>& rivelo_ui, bool display) {
  FrontEndChoice choice;
  if (!rivelo_ui || rivelo_ui->empty()) {
    choice.kind = display ? FrontEndKind::kDesktop : FrontEndKind::kConsole;
  } else if (*rivelo_ui == "console") {
    choice.kind = FrontEndKind::kConsole;
  } else if (*rivelo_ui == "qt") {
    choice.kind = FrontEndKind::kDesktop;
  } else {
    choice.error = "rivelo: RIVELO_UI=" + *rivelo_ui + " names no front end; use RIVELO_UI=console or RIVELO_UI=qt";
  }
  return choice;
}

FrontEndChoice ChooseFrontEndFromEnvironment() {
  const auto ui = EnvironmentValue("RIVELO_UI");
  // Asked only when it decides: the question can cost a library's loading.
  return ChooseFrontEnd(ui, (!ui || ui->empty()) && DesktopSessionAvailable());
}

}  // namespace rivelo
