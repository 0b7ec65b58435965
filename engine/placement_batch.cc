/*
 * Gathers finished entries until they are handed over together, and answers whether a path or
 * working name is among them. Add stores each entry's PathKey and sums its size; Holds searches
 * those keys, not the raw paths. Take resets list, keys and sum together, because all three must
 * describe the same entries.
 */
#include "engine/placement_batch.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <utility>

#include "platform/paths.h"

namespace rivelo {

// ".." is kept, not resolved: "a/../b" gives "/a/../b", which does not match "/b". A leading
// separator leaves no trace, so "/a" and "a" share the key "/a".
std::string PathKey(const std::string& path) {
  std::string key;
  key.reserve(path.size());
  std::size_t start = 0;
  for (;;) {
    std::size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    std::string_view part(path.data() + start, end - start);
    // Windows drops the dots and blanks that end a name: "v.log." is "v.log".
    if (kCaseInsensitiveNames && part != "." && part != "..") {
      while (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.remove_suffix(1);
    }
    if (!part.empty() && part != ".") {
      key += '/';
      for (const char c : part) {
        // Where the system ignores the case of names, so does the key.
        key += kCaseInsensitiveNames ? static_cast<char>(std::tolower(static_cast<unsigned char>(c))) : c;
      }
    }
    if (end == path.size()) return key;
    start = end + 1;
  }
}

bool PlacementBatch::Holds(const std::string& full_path) const {
  return std::find(keys_.begin(), keys_.end(), PathKey(full_path)) != keys_.end();
}

bool PlacementBatch::HoldsWorkingName(const std::string& working_name) const {
  return std::any_of(pending_.begin(), pending_.end(),
                     [&](const DeferredPlacement& p) { return p.working_name == working_name; });
}

void PlacementBatch::Add(DeferredPlacement placement) {
  // The path must be read before the move below, which may empty it.
  keys_.push_back(PathKey(placement.full_path));
  bytes_ += placement.size;
  pending_.push_back(std::move(placement));
}

std::vector<DeferredPlacement> PlacementBatch::Take() {
  keys_.clear();
  bytes_ = 0;
  return std::exchange(pending_, {});
}

}  // namespace rivelo
