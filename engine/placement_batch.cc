#include "engine/placement_batch.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace rivelo {

std::string PathKey(const std::string& path) {
  std::string key;
  key.reserve(path.size());
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    const std::size_t end = slash == std::string::npos ? path.size() : slash;
    const std::string_view part(path.data() + start, end - start);
    if (!part.empty() && part != ".") {
      key += '/';
      key += part;
    }
    if (slash == std::string::npos) return key;
    start = slash + 1;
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
