/*
 * Joins the caller's program name, the build's version and the format label into two newline-ended
 * lines.
 */
#include "engine/version.h"

#include "engine/update_file_header.h"

namespace rivelo {

// The view owns nothing, so RIVELO_VERSION must outlive it.
std::string_view ProgramVersion() { return RIVELO_VERSION; }

std::string VersionText(std::string_view program) {
  std::string text(program);
  text += ' ';
  text += ProgramVersion();
  text += "\nreads update files of the format \"";
  text += kIdLabel;
  text += "\"\n";
  return text;
}

}  // namespace rivelo
