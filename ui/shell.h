// What a front end offers besides its two windows: the busy cursor, the error
// message box and a closing summary.
#pragma once

#include <string>

namespace rivelo {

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
  // The same box for a refusal that only says there is nothing to do (a
  // series with nothing newer); a front end asked to be quiet may leave it
  // out.
  virtual void ShowNothingToDo(const std::string& caption, const std::string& message) { ShowError(caption, message); }
  // A one-line account of an update file just finished (what was done, how
  // long it took, where its log is).  Front ends that follow the work on a
  // screen may show it; the others ignore it.
  virtual void ShowSummary(const std::string& /*line*/) {}
  // One line said just before the program ends without a window or a log
  // (a damaged update file).  Front ends without a place for it ignore it.
  virtual void ReportFatal(const std::string& line) { (void)line; }
};

}  // namespace rivelo
