/*
 * Models a fuse map as rows of unequal width over a linear buffer and edits it through a copied
 * window of sixteen rows. Typed fuses change window_ alone; Flush writes them back, and saved_
 * keeps the bytes as last read or written, which is what Undo restores and the modified marks
 * compare against. The cursor's place is made up of the top row, the first shown column and its
 * row and column in the view. Moves change these parts, go through SetTop when the top row shifts,
 * and rely on Normalize to pull the cursor back onto a real fuse.
 */
#include "app/log_edit_data.h"

#include <algorithm>

#include "app/number_text.h"
#include "buffers/fuse_code.h"

namespace zx::app {

TLogEditData::TLogEditData(int* position, TBuffer* linear, std::vector<TFuseRow> rows,
                           uint32_t totalFuses, int visibleColumns)
    : position_(position), linear_(linear), visibleColumns_(std::max(visibleColumns, 1)) {
  Init(std::move(rows), totalFuses);
}

FuseLayout FuseCodeLayout(const TFuseCode& code) {
  FuseLayout layout;
  if (code.IsCompiled()) layout.rows = code.EditRows();
  layout.total = code.fuseTotal;
  // Without a stated total, the first-fuse number of the last row entry serves as one; if that
  // entry has width 0, Init leaves it out of the rows later.
  if (layout.total == 0 && !layout.rows.empty()) layout.total = layout.rows.back().first;
  return layout;
}

void TLogEditData::Init(std::vector<TFuseRow> rows, uint32_t totalFuses) {
  // Buffer sizes and offsets are passed as int, so the total is capped at INT32_MAX.
  total_ = std::min<uint32_t>(totalFuses, static_cast<uint32_t>(INT32_MAX));
  // Rows follow one another from fuse 0; a row of width 0 has no fuse to show, and rows end
  // at the total.
  uint32_t first = 0;
  for (const TFuseRow& r : rows) {
    if (r.width == 0) continue;
    if (first >= total_) break;
    // With widths 10, 0, 10 and a total of 15 the table becomes {0,10}, {10,5}, and the closing
    // entry {15,0} added below.
    const auto width = static_cast<uint16_t>(std::min<uint32_t>(r.width, total_ - first));
    rows_.push_back({first, width});
    widest_ = std::max<int>(widest_, width);
    first += width;
  }
  rows_.push_back({first, 0});
  // Sixteen times the widest row has room for any sixteen rows in sequence: widths of at most 10
  // need 160 bytes.
  windowSize_ = static_cast<uint32_t>(kRows) * static_cast<uint32_t>(widest_);
  window_.assign(windowSize_, 0);
  saved_.assign(windowSize_, 0);
  // A map without fuses offers the fill dialog 0..0, which fills nothing.
  fillRange = {0, std::max(static_cast<int>(total_) - 1, 0), 0};
  // The buffer holds every fuse before the first window is read from it.
  if (linear_) linear_->Resize(static_cast<int>(total_));
  Reload();
  const int start = position_ ? *position_ : 0;
  GoToFuse(start);
}

TLogEditData::~TLogEditData() {
  // Edits still in the window are written here, so the buffer and the position variable must
  // outlive this object.
  Flush();
  if (position_) *position_ = static_cast<int>(CursorFuse());
}

void TLogEditData::SetVisibleColumns(int columns) {
  visibleColumns_ = std::max(columns, 1);
  Normalize();
}

// ---- The window ---------------------------------------------------------------------------------

void TLogEditData::Reload() {
  // Clears first, so that a short read leaves no fuses of the earlier window behind; valid_ then
  // limits showing, typing and writing to what was read.
  std::fill(window_.begin(), window_.end(), 0);
  valid_ = 0;
  if (linear_ && windowSize_ > 0 && RowCount() > 0) {
    const int read = linear_->Read(window_.data(), static_cast<int>(RowFirst(top_)),
                                   static_cast<int>(windowSize_));
    valid_ = static_cast<uint32_t>(std::max(read, 0));
  }
  saved_ = window_;
  dirty_ = false;
}

void TLogEditData::Flush() {
  if (!dirty_) return;
  // valid_ stays 0 when there is no buffer, which keeps linear_ from being used while null.
  if (valid_ > 0)
    linear_->Write(window_.data(), static_cast<int>(RowFirst(top_)), static_cast<int>(valid_));
  saved_ = window_;
  dirty_ = false;
}

void TLogEditData::Undo() {
  if (!dirty_) return;
  std::copy(saved_.begin(), saved_.begin() + valid_, window_.begin());
  dirty_ = false;
}

void TLogEditData::Fill(int from, int to, int blown) {
  fillRange = {from, to, blown};
  if (!linear_) return;
  // Pending edits go to the buffer before the fill, because the reload that follows replaces the
  // window and would lose them.
  Flush();
  linear_->Fill(&fillRange);
  Reload();
}

void TLogEditData::SetTop(int64_t top) {
  // Flush takes its write offset from top_, so it must run before top_ changes. The reload
  // refreshes saved_ as well, so Undo cannot reach edits made before the window moved.
  Flush();
  top_ = static_cast<int>(std::clamp<int64_t>(top, 0, std::max(LastRow(), 0)));
  Reload();
}

// ---- Positions ----------------------------------------------------------------------------------

int64_t TLogEditData::CursorFuse() const {
  if (RowCount() == 0) return 0;
  const int row = std::min(top_ + cursorRow_, LastRow());
  return int64_t{RowFirst(row)} + firstColumn_ + cursorColumn_;
}

int TLogEditData::RowOf(int64_t fuse) const {
  if (RowCount() == 0) return 0;
  const auto end = rows_.end() - 1;
  // Finds the first row starting after the fuse and steps back one. With two rows starting at 0
  // and 10, fuse 12 reaches the end, index 2, and yields row 1. The closing entry is left out of
  // the search.
  const auto it = std::upper_bound(rows_.begin(), end, fuse,
                                   [](int64_t f, const TFuseRow& r) { return f < r.first; });
  return std::clamp(static_cast<int>(it - rows_.begin()) - 1, 0, LastRow());
}

void TLogEditData::Normalize() {
  if (RowCount() == 0) {
    top_ = firstColumn_ = cursorRow_ = cursorColumn_ = 0;
    return;
  }
  cursorRow_ = std::clamp(cursorRow_, 0, kRows - 1);
  cursorColumn_ = std::clamp(cursorColumn_, 0, visibleColumns_ - 1);
  firstColumn_ = std::max(firstColumn_, 0);
  // The row must be settled before its width is looked up, as the column limits depend on it.
  if (top_ + cursorRow_ > LastRow()) cursorRow_ = LastRow() - top_;
  const int width = RowWidth(top_ + cursorRow_);
  // For a row of width 10 with first column 8, cursor column 5 becomes 1. With width 5 the row
  // lies wholly left of the view, so the first column becomes 4 and the cursor column 0.
  if (firstColumn_ + cursorColumn_ >= width) {
    if (width <= firstColumn_) {
      firstColumn_ = width - 1;
      cursorColumn_ = 0;
    } else {
      cursorColumn_ = width - firstColumn_ - 1;
    }
  }
}

void TLogEditData::GoToFuse(int64_t fuse) {
  if (RowCount() == 0) return;
  fuse = std::clamp<int64_t>(fuse, 0, int64_t{rows_.back().first} - 1);
  if (fuse == CursorFuse()) return;
  const int row = RowOf(fuse);
  if (row < top_ || row > std::min(top_ + kRows - 1, LastRow())) {
    // Steps in whole pages from the current top: going from top 0 to row 40 gives top 32 and
    // cursor row 8.
    int top = top_;
    while (top > 0 && fuse < RowFirst(top))
      top = std::max(top - kRows, 0);
    while (top + kRows <= LastRow() && fuse >= RowFirst(top + kRows))
      top += kRows;
    SetTop(top);
  }
  const int column = static_cast<int>(fuse - RowFirst(row));
  // Scrolls sideways only as far as needed: a column right of the view lands on its last column,
  // one to the left on its first.
  if (column >= firstColumn_ && column < firstColumn_ + visibleColumns_) {
    cursorColumn_ = column - firstColumn_;
  } else if (column >= firstColumn_ + visibleColumns_) {
    firstColumn_ = column - (visibleColumns_ - 1);
    cursorColumn_ = visibleColumns_ - 1;
  } else {
    firstColumn_ = column;
    cursorColumn_ = 0;
  }
  cursorRow_ = row - top_;
}

void TLogEditData::JumpToAddress(int64_t fuse) {
  if (RowCount() == 0) return;
  fuse = std::clamp<int64_t>(fuse, 0, int64_t{rows_.back().first} - 1);
  const int row = RowOf(fuse);
  // Keeps the cursor on its window row if it can. Row 3 with the cursor on window row 5 would need
  // top -2, so top becomes 0 and the cursor row 3.
  int top = row - cursorRow_;
  if (top < 0) {
    top = 0;
    cursorRow_ = row;
  }
  SetTop(top);
  firstColumn_ = static_cast<int>(fuse - RowFirst(row));
  cursorColumn_ = 0;
  Normalize();
}

void TLogEditData::RowDown(int n) {
  if (RowCount() == 0) return;
  // Past the window's last row the cursor stays there and the top row moves by n.
  cursorRow_ += n;
  if (cursorRow_ > kRows - 1) {
    cursorRow_ = kRows - 1;
    SetTop(int64_t{top_} + n);
  }
  Normalize();
}

void TLogEditData::RowUp(int n) {
  if (RowCount() == 0) return;
  // Above the window's first row the cursor stays there and the top row moves up by n.
  cursorRow_ -= n;
  if (cursorRow_ < 0) {
    cursorRow_ = 0;
    SetTop(int64_t{top_} - n);
  }
  Normalize();
}

void TLogEditData::ColumnRight(int n) {
  if (RowCount() == 0) return;
  cursorColumn_ += n;
  const int width = RowWidth(top_ + cursorRow_);
  if (firstColumn_ + cursorColumn_ >= width) {
    // Into the next row (on the last row the excess wraps within it).
    cursorColumn_ = firstColumn_ + cursorColumn_ - width;
    firstColumn_ = 0;
    RowDown(1);
  }
  if (cursorColumn_ > visibleColumns_ - 1) {
    firstColumn_ += cursorColumn_ - (visibleColumns_ - 1);
    cursorColumn_ = visibleColumns_ - 1;
  }
  Normalize();
}

void TLogEditData::ColumnLeft() {
  if (RowCount() == 0) return;
  // MoveLeft calls this with a negative cursor column, which scrolls the view left by that much.
  // If the first column falls below 0 too, the move ends on the previous row's last fuse: width
  // 100 with 64 in view gives first column 36 and cursor column 63. The excess is not carried
  // further.
  firstColumn_ += cursorColumn_;
  if (firstColumn_ >= 0) {
    cursorColumn_ = 0;
  } else if (top_ + cursorRow_ > 0) {
    const int width = RowWidth(top_ + cursorRow_ - 1);
    if (width > visibleColumns_) {
      firstColumn_ = width - visibleColumns_;
      cursorColumn_ = visibleColumns_ - 1;
    } else {
      firstColumn_ = 0;
      cursorColumn_ = width - 1;
    }
    RowUp(1);
  } else {
    firstColumn_ = 0;
    cursorColumn_ = 0;
  }
  Normalize();
}

void TLogEditData::MoveLeft(int n) {
  cursorColumn_ -= n;
  if (cursorColumn_ < 0) ColumnLeft();
  Normalize();
}

void TLogEditData::PageUp(int n) {
  SetTop(int64_t{top_} - int64_t{kRows} * n);
  Normalize();
}

void TLogEditData::PageDown(int n) {
  SetTop(int64_t{top_} + int64_t{kRows} * n);
  Normalize();
}

void TLogEditData::FirstPage() {
  SetTop(0);
  Normalize();
}

void TLogEditData::LastPage() {
  SetTop(std::max(RowCount() - kRows, 0));
  Normalize();
}

void TLogEditData::GoToRow(int64_t row) {
  if (RowCount() == 0) return;
  row = std::clamp<int64_t>(row, 0, LastRow());
  if (row < top_ || row > top_ + kRows - 1) SetTop(std::max<int64_t>(row - cursorRow_, 0));
  cursorRow_ = static_cast<int>(row) - top_;
  Normalize();
}

void TLogEditData::GoToColumn(int64_t column) {
  if (RowCount() == 0) return;
  const int row = top_ + cursorRow_;
  GoToFuse(int64_t{RowFirst(row)} + std::clamp<int64_t>(column, 0, RowWidth(row) - 1));
}

// ---- Input --------------------------------------------------------------------------------------

bool TLogEditData::Key(Pane pane, EditKey key, int count, bool ctrl) {
  return GridKey(pane == Pane::kAddress, key, count, ctrl);
}

void TLogEditData::RowStart() {
  if (RowCount() > 0) GoToFuse(RowFirst(top_ + cursorRow_));
}

void TLogEditData::RowEnd() {
  if (RowCount() > 0)
    GoToFuse(int64_t{RowFirst(top_ + cursorRow_)} + RowWidth(top_ + cursorRow_) - 1);
}

void TLogEditData::Click(Pane pane, int column, int row) {
  if (RowCount() == 0) return;
  if (pane == Pane::kAddress)
    numberCaret_ = std::clamp(column, 0, kAddressDigits - 1);
  else
    cursorColumn_ = std::clamp(column, 0, visibleColumns_ - 1);
  cursorRow_ = std::min(std::clamp(row, 0, kRows - 1), LastRow() - top_);
  Normalize();
}

bool TLogEditData::Char(Pane pane, char32_t ch, int count) {
  if (!CursorRowExists()) return false;
  if (pane == Pane::kAddress) {
    const int digit = HexDigitValue(ch);
    if (digit < 0) return false;
    // A hex digit in radix 10 is taken (the panes refresh) but changes nothing: the cursor,
    // the caret and the number shown stay as they were.
    if (digit >= radix_) return true;
    // The number shown belongs to the first shown column of the cursor's row, so the cursor goes
    // there before the digit is put in.
    cursorColumn_ = 0;
    const int row = top_ + cursorRow_;
    const std::string shown = FormatRadixPadded(
        static_cast<uint32_t>(int64_t{RowFirst(row)} + firstColumn_), radix_, kAddressDigits);
    int32_t value = 0;
    if (!TypeIntoNumber(shown, numberCaret_, ch, radix_, &value)) return true;
    numberCaret_ = std::min(numberCaret_ + 1, kAddressDigits - 1);
    JumpToAddress(value);
    return true;
  }
  uint8_t blown = 0;
  if (ch == '-')
    blown = 1;
  else if (ch != 'X' && ch != 'x')
    return false;
  for (int i = 0; i < std::max(count, 1); ++i) {
    // Each fuse marks the window it lands in: a move to the next rows writes the window back
    // and reads the next one.
    const int64_t at = CursorFuse() - int64_t{RowFirst(top_)};
    if (at >= 0 && at < static_cast<int64_t>(valid_)) {
      window_[static_cast<size_t>(at)] = blown;
      dirty_ = true;
    }
    ColumnRight(1);
  }
  return true;
}

// ---- What the panes show ------------------------------------------------------------------------

char TLogEditData::Fuse(int i, int c, bool* modified) const {
  *modified = false;
  const int row = top_ + i;
  if (RowCount() == 0 || row > LastRow()) return 0;
  const int column = firstColumn_ + c;
  if (column >= RowWidth(row)) return 0;
  // Rows lie back to back in the window, so the distance between the first fuses of two rows is an
  // index into it.
  const int64_t at = int64_t{RowFirst(row)} + column - int64_t{RowFirst(top_)};
  if (at < 0 || at >= static_cast<int64_t>(valid_)) return 0;
  const auto a = static_cast<size_t>(at);
  *modified = ((window_[a] ^ saved_[a]) & 1) != 0;
  return (window_[a] & 1) ? '-' : 'X';
}

std::string TLogEditData::AddressText(int i) const {
  const int row = top_ + i;
  if (RowCount() == 0 || row > LastRow() || RowWidth(row) <= firstColumn_)
    return std::string(kAddressDigits, ' ');
  return FormatRadixPadded(static_cast<uint32_t>(int64_t{RowFirst(row)} + firstColumn_), radix_,
                           kAddressDigits);
}

std::string TLogEditData::CurrentAddressText() const {
  return FormatRadixPadded(static_cast<uint32_t>(CursorFuse()), radix_, kAddressDigits);
}

}  // namespace zx::app
