// What a front end offers besides its two windows: the busy cursor and the
// error message box.
#pragma once

#include <string>

namespace rivelo {

inline constexpr const char* kErrorCaption = "Fehler";

class Shell {
 public:
  virtual ~Shell() = default;
  virtual void SetBusyCursor(bool busy) = 0;
  // An error box with an OK button; returns when it was closed.  Line breaks
  // in `message` may be "\r\n" or "\n\r" pairs or single characters.
  virtual void ShowError(const std::string& caption, const std::string& message) = 0;
  // One line said just before the program ends without a window or a log
  // (a damaged update file).  Front ends without a place for it ignore it.
  virtual void ReportFatal(const std::string& line) { (void)line; }
};

}  // namespace rivelo
