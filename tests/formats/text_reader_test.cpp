// The text reader's line without a copy must be exactly the line of the copying reader: the
// same text, the same last character, the same place to go on from, chunk boundaries included.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/text_reader.h"
#include "streams/file_helpers.h"

namespace {

using Lines = std::vector<std::pair<std::string, int>>;

constexpr size_t kMax = 1024;

Lines Copied(const std::string& text) {
  std::istringstream in(text);
  zx::TextReader reader(in);
  Lines lines;
  std::string line;
  for (int last; (last = reader.ReadLine(&line, kMax)) != kTextEnd;)
    lines.emplace_back(line, last);
  return lines;
}

Lines Viewed(const std::string& text) {
  std::istringstream in(text);
  zx::TextReader reader(in);
  Lines lines;
  std::string_view line;
  std::string storage;
  for (int last; (last = reader.ReadLine(&line, &storage, kMax)) != kTextEnd;)
    lines.emplace_back(std::string(line), last);
  return lines;
}

TEST(TextReader, ALineWithoutACopyIsTheCopiedLine) {
  std::string chunks;  // longer than one chunk of the reader, so lines straddle its end
  while (chunks.size() < (size_t{3} << 20))
    chunks += ":20000000" + std::string(64, 'A') + "E0\r\n";
  const std::string cases[] = {
      "",
      "\r",
      "\r\n\r\n",
      ":00000001FF",
      ":01\r\n:02\r\n",
      "\n\nABC\n",
      "AB C\tD\r\nE",
      "\xC3\xA9x\r\ny\x7F\r\n",
      std::string(kMax, 'A') + "\r\n" + std::string(kMax + 1, 'B') + "\r\nC\r\n",
      std::string(3000, 'Z') + "\n",
      chunks,
  };
  for (const std::string& text : cases) {
    const Lines copied = Copied(text);
    EXPECT_EQ(Viewed(text), copied) << text.substr(0, 40);
  }
  EXPECT_EQ(Copied("AB C\tD\r\nE"), (Lines{{"ABCD", '\r'}, {"E", 'E'}}));
}

}  // namespace
