/*
 * Applies keys, typed characters and clicks to the pattern bytes of a shared search record. Both
 * panes use one caret, counted in bytes, and highNibble_ adds the half-byte position that only the
 * hex pane shows. The edits keep the caret within 0..patternLength, and Follow then scrolls the
 * view to it.
 */
#include "app/search_pattern_edit.h"

#include <algorithm>
#include <cstring>

#include "app/mem_edit_data.h"

namespace zx::app {

namespace {
constexpr int kLimit = CMemEditData::kPatternLimit;
}

SearchPatternEdit::SearchPatternEdit(TSearchSpec& spec) : spec_(spec) {
  // The order matters: each clamp uses the value before it as its upper bound.
  spec_.patternLength = std::clamp(spec_.patternLength, 0, kLimit);
  spec_.caret = std::clamp(spec_.caret, 0, spec_.patternLength);
  spec_.firstShown = std::clamp(spec_.firstShown, 0, spec_.caret);
  Follow();
}

// Scrolls by the least amount that shows the caret: with 28 bytes in view from 0, a caret at 30
// makes byte 3 the first shown.
void SearchPatternEdit::Follow() {
  if (spec_.caret < spec_.firstShown) spec_.firstShown = spec_.caret;
  if (spec_.caret > spec_.firstShown + kVisible - 1)
    spec_.firstShown = spec_.caret - (kVisible - 1);
}

void SearchPatternEdit::Erase(int index) {
  const int n = spec_.patternLength;
  // Delete with the caret behind the last byte ends here and changes nothing.
  if (index < 0 || index >= n) return;
  std::memmove(spec_.pattern + index, spec_.pattern + index + 1,
               static_cast<size_t>(n - index - 1));
  spec_.pattern[n - 1] = 0;
  spec_.patternLength = n - 1;
}

void SearchPatternEdit::Store(int index, uint8_t byte) {
  // Writing at the end appends; anywhere else it overwrites. An index beyond the length would
  // leave a gap.
  if (index == spec_.patternLength) ++spec_.patternLength;
  spec_.pattern[index] = byte;
}

bool SearchPatternEdit::Key(Pane pane, EditKey key, int count) {
  const bool hex = pane == Pane::kHex;
  for (int i = 0; i < std::max(count, 1); ++i) {
    int& cursor = spec_.caret;
    switch (key) {
      case EditKey::kBackspace:
        if (cursor > 0) {
          --cursor;
          Erase(cursor);
          highNibble_ = true;
        }
        break;
      case EditKey::kDelete:
        Erase(cursor);
        if (spec_.patternLength == 0) highNibble_ = true;
        break;
      case EditKey::kHome:
        cursor = 0;
        spec_.firstShown = 0;
        highNibble_ = true;
        break;
      case EditKey::kEnd:
        cursor = spec_.patternLength;
        highNibble_ = true;
        break;
      case EditKey::kLeft:
        if (!hex) {
          if (cursor > 0) --cursor;
        } else if (!highNibble_) {
          // Left from a low nibble stays on the byte; from a high nibble it goes to the low nibble
          // of the byte before.
          highNibble_ = true;
        } else {
          // At position 0 Left only switches to the low nibble.
          if (cursor > 0) --cursor;
          highNibble_ = false;
        }
        break;
      case EditKey::kRight:
        if (!hex) {
          if (cursor < spec_.patternLength) ++cursor;
        } else if (highNibble_) {
          highNibble_ = false;
        } else {
          // At the end Right only toggles the nibble.
          if (cursor < spec_.patternLength) ++cursor;
          highNibble_ = true;
        }
        break;
      default:
        return false;
    }
    Follow();
  }
  return true;
}

bool SearchPatternEdit::Char(Pane pane, char32_t ch, CodePageId codePage) {
  int& cursor = spec_.caret;
  if (pane == Pane::kText) {
    uint8_t byte = 0;
    if (ch < 32 || !CodePage::Get(codePage).FromUnicode(ch, &byte)) return false;
    if (cursor < kLimit) {
      Store(cursor, byte);
      ++cursor;
    }
  } else {
    const int digit = HexDigitValue(ch);
    if (digit < 0) return false;
    // In a full pattern a valid digit still counts as taken, but nothing is stored.
    if (cursor < kLimit) {
      const uint8_t old = cursor < spec_.patternLength ? spec_.pattern[cursor] : 0;
      // The first digit at the end already adds a byte: typing 4 then A stores 0x40, then turns it
      // into 0x4A and moves on.
      if (highNibble_) {
        Store(cursor, static_cast<uint8_t>((digit << 4) | (old & 0x0F)));
        highNibble_ = false;
      } else {
        Store(cursor, static_cast<uint8_t>((old & 0xF0) | digit));
        ++cursor;
        highNibble_ = true;
      }
    }
  }
  Follow();
  return true;
}

void SearchPatternEdit::Click(Pane pane, int column) {
  column = std::clamp(column, 0, kCells - 1);
  const int index = spec_.firstShown + column / 2;
  spec_.caret = std::min(index, spec_.patternLength);
  // With byte 3 shown first, column 5 is the low nibble of byte 5; a click beyond the end goes to
  // the end's high nibble.
  highNibble_ = pane == Pane::kText || index > spec_.patternLength || column % 2 == 0;
  Follow();
}

int SearchPatternEdit::CaretColumn(Pane pane) const {
  const int cell = 2 * (spec_.caret - spec_.firstShown);
  return pane == Pane::kHex && !highNibble_ ? cell + 1 : cell;
}

}  // namespace zx::app
