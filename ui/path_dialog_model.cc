/*
 * Builds the browser's flag word by OR-ing one bit per chosen option, so no options and no status
 * text give 0, while poReturnOnlyFsDirs with a non-empty text gives 0x0001 | 0x0004 = 0x0005.
 */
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

}  // namespace rivelo
