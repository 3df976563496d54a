// The fuse-map editor's model: the fuses of a logic device row by row, one character per fuse
// ("X" intact, "-" blown), over a linear fuse buffer (one fuse per byte, bit 0 set when blown)
// laid out in rows by a fuse code's row table. Sixteen rows are in view at a time, scrolled
// sideways together; the window holds 16 x the widest row's fuses from the top row's first
// fuse and is written back whenever the top row changes, before a fill and when the model
// goes. The editor's windows only show what this model says and forward input to it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/edit_keys.h"
#include "app/row_grid.h"
#include "buffers/buffer.h"
#include "buffers/fuse_field_map.h"

class TFuseCode;

namespace zx::app {

// The rows a fuse code lays its fuses out in (none before it is compiled) and its fuse total.
struct FuseLayout {
  std::vector<TFuseRow> rows;
  uint32_t total = 0;
};
FuseLayout FuseCodeLayout(const TFuseCode& code);

class TLogEditData : public RowGrid {
 public:
  static constexpr int kRows = 16;
  static constexpr int kAddressDigits = kNumberDigits;

  enum class Pane { kAddress, kFuse };

  static constexpr int kDefaultColumns = 64;

  // The rows (the width of each, in order from fuse 0; rows of width 0 are left out and rows
  // are cut at `totalFuses`) over `linear`, which is first resized to the total, with
  // `visibleColumns` fuses of each row in view. The editor starts on the fuse in *position
  // and leaves the cursor's fuse there.
  TLogEditData(int* position, TBuffer* linear, std::vector<TFuseRow> rows, uint32_t totalFuses,
               int visibleColumns = kDefaultColumns);
  ~TLogEditData() override;
  TLogEditData(const TLogEditData&) = delete;
  TLogEditData& operator=(const TLogEditData&) = delete;

  // The fuse pane's column count (at least 1); the cursor stays in view.
  void SetVisibleColumns(int columns);

  // ---- Moves ----
  void GoToFuse(int64_t fuse);
  void JumpToAddress(int64_t fuse);
  void RowUp(int n) override;
  void RowDown(int n) override;
  void ColumnLeft();
  void ColumnRight(int n) override;
  // Lowers the cursor column by n, scrolling left or to the previous row when it leaves the
  // view.
  void MoveLeft(int n) override;
  void PageUp(int n) override;
  void PageDown(int n) override;
  void FirstPage() override;
  // The last page of rows: the top row becomes max(0, rows - 16).
  void LastPage() override;
  void RowStart() override;
  void RowEnd() override;
  void Normalize();
  // Puts the cursor on map row `row` (the vertical scroll bar's position is the cursor's row),
  // keeping its column; the window moves only when the row is not in view.
  void GoToRow(int64_t row);
  // The horizontal scroll bar's position: column `column` of the cursor's row.
  void GoToColumn(int64_t column);

  // ---- Input ----
  bool Key(Pane pane, EditKey key, int count, bool ctrl);
  void Click(Pane pane, int column, int row);
  // "-" blows, "X"/"x" keeps intact, `count` times from the cursor on; digits of the radix in
  // the address column jump to the fuse number typed. True when taken.
  bool Char(Pane pane, char32_t ch, int count);

  // ---- The window ----
  void Flush();
  void Reload();
  void Undo();
  // Fills fuse numbers from..to (either order, cut to the buffer) with `blown` (0 or 1).
  void Fill(int from, int to, int blown);
  void ToggleRadix() { radix_ = radix_ == 10 ? 16 : 10; }
  // The fill dialog's stored range {from, to, pattern}.
  TBufRange fillRange;

  // ---- What the panes show ----
  int RowCount() const { return static_cast<int>(rows_.size()) - 1; }
  uint32_t TotalFuses() const { return total_; }
  int WidestRow() const { return widest_; }
  uint32_t RowFirst(int row) const { return rows_[static_cast<size_t>(row)].first; }
  int RowWidth(int row) const { return rows_[static_cast<size_t>(row)].width; }
  int TopRow() const { return top_; }
  int FirstColumn() const { return firstColumn_; }
  int CursorRow() const { return cursorRow_; }
  int CursorColumn() const { return cursorColumn_; }
  int VisibleColumns() const { return visibleColumns_; }
  int Radix() const { return radix_; }
  int AddressCaret() const { return numberCaret_; }
  bool Dirty() const { return dirty_; }
  uint32_t WindowSize() const { return windowSize_; }
  uint32_t ValidCount() const { return valid_; }
  // The cursor's fuse number.
  int64_t CursorFuse() const;
  // The fuse at window row i (0..15), view column c: 0 past its row's end or past the last
  // row, else 'X' or '-'; *modified when it was typed over.
  char Fuse(int i, int c, bool* modified) const;
  // The fuse number of window row i's first shown fuse, 8 digits; blanks when the row does
  // not exist or is not wider than the first shown column.
  std::string AddressText(int i) const;
  std::string CurrentAddressText() const;
  int LastRow() const { return RowCount() - 1; }
  // The map row of a fuse (the last row for fuses past it).
  int RowOf(int64_t fuse) const;

 private:
  void Init(std::vector<TFuseRow> rows, uint32_t totalFuses);
  void SetTop(int64_t top);
  bool CursorRowExists() const { return RowCount() > 0 && top_ + cursorRow_ <= LastRow(); }

  int* position_ = nullptr;
  TBuffer* linear_ = nullptr;
  std::vector<TFuseRow> rows_;  // row count + 1 entries, the last {total, 0}
  uint32_t total_ = 0;
  int widest_ = 0;
  uint32_t windowSize_ = 0;
  uint32_t valid_ = 0;
  std::vector<uint8_t> window_;
  std::vector<uint8_t> saved_;
  bool dirty_ = false;
  int top_ = 0;
  int firstColumn_ = 0;
  int cursorRow_ = 0;
  int cursorColumn_ = 0;
  int visibleColumns_ = 1;
  int radix_ = 10;
};

}  // namespace zx::app
