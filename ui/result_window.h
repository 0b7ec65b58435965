// The result window: it holds the update log and presents it.  It has no
// logic of its own; the update run and the command-line series fill it, set
// its caption and show it.
#pragma once

#include <string>

#include "engine/update_log.h"
#include "platform/messages.h"

namespace rivelo {


class ResultWindow {
 public:
  virtual ~ResultWindow() = default;

  UpdateLog& Log() { return log_; }
  const UpdateLog& Log() const { return log_; }

  void SetCaption(const std::string& caption) { caption_ = caption; }
  const std::string& Caption() const { return caption_; }

  // Shows the log and returns when the user has closed the window (a console
  // view writes it out and returns at once).
  virtual void ShowModal() = 0;
  virtual void Hide() {}

 private:
  UpdateLog log_;
  std::string caption_ = std::string(msg::kResultCaption);
};

}  // namespace rivelo
