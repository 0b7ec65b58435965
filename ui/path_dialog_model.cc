#include "ui/path_dialog_model.h"

namespace rivelo {

std::uint32_t BrowseFlags(const PathOptions& options, const std::string& status_text) {
  std::uint32_t flags = 0;
  if (options.Has(PathOption::poBrowseForComputer)) flags |= kBifBrowseForComputer;
  if (options.Has(PathOption::poBrowseForPrinter)) flags |= kBifBrowseForPrinter;
  if (options.Has(PathOption::poDontGoBelowDomain)) flags |= kBifDontGoBelowDomain;
  if (options.Has(PathOption::poReturnFsAncestors)) flags |= kBifReturnFsAncestors;
  if (options.Has(PathOption::poReturnOnlyFsDirs)) flags |= kBifReturnOnlyFsDirs;
  if (options.Has(PathOption::poStatusText) || !status_text.empty()) flags |= kBifStatusText;
  return flags;
}

void PathDialogModel::SetStatusText(const std::string& text) {
  status_text_ = text;
  if (BrowserOpen()) SendStatusText(text);
}

void PathDialogModel::SetPathName(const std::string& path) {
  path_name_ = path;
  if (BrowserOpen()) SendSelection(path);
}

void PathDialogModel::SetEnableOk(bool enable) {
  enable_ok_ = enable;
  if (BrowserOpen()) SendEnableOk(enable);
}

void PathDialogModel::BrowseCallback(Message message, const std::string& selected) {
  if (!settings_sent_) {
    settings_sent_ = true;
    if (!path_name_.empty()) SetPathName(path_name_);
    if (!status_text_.empty()) SetStatusText(status_text_);
    SetEnableOk(enable_ok_);
  }
  switch (message) {
    case Message::kInitialized:
      if (OnInit) OnInit(*this);
      break;
    case Message::kSelChanged:
      if (OnSelChanged) {
        path_name_ = selected;
        OnSelChanged(*this);
      }
      break;
    case Message::kOther:
      break;
  }
}

}  // namespace rivelo
