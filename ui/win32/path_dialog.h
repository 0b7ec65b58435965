// The folder picker (TPathDialog) over the shell's own folder browser,
// SHBrowseForFolderA: the settings and their order live in PathDialogModel;
// this class runs the browser and carries its callback messages both ways.
#pragma once

#include <exception>
#include <string>

#include "ui/path_dialog_model.h"
#include "ui/win32/windows_ui.h"

namespace rivelo::win32 {

class PathDialog final : public PathDialogModel<PathDialog> {
 public:
  // The browser is modal to `owner` (may be null).
  explicit PathDialog(HWND owner = nullptr) : owner_(owner) {}
  void SetOwner(HWND owner) { owner_ = owner; }

  // Runs the browser modally.  True when the user chose an item (PathName
  // then holds its file-system path, empty when it has none); false when the
  // user cancelled (PathName unchanged).  An error raised by OnInit or
  // OnSelChanged passes on from here once the browser is closed.
  bool Execute();

  // The open browser's window; null while no Execute runs.
  HWND BrowserWindow() const { return browser_; }

 private:
  static int CALLBACK BrowseCallbackProc(HWND window, UINT message, LPARAM param, LPARAM data);

  bool BrowserOpen() const override { return browser_ != nullptr; }
  void SendStatusText(const std::string& text) override;
  void SendSelection(const std::string& path) override;
  void SendEnableOk(bool enable) override;

  HWND owner_;
  HWND browser_ = nullptr;
  bool initialized_ = false;
  std::exception_ptr failure_;
};

}  // namespace rivelo::win32
