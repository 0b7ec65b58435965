// The folder picker's settings and its talk with an open folder browser,
// apart from any toolkit: a view (ui/win32 over the shell's own browser,
// ui/qt over a folder tree of its own) runs the browser and forwards the
// browser's callbacks here.
//
// Settings (Title, StatusText, PathName, Options, EnableOk) may be changed at
// any time.  While the browser is open, changing StatusText, PathName or
// EnableOk is sent to it at once; otherwise the value is only stored and sent
// at the first callback of the next Execute, whatever its message, in this
// order: the selection (when PathName is not empty), the status text (when
// not empty), the OK button's state (always).  That happens before OnInit.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

namespace rivelo {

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

// The shell's browse flags (the system headers name them BIF_...; these
// names stay clear of their macros).
inline constexpr std::uint32_t kBifReturnOnlyFsDirs = 0x0001;
inline constexpr std::uint32_t kBifDontGoBelowDomain = 0x0002;
inline constexpr std::uint32_t kBifStatusText = 0x0004;
inline constexpr std::uint32_t kBifReturnFsAncestors = 0x0008;
inline constexpr std::uint32_t kBifBrowseForComputer = 0x1000;
inline constexpr std::uint32_t kBifBrowseForPrinter = 0x2000;

// The flags an Execute asks for: one per option, and the status line also
// when only StatusText is set.
std::uint32_t BrowseFlags(const PathOptions& options, const std::string& status_text);

// `Sender` is the view's own class (derived from this one), which the
// events are given.
template <typename Sender>
class PathDialogModel {
 public:
  using NotifyEvent = std::function<void(Sender& sender)>;

  virtual ~PathDialogModel() = default;

  std::string Title;
  PathOptions Options;
  NotifyEvent OnInit;
  NotifyEvent OnSelChanged;

  const std::string& StatusText() const { return status_text_; }
  void SetStatusText(const std::string& text) {
    status_text_ = text;
    if (BrowserOpen()) SendStatusText(text);
  }
  const std::string& PathName() const { return path_name_; }
  void SetPathName(const std::string& path) {
    path_name_ = path;
    if (BrowserOpen()) SendSelection(path);
  }
  bool EnableOk() const { return enable_ok_; }
  void SetEnableOk(bool enable) {
    enable_ok_ = enable;
    if (BrowserOpen()) SendEnableOk(enable);
  }

  std::uint32_t BrowseFlags() const { return rivelo::BrowseFlags(Options, status_text_); }

 protected:
  enum class Message { kInitialized, kSelChanged, kOther };

  // An Execute begins: the settings go out again at its first callback.
  void BeginExecute() { settings_sent_ = false; }
  // The view's browser called back.  `selected` is the file-system path of
  // the newly selected item for kSelChanged (empty when it has none).
  void BrowseCallback(Message message, const std::string& selected) {
    if (!settings_sent_) {
      settings_sent_ = true;
      if (!path_name_.empty()) SetPathName(path_name_);
      if (!status_text_.empty()) SetStatusText(status_text_);
      SetEnableOk(enable_ok_);
    }
    switch (message) {
      case Message::kInitialized:
        if (OnInit) OnInit(static_cast<Sender&>(*this));
        break;
      case Message::kSelChanged:
        if (OnSelChanged) {
          path_name_ = selected;
          OnSelChanged(static_cast<Sender&>(*this));
        }
        break;
      case Message::kOther:
        break;
    }
  }
  // Execute's result: the path of the chosen item, without telling the browser.
  void StorePathName(const std::string& path) { path_name_ = path; }

  // Whether a browser is open, and what reaches it while it is.
  virtual bool BrowserOpen() const = 0;
  virtual void SendStatusText(const std::string& text) = 0;
  virtual void SendSelection(const std::string& path) = 0;
  virtual void SendEnableOk(bool enable) = 0;

 private:
  std::string status_text_;
  std::string path_name_;
  bool enable_ok_ = false;
  bool settings_sent_ = false;
};

}  // namespace rivelo
