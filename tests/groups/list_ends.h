// The ends of a list a test reads (log lines, boxes, packets, notes) that may be shorter than
// the test expects: a missing item fails the comparison with a message that names what was
// expected, where .front(), .back() or begin() + n would run past the list.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace zx::test {

// What an end of an empty list of lines reads as.
inline const std::string kNoLine = "(no line)";

// The first and the last line, or kNoLine.
inline std::string FirstLine(const std::vector<std::string>& lines) {
  return lines.empty() ? kNoLine : lines.front();
}
inline std::string LastLine(const std::vector<std::string>& lines) {
  return lines.empty() ? kNoLine : lines.back();
}

// The first and the last n items, or all the list has when it is shorter.
template <class T>
std::vector<T> FirstOf(const std::vector<T>& items, size_t n) {
  return std::vector<T>(items.begin(),
                        items.begin() + static_cast<std::ptrdiff_t>(std::min(n, items.size())));
}
template <class T>
std::vector<T> LastOf(const std::vector<T>& items, size_t n) {
  return std::vector<T>(items.end() - static_cast<std::ptrdiff_t>(std::min(n, items.size())),
                        items.end());
}

}  // namespace zx::test
