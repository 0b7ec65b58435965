/*
 * Works on the text of names alone, without asking the file system. LeadsOutsideTarget has to
 * refuse a name before its MakeFullPath result is used, since ".." parts are joined in like any
 * other; IsWorkingFilePath then judges the joined path.
 */
#include "engine/entry_paths.h"

#include <algorithm>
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
    // Only a whole part counts: "a\..\b" is refused, "a..b" passes.
    if (part == "..") return true;
    if (part.size() >= 2 && std::isalpha(static_cast<unsigned char>(part[0])) && part[1] == ':') return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

bool HasControlCharacter(std::string_view file_name) {
  // Without the cast, a signed char would make UTF-8 bytes from 0x80 up negative, and so below
  // 0x20.
  return std::any_of(file_name.begin(), file_name.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

std::string MakeFullPath(const std::string& target_dir, const std::string& file_name) {
  std::string path = target_dir;
  path.reserve(target_dir.size() + file_name.size());
  std::size_t start = 0;
  for (;;) {
    std::size_t end = start;
    while (end < file_name.size() && file_name[end] != '\\' && file_name[end] != '/') ++end;
    std::string_view part(file_name.data() + start, end - start);
    // Windows drops the dots and blanks that end a name: "Riv0001.TMP." is
    // "Riv0001.TMP" there.
    if (kCaseInsensitiveNames && part != "..") {
      while (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.remove_suffix(1);
    }
    if (!part.empty() && part != ".") {
      // The first part gets no separator, so target_dir must end with its own: "T/" and "a\\b"
      // give "T/a/b" where the separator is "/".
      if (path.size() > target_dir.size()) path.push_back(kSeparator);
      path.append(part);
    }
    if (end == file_name.size()) return path;
    start = end + 1;
  }
}

bool IsWorkingFilePath(const std::string& path) {
  // A plain name inside a folder with a working name does not match.
  return HasTempNameForm(SplitFolderAndName(path).second, kWorkingNamePrefix);
}

}  // namespace rivelo
