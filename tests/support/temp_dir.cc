/*
 * Gives tests a scratch folder and whole-file helpers; a file that cannot be opened raises
 * std::runtime_error, while the destructor's cleanup passes errors to ec and goes on without
 * throwing.
 */
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/output_file.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace rivelo::testing {

TempDir::TempDir() : path_(WithTrailingSeparator(MakeScratchFolder("rivelo-test"))) {}

std::string TempDir::operator/(const std::string& name) const {
  std::string path = path_ + name;
  // Converts only the appended name; the folder's own path stays as it is.
  std::replace(path.begin() + static_cast<std::ptrdiff_t>(path_.size()), path.end(), '/', kSeparator);
  return path;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Read-only files and folders must not keep the tree alive.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // Runs before increment enters a folder, so one without owner rights can still be listed.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  // An empty file sets failbit on s here, yet str() still gives the empty string.
  s << in.rdbuf();
  return s.str();
}

bool PathExists(const std::string& path) {
  std::error_code ec;
  // Does not follow links, so a dangling one counts as existing.
  return fs::exists(fs::symlink_status(path, ec));
}

std::map<std::string, std::string> SnapshotTree(const std::string& root) {
  std::map<std::string, std::string> tree;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(e.path(), root).generic_string();
    if (e.is_directory()) {
      // The slash keeps a folder apart from a file of that name, and even an empty folder gets an
      // entry: "a/" against "a".
      tree[rel + "/"] = "<dir>";
    } else {
      tree[rel] = ReadFile(e.path().string());
    }
  }
  return tree;
}

}  // namespace rivelo::testing
