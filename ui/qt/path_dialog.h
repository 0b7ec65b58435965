// The folder picker (TPathDialog): a component that lets the user choose a
// folder in a modal folder browser and hands back its file-system path.
//
// Settings (Title, StatusText, PathName, Options, EnableOk) may be changed at
// any time.  While the browser is open, changing StatusText, PathName or
// EnableOk is sent to it at once; otherwise the value is only stored and sent
// at the first callback of the next Execute, in this order: the selection
// (when PathName is not empty), the status text (when not empty), the OK
// button's state (always).  That happens before OnInit is called.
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
#include <functional>
#include <initializer_list>
#include <string>

class QDialog;
class QWidget;

namespace rivelo::qt {

enum class PathOption {
  poBrowseForComputer,
  poBrowseForPrinter,
  poDontGoBelowDomain,
  poReturnFsAncestors,
  poReturnOnlyFsDirs,
  poStatusText,
};

// A set of PathOption.
class PathOptions {
 public:
  PathOptions() = default;
  PathOptions(std::initializer_list<PathOption> options) {
    for (auto o : options) Include(o);
  }
  bool Has(PathOption o) const { return (bits_ & Bit(o)) != 0; }
  void Include(PathOption o) { bits_ |= Bit(o); }
  void Exclude(PathOption o) { bits_ &= ~Bit(o); }

 private:
  static unsigned Bit(PathOption o) { return 1u << static_cast<unsigned>(o); }
  unsigned bits_ = 0;
};

// The browse flags an Execute asks for.
inline constexpr std::uint32_t BIF_RETURNONLYFSDIRS = 0x0001;
inline constexpr std::uint32_t BIF_DONTGOBELOWDOMAIN = 0x0002;
inline constexpr std::uint32_t BIF_STATUSTEXT = 0x0004;
inline constexpr std::uint32_t BIF_RETURNFSANCESTORS = 0x0008;
inline constexpr std::uint32_t BIF_BROWSEFORCOMPUTER = 0x1000;
inline constexpr std::uint32_t BIF_BROWSEFORPRINTER = 0x2000;

class FolderBrowser;

class PathDialog {
 public:
  using NotifyEvent = std::function<void(PathDialog& sender)>;

  // The browser is modal to `owner` (may be null).
  explicit PathDialog(QWidget* owner);
  ~PathDialog();
  PathDialog(const PathDialog&) = delete;
  PathDialog& operator=(const PathDialog&) = delete;

  std::string Title;
  PathOptions Options;
  NotifyEvent OnInit;
  NotifyEvent OnSelChanged;

  const std::string& StatusText() const { return status_text_; }
  void SetStatusText(const std::string& text);
  const std::string& PathName() const { return path_name_; }
  void SetPathName(const std::string& path);
  bool EnableOk() const { return enable_ok_; }
  void SetEnableOk(bool enable);

  // The flags built from Options (and a non-empty StatusText).
  std::uint32_t BrowseFlags() const;

  // Runs the browser modally.  True when the user chose a folder (PathName
  // then holds its path); false when the user cancelled (PathName unchanged).
  bool Execute();

  // The open browser's window, for tests; null while no Execute runs.
  QDialog* BrowserWindow() const;

 private:
  friend class FolderBrowser;
  enum class Message { kInitialized, kSelChanged };
  void BrowseCallback(FolderBrowser& browser, Message message, const std::string& path);

  QWidget* owner_;
  std::string status_text_;
  std::string path_name_;
  bool enable_ok_ = false;
  FolderBrowser* browser_ = nullptr;
  bool settings_sent_ = false;
};

}  // namespace rivelo::qt
