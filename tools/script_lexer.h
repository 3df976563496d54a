// The device-script text: tokens, one line at a time, and the error list every stage of the
// assembler reports into ("file:line: message").
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zx::tools {

// Errors of one assembly, each "file:line: message" (or "file: message" for line 0).
class Diagnostics {
 public:
  // Errors kept; a further error is counted and announced once.
  static constexpr size_t kMaxErrors = 50;

  // Reports an error, unless the line was silenced.
  void Error(const std::string& file, int line, const std::string& message);
  // Takes no further errors for the line: its one error was reported, and what follows from
  // it (the line read without its bad token) would only repeat it.
  void Silence(const std::string& file, int line);
  bool Silenced(const std::string& file, int line) const;
  bool HasErrors() const { return count_ > 0; }
  size_t Count() const { return count_; }
  const std::vector<std::string>& Messages() const { return messages_; }
  // Every message, one per line.
  std::string Text() const;

 private:
  std::vector<std::string> messages_;
  size_t count_ = 0;
  std::set<std::pair<std::string, int>> silenced_;
};

enum class TokenKind : uint8_t {
  kIdent,   // a name: letters, digits and '_', not starting with a digit
  kNumber,  // an integer (decimal, 0x hex, 0b binary) or a quantity such as 12.75V or 100us
  kString,  // "text" with the escapes \" \\ \n \t \xNN
  kPunct,   // { } ( ) , = : - + and the comparisons == != < <= > >= & | %
  kError,   // text the lexer could not read (reported once; the rest of the line is read on)
};

struct Token {
  TokenKind kind = TokenKind::kIdent;
  std::string text;  // the name, the string's contents, the punctuation or the number as written
  // Numbers: the digits as an integer (a quantity's fraction digits included: 12.75 is 1275
  // with two fraction digits), and the unit written right after them ("V", "us", ...).
  uint64_t value = 0;
  int fractionDigits = 0;
  std::string unit;
  bool operator==(const Token&) const = default;

  bool Is(TokenKind k, std::string_view t) const { return kind == k && text == t; }
  bool IsPunct(std::string_view t) const { return Is(TokenKind::kPunct, t); }
  // An identifier equal to the keyword without regard to case.
  bool IsKeyword(std::string_view keyword) const;
  // A plain integer (no fraction, no unit).
  bool IsInteger() const {
    return kind == TokenKind::kNumber && fractionDigits == 0 && unit.empty();
  }
};

// One logical line of the source: its tokens (comments dropped) and its line number.
struct SourceLine {
  int line = 0;
  std::vector<Token> tokens;
  bool failed = false;  // a token could not be read; its error is the line's only one
};

// Splits a source text into lines of tokens. Comments run from ';' to the end of the line.
// Empty lines are dropped. A bad token (a bad character, an unterminated string, a malformed
// number) is reported once with its line, stands in the line as a kError token, and the rest
// of the line is read on, so the line keeps its shape (a block it opens is still a block);
// the line is marked failed and silenced in the diagnostics.
std::vector<SourceLine> Tokenize(const std::string& file, std::string_view text,
                                 Diagnostics& diagnostics);

// ASCII upper-case copy.
std::string Upper(std::string_view text);

}  // namespace zx::tools
