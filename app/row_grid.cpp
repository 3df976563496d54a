/*
 * Turns an editing key into a caret move: sideways keys move the number column's own caret or call
 * the derived grid's cell moves, while the row and page keys act alike in both.
 */
#include "app/row_grid.h"

#include <algorithm>

namespace zx::app {

bool RowGrid::GridKey(bool numberColumn, EditKey key, int count, bool ctrl) {
  // A count of zero or less still moves once.
  const int n = std::max(count, 1);
  switch (key) {
    case EditKey::kLeft:
    case EditKey::kBackspace:
      if (numberColumn)
        numberCaret_ = std::max(numberCaret_ - n, 0);
      else
        MoveLeft(n);
      return true;
    case EditKey::kRight:
      if (numberColumn)
        numberCaret_ = std::min(numberCaret_ + n, kNumberDigits - 1);
      else
        ColumnRight(n);
      return true;
    case EditKey::kUp:
      RowUp(n);
      return true;
    case EditKey::kDown:
      RowDown(n);
      return true;
    case EditKey::kHome:
      if (numberColumn)
        numberCaret_ = 0;
      else
        RowStart();
      return true;
    case EditKey::kEnd:
      if (numberColumn)
        numberCaret_ = kNumberDigits - 1;
      else
        RowEnd();
      return true;
    case EditKey::kPageUp:
      if (ctrl)
        FirstPage();
      else
        PageUp(n);
      return true;
    case EditKey::kPageDown:
      if (ctrl)
        LastPage();
      else
        PageDown(n);
      return true;
    // Not handled here, so the deriving editor can give Delete its own meaning.
    case EditKey::kDelete:
      return false;
  }
  return false;
}

}  // namespace zx::app
