// The window front end on Windows (the system's own windows and dialogs).
// This header names no system type, so the program entry can choose the
// front end at run time without seeing <windows.h>.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/front_end.h"

namespace rivelo {

namespace win32 {
class Windows;
}

class Win32FrontEnd final : public FrontEnd {
 public:
  Win32FrontEnd();
  ~Win32FrontEnd() override;

  Shell& GetShell() override;
  void SetTitle(const std::string& title) override;
  void CreateMainWindow(UpdateForm& form, const std::vector<std::string>& args) override;
  void CreateResultWindow() override;
  void CreateProgressWindow() override;
  ProgressWindow& Progress() override;
  ResultWindow& Result() override;
  void RunMainWindow() override;

 private:
  std::unique_ptr<win32::Windows> windows_;
};

}  // namespace rivelo
