// The editors' small dialogs: "Buffer Fill", "Buffer Copy" and "Word Swap" of the buffer editor,
// "Buffer Fill" of the fuse-map editor, and "Buffer Search" with its two pattern panes.
#pragma once

#include <QDialog>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/code_page.h"
#include "app/search_pattern_edit.h"
#include "buffers/buffer.h"
#include "ui/edit_rect.h"

class QButtonGroup;
class QLineEdit;
class QVBoxLayout;

namespace zx::ui {

// Shows a number in a field in the radix (signed in radix 10).
void ShowRadixField(QLineEdit* edit, int32_t value, int radix);
// Reads a field in the radix and checks 0 <= value <= max; *value is untouched when it fails.
enum class FieldError { kNone, kCharacters, kRange };
FieldError ParseRadixField(QLineEdit* edit, int radix, int32_t max, int32_t* value);
// The same, showing "Invalid characters found: " or "Value must be in the range
// %lXh(%ld) to %lXh(%ld)." when it fails (the field then has the focus).
bool ReadRadixField(QLineEdit* edit, int radix, int32_t max, int32_t* value);

// A dialog of numeric fields, each read in one radix and limited to 0..its maximum. OK keeps
// the dialog open until every field is valid; the values change only then.
class RadixFieldsDialog : public QDialog {
 public:
  struct Field {
    const char* label;
    const char* name;  // object name of the field
    int32_t max;
    int32_t value;
  };
  RadixFieldsDialog(const char* title, const char* objectName, std::vector<Field> fields, int radix,
                    QWidget* parent);
  void accept() override;
  int32_t Value(int i) const { return fields_[static_cast<size_t>(i)].value; }
  QLineEdit* Edit(int i) const { return edits_[static_cast<size_t>(i)]; }

 protected:
  // Adds the OK, Cancel and Help buttons (call after the dialog's own widgets); Help opens the
  // help file at `helpSection`.
  void AddButtons(const char* helpSection);
  QVBoxLayout* layout_ = nullptr;

 private:
  std::vector<Field> fields_;
  std::vector<QLineEdit*> edits_;
  int radix_;
};

// "Buffer Fill": from, to (0..size - 1) and the byte (0..255).
class CMemEditFill : public RadixFieldsDialog {
 public:
  CMemEditFill(const TBufRange& range, int radix, int size, QWidget* parent);
  TBufRange Range() const { return {Value(0), Value(1), Value(2)}; }
};

// "Buffer Copy": from, to and destination (0..size - 1).
class CMemEditCopy : public RadixFieldsDialog {
 public:
  CMemEditCopy(const TBufRange& range, int radix, int size, QWidget* parent);
  TBufRange Range() const { return {Value(0), Value(1), Value(2)}; }
};

// "Word Swap": from, to (0..size - 1) and the word width (0..1024).
class CMemEditSwap : public RadixFieldsDialog {
 public:
  CMemEditSwap(const TBufRange& range, int radix, int size, QWidget* parent);
  TBufRange Range() const { return {Value(0), Value(1), Value(2)}; }
};

// The fuse-map editor's "Buffer Fill": from and to fuse numbers (0..size - 1) and the pattern,
// "[x] Intact" (0) or "[--] BLOWN" (1), seeded from the blank flag.
class CLogEditFill : public RadixFieldsDialog {
 public:
  CLogEditFill(const TBufRange& range, int blankFlag, int radix, int size, QWidget* parent);
  TBufRange Range() const;
  QButtonGroup* Pattern() const { return pattern_; }

 private:
  QButtonGroup* pattern_ = nullptr;
};

// A pattern pane of the search dialog.
class CMemEditSrhPane : public CEditRect {
 public:
  CMemEditSrhPane(app::SearchPatternEdit& edit, app::SearchPatternEdit::Pane pane,
                  app::CodePageId codePage, QWidget* parent);

 protected:
  bool OnKey(app::EditKey key, int count, bool ctrl) override;
  bool OnClick(int column, int row) override;
  bool OnChar(char32_t ch, int count) override;
  void OnPaint(QPainter& painter) override;

 private:
  app::SearchPatternEdit& edit_;
  app::SearchPatternEdit::Pane pane_;
  app::CodePageId codePage_;
};

// "Buffer Search": edits the search record's pattern directly (kept even on Cancel) and, on
// OK, its direction.
class CMemEditSrh : public QDialog {
 public:
  CMemEditSrh(TSearchSpec& spec, app::CodePageId codePage, QWidget* parent);
  void accept() override;

  CMemEditSrhPane* TextPane() const { return text_; }
  CMemEditSrhPane* HexPane() const { return hex_; }
  QButtonGroup* Direction() const { return direction_; }

 private:
  TSearchSpec& spec_;
  app::SearchPatternEdit edit_;
  CMemEditSrhPane* text_ = nullptr;
  CMemEditSrhPane* hex_ = nullptr;
  QButtonGroup* direction_ = nullptr;
};

}  // namespace zx::ui
