// What a user sees of one command, as a list of lines to hold two runs against each other:
// every log line with its level ("2 Programming complete.") and every message box
// ("? Device is not blank, do you still want to program ?"), in the order they came. The
// tables that try an option both ways run the command with the option off and with it on and
// expect the exact lines that differ.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "services/headless_shell.h"

namespace zx::test {

// The elapsed time the accounting prints ("00:00:01.25") depends on how long the command
// ran: it is shown as "<elapsed>".
inline bool IsElapsedTime(const std::string& text) {
  static const char kForm[] = "00:00:00.00";
  if (text.size() != sizeof kForm - 1) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
    if (kForm[i] == '0' ? !digit : text[i] != kForm[i]) return false;
  }
  return true;
}

inline std::vector<std::string> CommandTrace(const HeadlessShell& shell) {
  std::vector<std::string> lines;
  for (const ShellEvent& e : shell.events) {
    if (e.kind == ShellEvent::kLog) {
      lines.push_back(std::to_string(e.value) + " " +
                      (IsElapsedTime(e.text) ? std::string("<elapsed>") : e.text));
    } else if (e.kind == ShellEvent::kBox) {
      lines.push_back("? " + e.text);
    }
  }
  return lines;
}

// The lines in which two traces differ, in order: "- " and a line only the first has, "+ " and
// a line only the second has (a longest common subsequence keeps the rest).
inline std::vector<std::string> TraceDiff(const std::vector<std::string>& a,
                                          const std::vector<std::string>& b) {
  const size_t n = a.size(), m = b.size();
  std::vector<std::vector<int>> common(n + 1, std::vector<int>(m + 1, 0));
  for (size_t i = n; i-- > 0;) {
    for (size_t j = m; j-- > 0;) {
      common[i][j] =
          a[i] == b[j] ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
    }
  }
  std::vector<std::string> diff;
  size_t i = 0, j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && a[i] == b[j]) {
      ++i;
      ++j;
    } else if (i < n && (j == m || common[i + 1][j] >= common[i][j + 1])) {
      diff.push_back("- " + a[i++]);
    } else {
      diff.push_back("+ " + b[j++]);
    }
  }
  return diff;
}

// A trace's lines joined for a failure message.
inline std::string TraceText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines)
    text += "    " + line + "\n";
  return text;
}

// A case's name as a test's name: every character that is not a letter or a digit becomes '_'.
inline std::string TestNameOf(std::string name) {
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

// The two runs of an option table's case: each ends with its expected result, and their
// traces differ by exactly the case's lines.
template <class Run, class Case>
void ExpectOffAndOn(const Run& off, const Run& on, const Case& c) {
  EXPECT_EQ(off.result, c.resultOff) << TraceText(off.trace);
  EXPECT_EQ(on.result, c.resultOn) << TraceText(on.trace);
  EXPECT_EQ(TraceDiff(off.trace, on.trace), c.diff) << "off:\n"
                                                    << TraceText(off.trace) << "on:\n"
                                                    << TraceText(on.trace);
}

}  // namespace zx::test
