// The 8-bit code pages of the buffer editor's text pane: which character a byte shows as, and
// which byte a typed character becomes. Windows-1252 is the program's default (the code page
// of the files and devices it was always used with); ISO-8859-1, ISO-8859-15 and the DOS code
// page 437 can be chosen instead.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace zx::app {

enum class CodePageId { kWindows1252, kIso8859_1, kIso8859_15, kCp437 };

class CodePage {
 public:
  static const std::vector<CodePageId>& All();
  static const CodePage& Get(CodePageId id);

  CodePageId Id() const { return id_; }
  const char* Name() const;
  // The byte's character; 0 where the code page has none.
  char32_t ToUnicode(uint8_t byte) const { return toUnicode_[byte]; }
  // What the text pane shows for the byte: a blank for 0, a dot for a control character or a
  // byte without a character, else the byte's character.
  char32_t Display(uint8_t byte) const;
  // The byte of a character; false when the code page has none for it.
  bool FromUnicode(char32_t ch, uint8_t* byte) const;

 private:
  explicit CodePage(CodePageId id);
  struct Entry {
    char32_t ch;
    uint8_t byte;
  };
  CodePageId id_;
  std::array<char32_t, 256> toUnicode_{};
  std::vector<Entry> reverse_;  // by character
};

}  // namespace zx::app
