#include "ui/win32/path_dialog.h"

#include <array>

namespace rivelo::win32 {

static_assert(kBifReturnOnlyFsDirs == BIF_RETURNONLYFSDIRS && kBifDontGoBelowDomain == BIF_DONTGOBELOWDOMAIN &&
              kBifStatusText == BIF_STATUSTEXT && kBifReturnFsAncestors == BIF_RETURNFSANCESTORS &&
              kBifBrowseForComputer == BIF_BROWSEFORCOMPUTER && kBifBrowseForPrinter == BIF_BROWSEFORPRINTER);
static_assert(BFFM_SETSTATUSTEXTA == 0x464 && BFFM_ENABLEOK == 0x465 && BFFM_SETSELECTIONA == 0x466);

namespace {

// The file-system path of a shell item; empty when it has none (a computer,
// a printer).
std::string PathOfItem(LPCITEMIDLIST item) {
  std::array<char, MAX_PATH> path{};
  if (item == nullptr || !::SHGetPathFromIDListA(item, path.data())) return std::string();
  return std::string(path.data());
}

}  // namespace

bool PathDialog::Execute() {
  BROWSEINFOA info{};
  info.hwndOwner = owner_;
  info.pidlRoot = nullptr;         // the shell's own root
  info.pszDisplayName = nullptr;   // the chosen item's display name is not wanted
  info.lpszTitle = Title.c_str();
  info.ulFlags = BrowseFlags();
  info.lpfn = &PathDialog::BrowseCallbackProc;
  info.lParam = reinterpret_cast<LPARAM>(this);
  BeginExecute();
  failure_ = nullptr;
  initialized_ = false;
  LPITEMIDLIST item = ::SHBrowseForFolderA(&info);
  browser_ = nullptr;
  if (item != nullptr) {
    StorePathName(PathOfItem(item));
    ::CoTaskMemFree(item);  // the shell's task allocator made it
  }
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  return item != nullptr;
}

int CALLBACK PathDialog::BrowseCallbackProc(HWND window, UINT message, LPARAM param, LPARAM data) {
  auto* self = reinterpret_cast<PathDialog*>(data);
  // The browser is ready once it says so.  Wine reports the selection of its
  // first item while it still fills the tree, before BFFM_INITIALIZED; a
  // selection sent back then is lost.  (Windows says BFFM_INITIALIZED first.)
  if (message == BFFM_INITIALIZED) self->initialized_ = true;
  if (!self->initialized_) return 0;
  self->browser_ = window;
  // Nothing may leave through the shell's code: an event's error is kept
  // and raised by Execute.
  if (self->failure_) return 0;
  try {
    switch (message) {
      case BFFM_INITIALIZED:
        self->BrowseCallback(Message::kInitialized, std::string());
        break;
      case BFFM_SELCHANGED:
        self->BrowseCallback(Message::kSelChanged,
                             self->OnSelChanged ? PathOfItem(reinterpret_cast<LPCITEMIDLIST>(param)) : std::string());
        break;
      default:
        self->BrowseCallback(Message::kOther, std::string());
        break;
    }
  } catch (...) {
    self->failure_ = std::current_exception();
  }
  return 0;
}

void PathDialog::SendStatusText(const std::string& text) {
  ::SendMessageA(browser_, BFFM_SETSTATUSTEXTA, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void PathDialog::SendSelection(const std::string& path) {
  ::SendMessageA(browser_, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(path.c_str()));
}

void PathDialog::SendEnableOk(bool enable) {
  ::SendMessageA(browser_, BFFM_ENABLEOK, 0, enable ? 1 : 0);
}

}  // namespace rivelo::win32
