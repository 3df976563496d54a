// The test-vector editor's model: sixteen vectors of a TVectorTable in view, one pin letter per
// cell, scrolled sideways together, with a one-vector clipboard for copy, cut and insert. The
// window (16 vectors from the top vector) is written back whenever the top vector changes,
// before every clipboard operation and when the model goes. A table whose record size is not
// positive cannot be edited: the model shows it empty and changes nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/edit_keys.h"
#include "app/row_grid.h"

class TVectorTable;

namespace zx::app {

class TVecEditData : public RowGrid {
 public:
  static constexpr int kRows = 16;
  static constexpr int kDefaultColumns = 64;

  enum class Pane { kNumber, kVector };

  // The pin letter ch stands for, upper case (lower case is converted); 0 for a character that
  // is no pin letter.
  static char PinLetter(char32_t ch);

  TVecEditData(TVectorTable* table, int visibleColumns = kDefaultColumns);
  ~TVecEditData() override;
  TVecEditData(const TVecEditData&) = delete;
  TVecEditData& operator=(const TVecEditData&) = delete;

  // ---- Moves ----
  void GoToVector(int64_t top);
  void Normalize();
  void RowUp(int n) override;
  void RowDown(int n) override;
  void ColumnLeft();
  void ColumnRight(int n) override;
  // Lowers the cursor pin column by n, then ColumnLeft when it left the view.
  void MoveLeft(int n) override;
  void SetColumn(int64_t pin);
  void PageUp(int n) override;
  void PageDown(int n) override;
  // The first and the last vector (Ctrl+PgUp, Ctrl+PgDn).
  void FirstPage() override { GoToVector(0); }
  void LastPage() override { GoToVector(int64_t{Count()} - 1); }
  // Pin 1, and the last pin.
  void RowStart() override;
  void RowEnd() override;
  // The vertical scroll bar's position is the cursor's vector: puts the cursor on vector
  // `vector`, keeping its row in view when it can; the window moves only when needed.
  void GoToCursorVector(int64_t vector);

  // ---- Clipboard ----
  void InsertClip();
  void CopyToClip();
  void CutToClip();
  void Undo();

  // ---- Input ----
  bool Key(Pane pane, EditKey key, int count, bool ctrl);
  void Click(Pane pane, int column, int row);
  // A pin letter (vector pane), `count` times, or a digit of the number column.
  bool Char(Pane pane, char32_t ch, int count);
  // Stores a pin letter at the cursor (only on an existing vector).
  void SetPin(char letter);

  void Flush();
  void Reload();

  // ---- What the panes show ----
  bool Editable() const { return length_ > 0; }
  int Count() const;
  int VectorLength() const { return length_; }
  int TopVector() const { return top_; }
  int FirstPin() const { return firstPin_; }
  int CursorRow() const { return cursorRow_; }
  int CursorPin() const { return cursorPin_; }
  int VisibleColumns() const { return visibleColumns_; }
  bool Dirty() const { return dirty_; }
  const std::string& Clipboard() const { return clipboard_; }
  // The vector shown on window row i exists.
  bool RowExists(int i) const { return top_ + i < Count(); }
  // The pin letter at window row i, view column c (0 past the vector's end or for a row
  // without a vector); *modified when it was typed over.
  char Pin(int i, int c, bool* modified) const;
  std::string NumberText(int i) const;  // 8 digits, or blanks past the last vector
  std::string TotalText() const;
  std::string CurrentPinText() const;
  std::string MaxPinText() const;

 private:
  TVectorTable* table_ = nullptr;
  int length_ = 0;
  int top_ = 0;
  int firstPin_ = 0;
  int cursorRow_ = 0;
  int cursorPin_ = 0;
  int visibleColumns_;
  std::string clipboard_;
  std::vector<char> window_;
  std::vector<char> saved_;
  bool dirty_ = false;
  int valid_ = 0;
};

}  // namespace zx::app
