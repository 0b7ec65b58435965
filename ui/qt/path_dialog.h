// The folder picker (TPathDialog) over a folder browser of its own: the
// settings, their order and the events live in PathDialogModel (shared with
// the Windows front end, which runs the shell's own browser).
//
// The browser shows the title, the home folder and the mounted file systems
// as places, a folder tree over the whole file system (the preselected folder
// expanded and scrolled into view), a path field, a status line (shown when
// poStatusText is set or StatusText is not empty, framed so it is seen even
// empty), "OK" and "Abbrechen".  Every item is a file-system folder, so poReturnOnlyFsDirs and
// poReturnFsAncestors change nothing; poBrowseForComputer,
// poBrowseForPrinter and poDontGoBelowDomain have no meaning here and are
// stored without effect.  Their browse flags are still computed.
#pragma once

#include <QString>
#include <cstdint>
#include <string>

#include "ui/path_dialog_model.h"

class QDialog;
class QWidget;

namespace rivelo::qt {

using PathOption = rivelo::PathOption;
using PathOptions = rivelo::PathOptions;

// The browse flags an Execute asks for.
inline constexpr std::uint32_t BIF_RETURNONLYFSDIRS = kBifReturnOnlyFsDirs;
inline constexpr std::uint32_t BIF_DONTGOBELOWDOMAIN = kBifDontGoBelowDomain;
inline constexpr std::uint32_t BIF_STATUSTEXT = kBifStatusText;
inline constexpr std::uint32_t BIF_RETURNFSANCESTORS = kBifReturnFsAncestors;
inline constexpr std::uint32_t BIF_BROWSEFORCOMPUTER = kBifBrowseForComputer;
inline constexpr std::uint32_t BIF_BROWSEFORPRINTER = kBifBrowseForPrinter;

class FolderBrowser;

class PathDialog final : public PathDialogModel<PathDialog> {
 public:
  // The browser is modal to `owner` (may be null).
  explicit PathDialog(QWidget* owner);
  ~PathDialog() override;
  PathDialog(const PathDialog&) = delete;
  PathDialog& operator=(const PathDialog&) = delete;

  // Runs the browser modally.  True when the user chose a folder (PathName
  // then holds its path); false when the user cancelled (PathName unchanged).
  bool Execute();

  // The open browser's window, for tests; null while no Execute runs.
  QDialog* BrowserWindow() const;

 private:
  friend class FolderBrowser;
  void BrowseCallback(FolderBrowser& browser, Message message, const std::string& path);
  bool BrowserOpen() const override { return browser_ != nullptr; }
  void SendStatusText(const std::string& text) override;
  void SendSelection(const std::string& path) override;
  void SendEnableOk(bool enable) override;

  QWidget* owner_;
  FolderBrowser* browser_ = nullptr;
};

}  // namespace rivelo::qt
