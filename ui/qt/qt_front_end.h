// The desktop front end (Qt Widgets).  This header names no Qt type, so the
// program entry can choose the front end at run time without seeing Qt.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/front_end.h"

namespace rivelo {

namespace qt {
class Windows;
}

class QtFrontEnd final : public FrontEnd {
 public:
  // Makes the application object, unless one is running already (tests).
  QtFrontEnd();
  ~QtFrontEnd() override;

  Shell& GetShell() override;
  void SetTitle(const std::string& title) override;
  void CreateMainWindow(UpdateForm& form, const std::vector<std::string>& args) override;
  void CreateResultWindow() override;
  void CreateProgressWindow() override;
  ProgressWindow& Progress() override;
  ResultWindow& Result() override;
  void RunMainWindow() override;

 private:
  std::unique_ptr<qt::Windows> windows_;
};

}  // namespace rivelo
