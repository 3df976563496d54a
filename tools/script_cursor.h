// Reading the tokens of one source line: the cursor, numbers and names, and the line error
// that ends the line's processing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tools/script_lexer.h"
#include "tools/script_model.h"

namespace zx::tools {

// The supply channels by name: converter channels 0 to 3.
inline constexpr const char* kChannelNames[] = {"VCC", "VHH1A", "VHH1B", "VHH2"};

// What is wrong with the line being read; caught where the line is processed and reported
// with its line number.
struct LineError {
  std::string message;
  bool quiet = false;  // follows from an error reported before: not reported again
};
[[noreturn]] void FailLine(std::string message);
// A name that is not declared where one belongs: an error, quiet when the name stands on a
// line whose bad token was reported (that line may have declared it).
[[noreturn]] void FailUnknown(const GroupScript& group, const std::string& name,
                              std::string message);

// How a token reads in a message: 'name', '12', "text".
std::string Describe(const Token& token);

class Cursor {
 public:
  explicit Cursor(const SourceLine& line) : line_(line) {}

  int Line() const { return line_.line; }
  bool AtEnd() const { return pos_ >= line_.tokens.size(); }
  // The next token; at the end of the line a LineError "expected <what>".
  const Token& Peek(std::string_view what) const;
  const Token& Next(std::string_view what);
  bool PeekPunct(std::string_view punct) const;
  bool PeekKeyword(std::string_view keyword) const;
  bool Accept(std::string_view punct);
  bool AcceptKeyword(std::string_view keyword);
  void Expect(std::string_view punct);
  void ExpectEnd() const;
  std::string Ident(std::string_view what);
  std::string String(std::string_view what);

  // An integer, a named constant or either with a leading '-', in min..max.
  int64_t Integer(const GroupScript& group, std::string_view what, int64_t min, int64_t max);

 private:
  const SourceLine& line_;
  size_t pos_ = 0;
};

// The value of an integer token or a named constant; a LineError for anything else.
int64_t TokenInteger(const GroupScript& group, const Token& token, std::string_view what);
// A LineError unless min <= value <= max.
void CheckRange(int64_t value, std::string_view what, int64_t min, int64_t max);

}  // namespace zx::tools
