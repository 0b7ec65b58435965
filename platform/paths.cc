#include "platform/paths.h"

namespace rivelo {
namespace {

// Where the folder part of a path ends: after its last separator or, on
// Windows, after a drive's ":".  npos when the path has no folder part.
std::size_t FolderEnd(const std::string& path) {
  for (std::size_t i = path.size(); i > 0; --i) {
    const char c = path[i - 1];
#ifdef _WIN32
    if (c == ':') return i;
#endif
    if (IsSeparator(c)) return i;
  }
  return std::string::npos;
}

}  // namespace

bool IsSeparator(char c) {
#ifdef _WIN32
  return c == '\\' || c == '/';
#else
  return c == '/';
#endif
}

std::string WithTrailingSeparator(std::string path) {
  if (!path.empty() && !IsSeparator(path.back())) path.push_back(kSeparator);
  return path;
}

std::pair<std::string, std::string> SplitFolderAndName(const std::string& path) {
  const std::size_t end = FolderEnd(path);
  if (end == std::string::npos) return {std::string(), path};
  return {path.substr(0, end), path.substr(end)};
}

std::string FolderPart(const std::string& path) {
  const std::size_t end = FolderEnd(path);
  if (end == std::string::npos) return std::string();
  std::string folder = path.substr(0, end);
  if (folder.size() >= 2 && IsSeparator(folder.back())) {
    const char before = folder[folder.size() - 2];
#ifdef _WIN32
    if (before == ':') return folder;
#endif
    if (!IsSeparator(before)) folder.pop_back();
  }
  return folder;
}

bool IsAbsolutePath(const std::string& path) {
  if (path.empty()) return false;
#ifdef _WIN32
  if (path.size() >= 3 && path[1] == ':' && IsSeparator(path[2])) return true;
#endif
  return IsSeparator(path[0]);
}

}  // namespace rivelo
