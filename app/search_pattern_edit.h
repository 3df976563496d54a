// The search dialog's pattern editor: two one-line panes over the same pattern bytes of a
// TSearchSpec, one showing them as text and one as hex digits, 28 bytes at a time. It edits the
// record's pattern, length, pattern cursor and first shown byte directly, so what is typed stays
// in the record even when the dialog is cancelled. The pattern holds at most
// CMemEditData::kPatternLimit bytes.
#pragma once

#include <cstdint>

#include "app/code_page.h"
#include "app/edit_keys.h"
#include "buffers/buffer.h"

namespace zx::app {

class SearchPatternEdit {
 public:
  static constexpr int kVisible = 28;
  static constexpr int kCells = 2 * kVisible;

  enum class Pane { kText, kHex };

  // Brings the record's length, cursor and first shown byte into their ranges.
  explicit SearchPatternEdit(TSearchSpec& spec);

  // A key (repeat count n); true when handled.
  bool Key(Pane pane, EditKey key, int count);
  // A typed character: the text pane takes any character of 32 or more that the code page
  // has; the hex pane takes hex digits into the nibble at the cursor. True when taken.
  bool Char(Pane pane, char32_t ch, CodePageId codePage);
  // A click on cell `column` of a pane.
  void Click(Pane pane, int column);

  int Length() const { return spec_.patternLength; }
  int Cursor() const { return spec_.caret; }
  int FirstShown() const { return spec_.firstShown; }
  bool HighNibbleNext() const { return highNibble_; }
  uint8_t Byte(int index) const { return spec_.pattern[index]; }
  // The caret's cell in a pane.
  int CaretColumn(Pane pane) const;

 private:
  void Follow();
  void Store(int index, uint8_t byte);
  void Erase(int index);

  TSearchSpec& spec_;
  bool highNibble_ = true;
};

}  // namespace zx::app
