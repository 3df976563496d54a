// What the fuse-map and test-vector editors share: sixteen rows of a longer list in view, a
// number column (an 8-digit number per row with a caret of its own) beside a grid of cells
// scrolled sideways together, and the keys that move through them.
#pragma once

#include "app/edit_keys.h"

namespace zx::app {

class RowGrid {
 public:
  static constexpr int kNumberDigits = 8;

  virtual ~RowGrid() = default;

  virtual void MoveLeft(int n) = 0;
  virtual void ColumnRight(int n) = 0;
  virtual void RowUp(int n) = 0;
  virtual void RowDown(int n) = 0;
  virtual void PageUp(int n) = 0;
  virtual void PageDown(int n) = 0;
  virtual void FirstPage() = 0;
  virtual void LastPage() = 0;
  // Home and End in the cells: the cursor row's first and last cell.
  virtual void RowStart() = 0;
  virtual void RowEnd() = 0;

  // A mouse wheel: rows up (negative) or down.
  void ScrollLines(int lines) {
    if (lines < 0)
      RowUp(-lines);
    else
      RowDown(lines);
  }

  int NumberCaret() const { return numberCaret_; }

 protected:
  // A key in the number column or in the cells, with its repeat count; true when handled.
  bool GridKey(bool numberColumn, EditKey key, int count, bool ctrl);

  int numberCaret_ = 0;
};

}  // namespace zx::app
