/*
 * Keeps the recent names in one vector, newest at index 0, without duplicates.
 */
#include "app/recent_list.h"

#include <utility>

namespace zx::app {

const std::string& RecentList::At(int i) const {
  // Static because the caller gets a reference that must outlive this call.
  static const std::string empty;
  return i >= 0 && i < Count() ? entries_[static_cast<size_t>(i)] : empty;
}

bool RecentList::MoveToTop(const std::string& name) {
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i] == name) {
      std::swap(entries_[0], entries_[i]);
      return true;
    }
  }
  return false;
}

void RecentList::Add(const std::string& name) {
  if (name.empty() || name.size() > kMaxName || MoveToTop(name)) return;
  // A full list briefly holds five names before the resize drops the last.
  entries_.insert(entries_.begin(), name);
  if (entries_.size() > static_cast<size_t>(kEntries)) entries_.resize(kEntries);
}

}  // namespace zx::app
