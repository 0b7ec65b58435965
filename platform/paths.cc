#include "platform/paths.h"

namespace rivelo {

std::string FolderPart(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  std::string folder = path.substr(0, slash + 1);
  if (folder.size() >= 2 && folder[folder.size() - 2] != '/') folder.pop_back();
  return folder;
}

}  // namespace rivelo
