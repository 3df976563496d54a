// Parts of a list (a vector, a string) that a test expects to be there: the last entry, the
// first, the i-th, a run of entries. A list too short for the part fails the test with a message
// and gives what it has (an empty value for an entry), so the comparison that follows fails
// naming the entry it expected and the test goes on, where `.back()` of an empty list, `[i]`
// past the end or `begin() + n` past it would end the whole test program.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>

namespace zx::test {

template <typename List>
typename List::value_type At(const List& list, size_t i) {
  if (i >= list.size()) {
    ADD_FAILURE() << "the list holds " << list.size() << " entries, not an entry " << i;
    return typename List::value_type{};
  }
  return list[i];
}

template <typename List>
typename List::value_type First(const List& list) {
  return At(list, 0);
}

template <typename List>
typename List::value_type Last(const List& list) {
  if (list.empty()) {
    ADD_FAILURE() << "the list is empty: it has no last entry";
    return typename List::value_type{};
  }
  return list.back();
}

// The entries [from, to), as many of them as the list holds.
template <typename List>
List Slice(const List& list, size_t from, size_t to) {
  if (to > list.size() || from > to)
    ADD_FAILURE() << "the list holds " << list.size() << " entries, not the entries " << from
                  << " to " << to;
  const size_t end = to < list.size() ? to : list.size();
  const size_t begin = from < end ? from : end;
  return List(list.begin() + static_cast<std::ptrdiff_t>(begin),
              list.begin() + static_cast<std::ptrdiff_t>(end));
}

// The first n entries.
template <typename List>
List Head(const List& list, size_t n) {
  return Slice(list, 0, n);
}

// The last n entries.
template <typename List>
List Tail(const List& list, size_t n) {
  return Slice(list, list.size() >= n ? list.size() - n : 0, list.size() >= n ? list.size() : n);
}

}  // namespace zx::test
