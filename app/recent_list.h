// The recent lists of the File and Project menus: four names each, the newest first.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zx::app {

class RecentList {
 public:
  static constexpr int kEntries = 4;
  // The longest name an entry holds: the longest path the system opens (4096 bytes with the
  // terminating NUL).
  static constexpr size_t kMaxName = 4095;

  int Count() const { return static_cast<int>(entries_.size()); }
  // Entry i (0 the newest); empty outside the list.
  const std::string& At(int i) const;
  const std::vector<std::string>& Entries() const { return entries_; }

  // When an entry equals the name exactly (paths are case-sensitive), exchanges it with the
  // top entry and answers true; otherwise changes nothing and answers false. With entries
  // A B C D, choosing C gives C B A D.
  bool MoveToTop(const std::string& name);
  // Puts the name at the top: an entry already holding it moves there as MoveToTop does;
  // otherwise the others shift down and the oldest of a full list drops out. An empty name,
  // or one longer than kMaxName (no file has it, and it could not be stored), is not added.
  void Add(const std::string& name);
  void Clear() { entries_.clear(); }

 private:
  std::vector<std::string> entries_;
};

}  // namespace zx::app
