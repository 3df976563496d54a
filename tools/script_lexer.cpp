/*
 * Splits source text into lines of tokens and keeps the error list that the later stages share.
 * Tokenize cuts the text at newlines and gives each piece to a LineLexer, which picks a reader by
 * the first character of each token. A failed reader reports its error and leaves a kError token,
 * and lexing goes on behind it. The line is silenced only after that, so the lexer's own errors
 * get through while later stages add none for it.
 */
#include "tools/script_lexer.h"

#include <cctype>

namespace zx::tools {

void Diagnostics::Error(const std::string& file, int line, const std::string& message) {
  // A silenced error is not counted either, so it cannot by itself make a parse fail.
  if (Silenced(file, line)) return;
  ++count_;
  // The list ends at 51 entries: 50 errors, then the announcement made by error 51. From error 52
  // on the size matches neither test and only the count grows.
  if (messages_.size() < kMaxErrors) {
    messages_.push_back(line > 0 ? file + ":" + std::to_string(line) + ": " + message
                                 : file + ": " + message);
  } else if (messages_.size() == kMaxErrors) {
    messages_.push_back(file + ": too many errors; the rest are not shown");
  }
}

void Diagnostics::Silence(const std::string& file, int line) {
  if (line > 0) silenced_.emplace(file, line);
}

bool Diagnostics::Silenced(const std::string& file, int line) const {
  return line > 0 && silenced_.count({file, line}) > 0;
}

std::string Diagnostics::Text() const {
  std::string text;
  for (const std::string& m : messages_)
    text += m + "\n";
  return text;
}

std::string Upper(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char is needed because toupper is undefined for negative char values.
  for (char& c : out)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool Token::IsKeyword(std::string_view keyword) const {
  if (kind != TokenKind::kIdent || text.size() != keyword.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) !=
        std::toupper(static_cast<unsigned char>(keyword[i]))) {
      return false;
    }
  }
  return true;
}

namespace {

// Integers and the digits of quantities stay below this (any operand is at most 32 bits).
constexpr uint64_t kMaxLiteral = 0xFFFFFFFFull;

bool IsIdentStart(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool IsIdentChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // 99 is above every radix in use, so the single test `d >= radix` also stops at characters that
  // are no digits.
  return 99;
}

class LineLexer {
 public:
  LineLexer(const std::string& file, int line, std::string_view text, Diagnostics& diagnostics)
      : file_(file), line_(line), text_(text), diagnostics_(diagnostics) {}

  // The tokens of the line; false after an error. A bad token is reported, stands in the line
  // as a kError token, and the line is read on after it.
  bool Run(std::vector<Token>& out) {
    bool ok = true;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      // A ';' inside a string does not get here, because String consumes it with the text around
      // it.
      if (c == ';') break;
      if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
        ++pos_;
        continue;
      }
      const size_t start = pos_;
      Token token;
      bool read = true;
      if (IsIdentStart(c)) {
        while (pos_ < text_.size() && IsIdentChar(text_[pos_]))
          ++pos_;
        token.kind = TokenKind::kIdent;
        token.text = std::string(text_.substr(start, pos_ - start));
      } else if (std::isdigit(static_cast<unsigned char>(c))) {
        read = Number(token);
      } else if (c == '"') {
        read = String(token);
      } else if (!Punct(token)) {
        // The position must move past the bad character, or the loop would meet it again forever.
        ++pos_;
        read = Fail(std::string("unexpected character '") + PrintableChar(c) + "'");
      }
      if (!read) {
        ok = false;
        // A fresh token drops whatever the failed reader had filled in; the raw source text takes
        // its place for messages.
        token = Token();
        token.kind = TokenKind::kError;
        token.text = std::string(text_.substr(start, pos_ - start));
      }
      out.push_back(std::move(token));
    }
    return ok;
  }

 private:
  static std::string PrintableChar(char c) {
    if (static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F)
      return std::string(1, c);
    static const char kHex[] = "0123456789ABCDEF";
    const auto u = static_cast<unsigned char>(c);
    return std::string("\\x") + kHex[u >> 4] + kHex[u & 15];
  }

  bool Fail(const std::string& message) {
    diagnostics_.Error(file_, line_, message);
    return false;
  }

  bool Number(Token& token) {
    const size_t start = pos_;
    // The whole run of letters, digits, '_' and '.' is taken first, so 0x1G is one malformed
    // number and not a number followed by a name.
    while (pos_ < text_.size() && (IsIdentChar(text_[pos_]) || text_[pos_] == '.'))
      ++pos_;
    const std::string_view word = text_.substr(start, pos_ - start);
    token.kind = TokenKind::kNumber;
    token.text = std::string(word);
    const auto bad = [&] { return Fail("malformed number '" + token.text + "'"); };
    const auto tooLarge = [&] {
      return Fail("number '" + token.text + "' is too large (at most 0xFFFFFFFF)");
    };

    int radix = 10;
    size_t i = 0;
    if (word.size() >= 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
      radix = 16;
      i = 2;
    } else if (word.size() >= 2 && word[0] == '0' && (word[1] == 'b' || word[1] == 'B')) {
      radix = 2;
      i = 2;
    }
    uint64_t value = 0;
    size_t digits = 0;
    for (; i < word.size(); ++i) {
      const int d = DigitValue(word[i]);
      if (d >= radix) break;
      value = value * static_cast<uint64_t>(radix) + static_cast<uint64_t>(d);
      ++digits;
      // Testing after each digit keeps the value within 32 bits before the next multiplication, so
      // the 64-bit arithmetic cannot overflow however long the number is.
      if (value > kMaxLiteral) return tooLarge();
    }
    // This catches a bare prefix: for "0x" the loop starts at the end of the word and no digit is
    // counted.
    if (digits == 0) return bad();
    if (radix != 10) {
      if (i != word.size()) return bad();
      token.value = value;
      return true;
    }
    // A decimal number may carry a fraction and a unit: 12.75V, 100us, 2.5ms.
    if (i < word.size() && word[i] == '.') {
      ++i;
      size_t fraction = 0;
      while (i < word.size() && DigitValue(word[i]) < 10) {
        // Fraction digits extend the same integer, trailing zeros included: 5.00V becomes 500 with
        // two fraction digits. The 32-bit limit therefore applies to all digits together.
        value = value * 10 + static_cast<uint64_t>(word[i] - '0');
        ++fraction;
        ++i;
        if (value > kMaxLiteral) return tooLarge();
      }
      if (fraction == 0) return bad();
      token.fractionDigits = static_cast<int>(fraction);
    }
    if (i < word.size()) {
      const std::string_view unit = word.substr(i);
      // Only letters may follow the digits, so 1_000 is malformed: its rest "_000" would have to
      // be a unit.
      for (char u : unit) {
        if (!std::isalpha(static_cast<unsigned char>(u))) return bad();
      }
      token.unit = std::string(unit);
    }
    token.value = value;
    return true;
  }

  bool String(Token& token) {
    ++pos_;  // the opening quote
    token.kind = TokenKind::kString;
    while (true) {
      if (pos_ >= text_.size()) return Fail("unterminated string");
      const char c = text_[pos_++];
      if (c == '"') return true;
      if (c != '\\') {
        token.text += c;
        continue;
      }
      if (pos_ >= text_.size()) return Fail("unterminated string");
      const char e = text_[pos_++];
      switch (e) {
        case '"':
        case '\\':
          token.text += e;
          break;
        case 'n':
          token.text += '\n';
          break;
        case 't':
          token.text += '\t';
          break;
        case 'x': {
          // The length is tested first, so that neither digit is read past the end of the line.
          if (pos_ + 2 > text_.size() || DigitValue(text_[pos_]) > 15 ||
              DigitValue(text_[pos_ + 1]) > 15) {
            // Skipping to the closing quote keeps the rest of the string from being read as
            // separate tokens with errors of their own.
            SkipString();
            return Fail("\\x in a string needs two hexadecimal digits");
          }
          token.text +=
              static_cast<char>(DigitValue(text_[pos_]) * 16 + DigitValue(text_[pos_ + 1]));
          pos_ += 2;
          break;
        }
        default:
          SkipString();
          return Fail(std::string("unknown escape '\\") + PrintableChar(e) + "' in a string");
      }
    }
  }

  // After a bad escape: the rest of the string, up to its closing quote.
  void SkipString() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '"') return;
      // An escaped character is stepped over, so \" does not end the string here.
      if (c == '\\' && pos_ < text_.size()) ++pos_;
    }
  }

  bool Punct(Token& token) {
    static constexpr std::string_view kTwo[] = {"==", "!=", "<=", ">="};
    static constexpr std::string_view kOne = "{}(),=:-+<>&|%";
    token.kind = TokenKind::kPunct;
    // Two-character signs are tried first; otherwise "<=" would come out as '<' and '='. At the
    // last character substr gives a shorter piece, which matches none of them.
    for (std::string_view two : kTwo) {
      if (text_.substr(pos_, 2) == two) {
        token.text = std::string(two);
        pos_ += 2;
        return true;
      }
    }
    // A lone '!' is not in this set and so ends up as an unexpected character.
    if (kOne.find(text_[pos_]) == std::string_view::npos) return false;
    token.text = std::string(1, text_[pos_++]);
    return true;
  }

  const std::string& file_;
  int line_;
  std::string_view text_;
  Diagnostics& diagnostics_;
  size_t pos_ = 0;
};

}  // namespace

std::vector<SourceLine> Tokenize(const std::string& file, std::string_view text,
                                 Diagnostics& diagnostics) {
  std::vector<SourceLine> lines;
  int lineNumber = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    ++lineNumber;
    SourceLine line;
    line.line = lineNumber;
    if (!LineLexer(file, lineNumber, text.substr(pos, end - pos), diagnostics).Run(line.tokens)) {
      line.failed = true;
      // This has to follow Run, or the lexer's own errors for the line would be dropped as well.
      diagnostics.Silence(file, lineNumber);
    }
    // Kept lines have at least one token, so the parser reads tokens[0] without a test. A failed
    // line is kept too, since it holds its kError token. Dropped lines still count in lineNumber.
    if (!line.tokens.empty()) lines.push_back(std::move(line));
    pos = end + 1;
  }
  return lines;
}

}  // namespace zx::tools
