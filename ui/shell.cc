/*
 * Normalises the line breaks in a message in a single pass.
 */
#include "ui/shell.h"

namespace rivelo {

std::string ToTerminalLines(const std::string& message) {
  std::string out;
  out.reserve(message.size());
  for (std::size_t i = 0; i < message.size(); ++i) {
    const char c = message[i];
    if (c == '\r' || c == '\n') {
      const char pair = c == '\r' ? '\n' : '\r';
      // Skips the other half of a pair, so "\n\n" still gives two breaks.
      if (i + 1 < message.size() && message[i + 1] == pair) ++i;
      out.push_back('\n');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace rivelo
