// The keys of the messages stored so far, for the check for duplicates of a large import.
#include "import/import_pipeline.h"

#include <algorithm>
#include <iterator>

namespace talvo::import {

// Conference and number each shifted to unsigned, so that the keys sort as the pairs do.
std::uint64_t MessageKeys::Key(int conference, std::int32_t number) {
  const auto high =
      static_cast<std::uint64_t>(static_cast<std::uint32_t>(conference + 0x80000000LL));
  const auto low = static_cast<std::uint64_t>(static_cast<std::uint32_t>(number) ^ 0x80000000U);
  return high << 32 | low;
}

bool MessageKeys::Contains(int conference, std::int32_t number) const {
  const std::uint64_t key = Key(conference, number);
  if (!sorted_.empty() && key > sorted_.back()) {
    return !late_.empty() && std::binary_search(late_.begin(), late_.end(), key);
  }
  return std::binary_search(sorted_.begin(), sorted_.end(), key) ||
         std::binary_search(late_.begin(), late_.end(), key);
}

void MessageKeys::Add(int conference, std::int32_t number) {
  const std::uint64_t key = Key(conference, number);
  if (late_.empty() && (sorted_.empty() || key > sorted_.back())) {
    sorted_.push_back(key);
    return;
  }
  late_.insert(std::upper_bound(late_.begin(), late_.end(), key), key);
  if (late_.size() > std::max<std::size_t>(1024, sorted_.size() / 8)) Merge();
}

void MessageKeys::Merge() {
  const auto middle = static_cast<std::ptrdiff_t>(sorted_.size());
  sorted_.insert(sorted_.end(), late_.begin(), late_.end());
  std::inplace_merge(sorted_.begin(), sorted_.begin() + middle, sorted_.end());
  late_.clear();
}

}  // namespace talvo::import
