#include "engine/entry_paths.h"

#include <cctype>
#include <string_view>

#include "platform/file_system.h"
#include "platform/paths.h"

namespace rivelo {

bool LeadsOutsideTarget(const std::string& file_name) {
  if (file_name.find('\0') != std::string::npos) return true;
  if (!file_name.empty() && (file_name[0] == '\\' || file_name[0] == '/')) return true;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = file_name.find_first_of("\\/", start);
    const std::string_view part =
        std::string_view(file_name).substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part == "..") return true;
    if (part.size() >= 2 && std::isalpha(static_cast<unsigned char>(part[0])) && part[1] == ':') return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

std::string MakeFullPath(const std::string& target_dir, const std::string& file_name) {
  std::string path = target_dir;
  path.reserve(target_dir.size() + file_name.size());
  for (const char c : file_name) path.push_back(c == '\\' || c == '/' ? kSeparator : c);
  return path;
}

bool IsWorkingFilePath(const std::string& path) {
  return HasTempNameForm(SplitFolderAndName(path).second, kWorkingNamePrefix);
}

}  // namespace rivelo
