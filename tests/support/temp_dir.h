// A fresh folder for scratch work (under $TMPDIR or /tmp; the user's
// temporary folder on Windows), removed with everything in it when the object
// goes away.  Its path ends in the separator.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace rivelo::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // The path of `name` (written with "/") inside the folder, in the system's
  // own spelling.
  std::string operator/(const std::string& name) const;

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool PathExists(const std::string& path);

// Every file below `root`, by relative path written with "/", with its content: compare two of
// these to compare folders byte for byte.
std::map<std::string, std::string> SnapshotTree(const std::string& root);

}  // namespace rivelo::testing
