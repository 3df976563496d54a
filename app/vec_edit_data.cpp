/*
 * Edits a table of test vectors through a window of kRows records starting at vector top_. Reload
 * fills window_ and its reference copy saved_, SetPin changes only window_, and Flush writes the
 * window back. Since Flush computes its place from top_, every move must flush before it changes
 * top_ and reload after it. The cursor is relative to the window: its vector is top_ + cursorRow_
 * and its pin firstPin_ + cursorPin_.
 */
#include "app/vec_edit_data.h"

#include <algorithm>
#include <cstring>

#include "app/number_text.h"
#include "buffers/buffer.h"
#include "buffers/vector_table.h"

namespace zx::app {

char TVecEditData::PinLetter(char32_t ch) {
  if (ch >= 'a' && ch <= 'z') ch -= 'a' - 'A';
  // A NUL finds the list's terminator and so answers 0 as well.
  const bool pin = ch < 0x80 && std::strchr("01BCDFHKLNPUXZ", static_cast<int>(ch)) != nullptr;
  return pin ? static_cast<char>(ch) : 0;
}

TVecEditData::TVecEditData(TVectorTable* table, int visibleColumns)
    : table_(table), visibleColumns_(std::max(visibleColumns, 1)) {
  length_ = table_ && table_->data && table_->recordSize > 0 ? table_->recordSize : 0;
  // Until something is copied, the clipboard holds a whole vector of 'N', so an insert has a full
  // record to give.
  clipboard_.assign(static_cast<size_t>(length_), 'N');
  window_.assign(static_cast<size_t>(kRows) * static_cast<size_t>(length_), 0);
  saved_ = window_;
  Reload();
}

// Pending edits are still written here, so the table must outlive this object.
TVecEditData::~TVecEditData() {
  Flush();
}

int TVecEditData::Count() const {
  return Editable() ? std::max(table_->count, 0) : 0;
}

// ---- The window ---------------------------------------------------------------------------------

void TVecEditData::Reload() {
  std::fill(window_.begin(), window_.end(), 0);
  valid_ = 0;
  if (Editable()) {
    // valid_ is how much of the window the table really filled; a negative answer counts as
    // nothing. Near the table's end the remaining rows stay 0.
    valid_ = std::max(
        table_->data->Read(window_.data(), top_ * length_, static_cast<int>(window_.size())), 0);
  }
  saved_ = window_;
  dirty_ = false;
}

void TVecEditData::Flush() {
  if (!dirty_) return;
  // Writing valid_ bytes rather than the whole window keeps the empty rows past the last vector
  // out of the table.
  if (valid_ > 0) table_->data->Write(window_.data(), top_ * length_, valid_);
  saved_ = window_;
  dirty_ = false;
}

// Goes back to the last Flush or Reload, so edits can't be undone once a move has flushed them.
void TVecEditData::Undo() {
  if (!dirty_) return;
  std::copy(saved_.begin(), saved_.begin() + valid_, window_.begin());
  dirty_ = false;
}

// ---- Moves --------------------------------------------------------------------------------------

void TVecEditData::Normalize() {
  const int count = Count();
  if (count == 0) {
    // Only a cut empties the table, and a cut leaves the top vector at most at the count: the
    // window is already at vector 0.
    firstPin_ = cursorRow_ = cursorPin_ = 0;
    return;
  }
  const int top = std::clamp(top_, 0, count - 1);
  if (top != top_) {
    Flush();
    top_ = top;
    Reload();
  }
  cursorRow_ = std::clamp(cursorRow_, 0, kRows - 1);
  // With 10 vectors and top_ at 8, a cursor on row 2 goes to row 10 - 8 - 1 = 1, the last vector.
  if (top_ + cursorRow_ > count - 1) cursorRow_ = count - top_ - 1;
  firstPin_ = std::clamp(firstPin_, 0, length_ - 1);
  cursorPin_ = std::clamp(cursorPin_, 0, visibleColumns_ - 1);
  if (firstPin_ + cursorPin_ >= length_) cursorPin_ = length_ - firstPin_ - 1;
}

void TVecEditData::GoToVector(int64_t top) {
  if (Count() == 0) return;
  Flush();
  top_ = static_cast<int>(std::clamp<int64_t>(top, 0, Count() - 1));
  Reload();
  Normalize();
}

void TVecEditData::RowUp(int n) {
  // Above the window's first row the cursor stays there and the top vector moves up by n.
  cursorRow_ -= n;
  if (cursorRow_ < 0) {
    cursorRow_ = 0;
    Flush();
    // The 64-bit subtraction can't overflow for a large n before the result is held at 0.
    top_ = static_cast<int>(std::max<int64_t>(int64_t{top_} - n, 0));
    Reload();
  }
  Normalize();
}

void TVecEditData::RowDown(int n) {
  // Past the window's last row the cursor stays there and the top vector moves by the rows it
  // went past.
  const int count = Count();
  if (cursorRow_ + n > kRows - 1) {
    Flush();
    top_ = std::clamp(top_ + cursorRow_ + n - (kRows - 1), 0, std::max(count - 1, 0));
    cursorRow_ = kRows - 1;
    Reload();
  } else {
    cursorRow_ += n;
  }
  // Rows past the last vector can't hold the cursor, so it falls back to the last vector, or to
  // row 0 in an empty table.
  if (top_ + cursorRow_ > count - 1) cursorRow_ = std::max(count - top_ - 1, 0);
}

void TVecEditData::ColumnRight(int n) {
  if (!Editable()) return;
  cursorPin_ += n;
  // Past the last pin the cursor wraps to the first pin of the next vector, which lets typing run
  // on from vector to vector.
  if (firstPin_ + cursorPin_ >= length_) {
    firstPin_ = 0;
    cursorPin_ = 0;
    RowDown(1);
  } else if (cursorPin_ > visibleColumns_ - 1) {
    // The pins scroll by the overshoot: with 20 visible columns, a cursor at 22 adds 3 to
    // firstPin_ and stops at column 19.
    firstPin_ += cursorPin_ - (visibleColumns_ - 1);
    cursorPin_ = visibleColumns_ - 1;
  }
}

void TVecEditData::ColumnLeft() {
  if (!Editable()) return;
  // MoveLeft comes here with a negative cursorPin_, so each path sets it anew. While pins are
  // hidden on the left, the view scrolls by one; otherwise the cursor wraps to the last pin and
  // goes up a row.
  if (firstPin_ > 0) {
    --firstPin_;
    cursorPin_ = 0;
    return;
  }
  if (length_ > visibleColumns_) {
    firstPin_ = length_ - visibleColumns_;
    cursorPin_ = visibleColumns_ - 1;
  } else {
    firstPin_ = 0;
    cursorPin_ = length_ - 1;
  }
  RowUp(1);
}

void TVecEditData::MoveLeft(int n) {
  if (!Editable()) return;
  cursorPin_ -= n;
  if (cursorPin_ < 0) ColumnLeft();
}

void TVecEditData::SetColumn(int64_t pin) {
  if (!Editable()) return;
  const int p = static_cast<int>(std::clamp<int64_t>(pin, 0, length_ - 1));
  if (p < firstPin_) {
    firstPin_ = p;
    cursorPin_ = 0;
  } else if (p >= firstPin_ + visibleColumns_) {
    // Scrolls just far enough to show the pin in the last column: pin 25 with 20 columns gives
    // firstPin_ 6 and cursorPin_ 19.
    firstPin_ = p - visibleColumns_ + 1;
    cursorPin_ = visibleColumns_ - 1;
  } else {
    cursorPin_ = p - firstPin_;
  }
}

void TVecEditData::PageUp(int n) {
  Flush();
  top_ = static_cast<int>(std::max<int64_t>(int64_t{top_} - int64_t{kRows} * n, 0));
  Reload();
  Normalize();
}

void TVecEditData::PageDown(int n) {
  Flush();
  top_ = static_cast<int>(
      std::clamp<int64_t>(int64_t{top_} + int64_t{kRows} * n, 0, std::max(Count() - 1, 0)));
  Reload();
  Normalize();
}

void TVecEditData::GoToCursorVector(int64_t vector) {
  const int count = Count();
  if (count == 0) return;
  const int v = static_cast<int>(std::clamp<int64_t>(vector, 0, count - 1));
  if (v < top_ || v > top_ + kRows - 1) {
    Flush();
    // Keeps the cursor on its row where it can: vector 50 with the cursor on row 3 gives top 47.
    // Near the start the top stops at 0 and the row is worked out again below.
    top_ = std::max(v - cursorRow_, 0);
    Reload();
  }
  cursorRow_ = v - top_;
  Normalize();
}

// ---- Clipboard ----------------------------------------------------------------------------------

void TVecEditData::CopyToClip() {
  const int index = top_ + cursorRow_;
  if (index >= Count()) return;
  // The record is read from the table, not from the window, so pending edits must be written
  // first.
  Flush();
  std::vector<char> record(static_cast<size_t>(length_) + 1);
  if (table_->Get(index, record.data()))
    clipboard_.assign(record.data(), static_cast<size_t>(length_));
}

void TVecEditData::CutToClip() {
  const int index = top_ + cursorRow_;
  if (index >= Count()) return;
  CopyToClip();
  // CopyToClip has already flushed, so the reload after the delete loses no edits.
  table_->Delete(index);
  Reload();
}

void TVecEditData::InsertClip() {
  if (!Editable()) return;
  Flush();
  // The new vector goes in at the cursor, pushed back to the end of the table if the cursor lies
  // beyond it; in an empty table that is index 0.
  table_->Insert(std::min(top_ + cursorRow_, Count()), clipboard_.data());
  Reload();
}

void TVecEditData::SetPin(char letter) {
  if (top_ + cursorRow_ >= Count()) return;
  // Records lie one after another without gaps: row 2, pin 5 of 40-pin vectors is at 2 * 40 + 5 =
  // 85.
  const size_t at = static_cast<size_t>(cursorRow_) * static_cast<size_t>(length_) +
                    static_cast<size_t>(firstPin_ + cursorPin_);
  if (at >= static_cast<size_t>(valid_)) return;
  window_[at] = letter;
  dirty_ = true;
}

// ---- Input --------------------------------------------------------------------------------------

bool TVecEditData::Key(Pane pane, EditKey key, int count, bool ctrl) {
  return GridKey(pane == Pane::kNumber, key, count, ctrl);
}

void TVecEditData::RowStart() {
  firstPin_ = 0;
  cursorPin_ = 0;
}

void TVecEditData::RowEnd() {
  if (length_ > visibleColumns_) {
    cursorPin_ = visibleColumns_ - 1;
    firstPin_ = length_ - visibleColumns_;
  } else {
    // A length of 0 would give column -1 without the lower bound.
    cursorPin_ = std::max(length_ - 1, 0);
    firstPin_ = 0;
  }
}

void TVecEditData::Click(Pane pane, int column, int row) {
  if (pane == Pane::kNumber)
    numberCaret_ = std::clamp(column, 0, kNumberDigits - 1);
  else
    cursorPin_ = column;
  cursorRow_ = row;
  // The clicked place may lie past the last pin or vector; this brings it back into the table.
  Normalize();
}

bool TVecEditData::Char(Pane pane, char32_t ch, int count) {
  if (pane == Pane::kNumber) {
    if (ch < '0' || ch > '9') return false;
    int32_t value = 0;
    // The digit is typed into the number as shown, which counts from 1 while top_ and cursorRow_
    // count from 0.
    const std::string shown =
        FormatRadixPadded(static_cast<uint32_t>(top_ + cursorRow_ + 1), 10, kNumberDigits);
    TypeIntoNumber(shown, numberCaret_, ch, 10, &value);
    numberCaret_ = std::min(numberCaret_ + 1, kNumberDigits - 1);
    // Takes off the row and the 1 so that the typed vector lands under the cursor: 50 on row 3
    // gives top 46, and 46 + 3 + 1 is 50 again.
    GoToVector(int64_t{value} - cursorRow_ - 1);
    return true;
  }
  const char letter = PinLetter(ch);
  if (letter == 0) return false;
  // A repeat count below 1 still types the letter once.
  for (int i = 0; i < std::max(count, 1); ++i) {
    SetPin(letter);
    ColumnRight(1);
  }
  return true;
}

// ---- What the panes show ------------------------------------------------------------------------

char TVecEditData::Pin(int i, int c, bool* modified) const {
  *modified = false;
  if (!RowExists(i)) return 0;
  const int pin = firstPin_ + c;
  if (pin < 0 || pin >= length_) return 0;
  const size_t at =
      static_cast<size_t>(i) * static_cast<size_t>(length_) + static_cast<size_t>(pin);
  // Cells the table did not fill have no letter and are never reported as modified.
  if (at >= static_cast<size_t>(valid_)) return 0;
  *modified = window_[at] != saved_[at];
  return window_[at];
}

std::string TVecEditData::NumberText(int i) const {
  // Blanks of the same width as a number stand for rows past the last vector.
  if (!RowExists(i)) return std::string(kNumberDigits, ' ');
  return FormatRadixPadded(static_cast<uint32_t>(top_ + i + 1), 10, kNumberDigits);
}

std::string TVecEditData::TotalText() const {
  return FormatRadixPadded(static_cast<uint32_t>(Count()), 10, kNumberDigits);
}

std::string TVecEditData::CurrentPinText() const {
  return FormatRadixPadded(static_cast<uint32_t>(firstPin_ + cursorPin_ + 1), 10, 3);
}

std::string TVecEditData::MaxPinText() const {
  return FormatRadixPadded(static_cast<uint32_t>(length_), 10, 3);
}

}  // namespace zx::app
