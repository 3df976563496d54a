// The buffer editor's model: a window of 256 bytes over a paged TBuffer, sixteen to a line, with
// its cursor, the address column's caret, the hex pane's nibble, the radix, the block
// operations (fill, copy, word swap) and the pattern search. The editor's windows only show
// what this model says and forward keys, clicks and characters to it; a test drives it alone.
//
// The editor never edits the buffer directly: typing changes the window, and the window is
// written back (Flush) whenever it moves, before every block operation, search and checksum
// computation, and when the model goes. Bytes of the window past the valid count (past the
// buffer's end) are never written.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "app/code_page.h"
#include "app/edit_keys.h"
#include "buffers/buffer.h"

namespace zx::app {

class CMemEditData {
 public:
  static constexpr int kWindowSize = 256;
  static constexpr int kLineBytes = 16;
  static constexpr int kLines = 16;
  static constexpr int kAddressDigits = 9;
  // The bytes a search pattern holds.
  static constexpr int kPatternLimit = 49;

  enum class Pane { kAddress, kHex, kText };

  // `windowStart` is the caller's variable: the editor starts there (0 when it lies outside
  // the buffer) and leaves the window start in it. `size` bytes may be edited (cut to the
  // buffer's size); `blankFlag` chooses the fill range's default byte (0xFF when set, else 0);
  // `wordWidth` is the word swap's default group size.
  CMemEditData(int* windowStart, TBuffer* buffer, int blankFlag, int wordWidth, int size);
  ~CMemEditData();  // writes the window back
  CMemEditData(const CMemEditData&) = delete;
  CMemEditData& operator=(const CMemEditData&) = delete;

  // ---- The window ----
  // Moves the window to `start`: a negative start becomes 0, a start at or past the size is
  // ignored (false). The start keeps whatever alignment it is given.
  bool MoveTo(int64_t start);
  void Reload();
  void Flush();
  // Puts back the bytes typed since the window was last read or written.
  void Undo();
  void ToggleRadix() { radix_ = radix_ == 16 ? 10 : 16; }

  int WindowStart() const { return *windowStart_; }
  int Size() const { return size_; }
  int ValidCount() const { return valid_; }
  bool Dirty() const { return dirty_; }
  int Radix() const { return radix_; }
  int BlankByte() const { return blankByte_; }
  // The window start that Ctrl+PgDn selects: size - (size mod 16) - 240, at least 0.
  int LastWindowStart() const;
  // Offset of the cursor byte in the window (0..255) and its address.
  int Cursor() const { return cursor_; }
  int64_t CursorAddress() const { return int64_t{*windowStart_} + cursor_; }
  bool HighNibbleNext() const { return highNibble_; }
  int AddressCaret() const { return addressCaret_; }
  uint8_t Byte(int offset) const { return window_[static_cast<size_t>(offset)]; }
  bool Valid(int offset) const { return offset >= 0 && offset < valid_; }
  // Typed over and not yet written back or undone.
  bool Modified(int offset) const {
    return window_[static_cast<size_t>(offset)] != saved_[static_cast<size_t>(offset)];
  }

  // ---- What the panes show ----
  // The address of window line `line` in the radix, 9 digits; blanks past the size.
  std::string AddressText(int line) const;
  // The cursor's address in the radix, 9 digits.
  std::string CurrentAddressText() const;
  // The caret cell (column, row) of a pane.
  int CaretColumn(Pane pane) const;
  int CursorRow() const { return cursor_ / kLineBytes; }

  // ---- Input ----
  // A key with its repeat count (Ctrl held or not); true when the pane handles it.
  bool Key(Pane pane, EditKey key, int count, bool ctrl);
  // A click on a cell of a pane (clamped to the pane's cells).
  void Click(Pane pane, int column, int row);
  // A typed character, `count` times; true when the pane takes it (the address column also
  // takes a hex letter in radix 10 and changes nothing). The text pane maps it through the
  // code page.
  bool Char(Pane pane, char32_t ch, int count = 1);
  CodePageId codePage = CodePageId::kWindows1252;

  // ---- Checksum ----
  // The 32-bit byte sum from min(a, size - 1) to min(b, size - 1) (ends clamped to 0 too) of
  // the buffer as it would be with the window written back; nothing is written. 0 for an
  // empty buffer.
  uint32_t RangeSum(int a, int b);

  // ---- Block operations and search ----
  // The stored ranges of the three dialogs: fill {from, to, byte}, copy {from, to,
  // destination}, swap {from, to, group size}.
  TBufRange fillRange;
  TBufRange copyRange;
  TBufRange swapRange;
  TSearchSpec search;
  // Each stores its range (ordered by the buffer), writes the window back, runs the buffer
  // operation and reads the window again. Nothing happens for an empty buffer.
  void Fill(const TBufRange& range);
  void Copy(const TBufRange& range);
  void Swap(const TBufRange& range);
  // Searches from the cursor in the record's direction. Found: the window moves so that the
  // whole match is in view with the cursor on the match's far side, and the match is marked
  // for the panes (MatchStart/MatchEnd, TakeMatch). Not found (an empty pattern is never
  // found): nothing moves.
  bool Next();
  int MatchStart() const { return matchStart_; }
  int MatchEnd() const { return matchEnd_; }
  // Whether the pane has a match to draw once; clears the pane's mark.
  bool TakeMatch(Pane pane);

 private:
  void PreviousByte();
  void NextByte();
  void LineUp();
  void LineDown();
  bool AddressKey(EditKey key, int count, bool ctrl);
  bool DataKey(Pane pane, EditKey key, bool ctrl);
  void Type(uint8_t byte);
  bool CharOnce(Pane pane, char32_t ch);
  // What the typed bytes of the window in a..b add to the buffer's sum over a..b.
  uint32_t WindowDelta(int a, int b) const;

  int* windowStart_ = nullptr;
  TBuffer* buffer_ = nullptr;
  int size_;
  int blankByte_;
  std::array<uint8_t, kWindowSize> window_{};
  std::array<uint8_t, kWindowSize> saved_{};
  int valid_ = 0;
  bool dirty_ = false;
  int radix_ = 16;
  int cursor_ = 0;
  bool highNibble_ = true;
  int addressCaret_ = 0;
  int matchStart_ = 0;
  int matchEnd_ = 0;
  unsigned matchPanes_ = 0;
  // A search hit whose far side lies before address 0 (a backward match at address 0): the
  // cursor stands on address 0 and the next search continues from before it.
  bool continueBefore0_ = false;
  // The buffer's sum over [sumA_, sumB_] while the buffer is unchanged.
  bool sumValid_ = false;
  int sumA_ = 0, sumB_ = 0;
  uint32_t sum_ = 0;
};

}  // namespace zx::app
