// What a front end offers besides its two windows: the busy cursor and the
// error message box.
#pragma once

#include <string>

namespace rivelo {

inline constexpr const char* kErrorCaption = "Fehler";

// The text of a message as plain lines: "\r\n" and "\n\r" pairs and single
// "\r" or "\n" all become "\n".
std::string ToTerminalLines(const std::string& message);

class Shell {
 public:
  virtual ~Shell() = default;
  virtual void SetBusyCursor(bool busy) = 0;
  // An error box with an OK button; returns when it was closed.  Line breaks
  // in `message` may be "\r\n" or "\n\r" pairs or single characters.
  virtual void ShowError(const std::string& caption, const std::string& message) = 0;
};

}  // namespace rivelo
