/*
 * Walks the tokens of one source line from left to right and turns a mismatch into a thrown
 * LineError. Peeking leaves the position alone, accepting moves it on a match, and demanding
 * throws when the wanted token is missing. Numbers go through TokenInteger, which also resolves
 * named constants, and then through CheckRange. Nothing is reported here: whoever catches the
 * error adds the line number.
 */
#include "tools/script_cursor.h"

namespace zx::tools {

void FailLine(std::string message) {
  throw LineError{std::move(message)};
}

void FailUnknown(const GroupScript& group, const std::string& name, std::string message) {
  // A name in doubtfulNames stood on a line the lexer could not read, so the error is marked quiet
  // and the catcher drops it.
  throw LineError{std::move(message), group.doubtfulNames.count(name) > 0};
}

std::string Describe(const Token& token) {
  switch (token.kind) {
    case TokenKind::kString:
      return "\"" + token.text + "\"";
    default:
      return "'" + token.text + "'";
  }
}

const Token& Cursor::Peek(std::string_view what) const {
  if (AtEnd()) FailLine("expected " + std::string(what) + " at the end of the line");
  return line_.tokens[pos_];
}

const Token& Cursor::Next(std::string_view what) {
  // The reference points into the line's own token list, so it stays valid after the position
  // moves on.
  const Token& token = Peek(what);
  ++pos_;
  return token;
}

bool Cursor::PeekPunct(std::string_view punct) const {
  return !AtEnd() && line_.tokens[pos_].IsPunct(punct);
}

bool Cursor::PeekKeyword(std::string_view keyword) const {
  return !AtEnd() && line_.tokens[pos_].IsKeyword(keyword);
}

bool Cursor::Accept(std::string_view punct) {
  if (!PeekPunct(punct)) return false;
  ++pos_;
  return true;
}

bool Cursor::AcceptKeyword(std::string_view keyword) {
  if (!PeekKeyword(keyword)) return false;
  ++pos_;
  return true;
}

void Cursor::Expect(std::string_view punct) {
  const Token& token = Peek("'" + std::string(punct) + "'");
  if (!token.IsPunct(punct))
    FailLine("expected '" + std::string(punct) + "', found " + Describe(token));
  ++pos_;
}

void Cursor::ExpectEnd() const {
  if (!AtEnd()) FailLine("unexpected " + Describe(line_.tokens[pos_]));
}

std::string Cursor::Ident(std::string_view what) {
  const Token& token = Next(what);
  if (token.kind != TokenKind::kIdent)
    FailLine("expected " + std::string(what) + ", found " + Describe(token));
  return token.text;
}

std::string Cursor::String(std::string_view what) {
  const Token& token = Next(what);
  if (token.kind != TokenKind::kString)
    FailLine("expected " + std::string(what) + " in double quotes, found " + Describe(token));
  return token.text;
}

int64_t TokenInteger(const GroupScript& group, const Token& token, std::string_view what) {
  if (token.IsInteger()) return static_cast<int64_t>(token.value);
  if (token.kind == TokenKind::kIdent) {
    // While the source is still being parsed, this finds only symbols declared above the line, so
    // a constant has to precede its use there.
    const Symbol* symbol = group.Find(token.text);
    if (symbol && symbol->kind == SymbolKind::kConstant) return symbol->value;
    if (!symbol) {
      FailUnknown(group, token.text,
                  "unknown name '" + token.text + "' where " + std::string(what) + " belongs");
    }
    FailLine("expected " + std::string(what) + ", found " + SymbolKindName(symbol->kind) + " '" +
             token.text + "'");
  }
  if (token.kind == TokenKind::kNumber)
    FailLine("expected " + std::string(what) + " (a whole number without a unit), found " +
             Describe(token));
  FailLine("expected " + std::string(what) + ", found " + Describe(token));
}

void CheckRange(int64_t value, std::string_view what, int64_t min, int64_t max) {
  if (value < min || value > max) {
    FailLine(std::string(what) + " " + std::to_string(value) + " is out of range (" +
             std::to_string(min) + " to " + std::to_string(max) + ")");
  }
}

int64_t Cursor::Integer(const GroupScript& group, std::string_view what, int64_t min, int64_t max) {
  const bool negative = Accept("-");
  int64_t value = TokenInteger(group, Next(what), what);
  // The sign is applied before the range check, and to constants too: '-' before a constant of -3
  // gives 3. Literals end at 0xFFFFFFFF, so the 64-bit negation cannot overflow.
  if (negative) value = -value;
  CheckRange(value, what, min, max);
  return value;
}

}  // namespace zx::tools
