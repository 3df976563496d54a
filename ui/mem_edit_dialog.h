// The buffer editor ("Buffer Edit"): a device-data buffer sixteen bytes to a line in three
// synchronised panes (address, hex, text), the current address, a scroll bar over the whole
// buffer, radix switching, undo of the unsaved changes in view, the checksum of the checksum
// range with its two range fields, and the fill, copy, word swap and search dialogs. What the
// keys and clicks do is the model's (app::CMemEditData); the panes only draw it.
#pragma once

#include <QDialog>
#include <QStringList>
#include <memory>

#include "app/mem_edit_data.h"
#include "ui/edit_rect.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;

namespace zx::ui {

// One of the three panes over the model.
class CMemEditRect : public ModelGrid<app::CMemEditData> {
 public:
  CMemEditRect(app::CMemEditData& data, app::CMemEditData::Pane pane, int columns, QWidget* parent);
  // The window offsets the last paint drew as a search match ([start, end), empty if none).
  int DrawnMatchStart() const { return drawnMatchStart_; }
  int DrawnMatchEnd() const { return drawnMatchEnd_; }
  // The lines the last paint drew.
  const QStringList& PaintedLines() const { return PaintedRows(); }

 protected:
  // Draws the window's bytes, byteText(offset, b) for byte b of a line in the buffer and
  // blanks past it; a typed byte bold white, the search match (once) black on green.
  template <class Text>
  void PaintBytes(QPainter& painter, Text byteText);

  int drawnMatchStart_ = 0;
  int drawnMatchEnd_ = 0;
};

class CMemEditAddress : public CMemEditRect {
 public:
  CMemEditAddress(app::CMemEditData& data, QWidget* parent);

 protected:
  void OnPaint(QPainter& painter) override;
};

class CMemEditHexData : public CMemEditRect {
 public:
  CMemEditHexData(app::CMemEditData& data, QWidget* parent);

 protected:
  void OnPaint(QPainter& painter) override;
};

class CMemEditText : public CMemEditRect {
 public:
  CMemEditText(app::CMemEditData& data, QWidget* parent);

 protected:
  void OnPaint(QPainter& painter) override;
};

class CMemEditCurAddr : public CEditRect {
 public:
  CMemEditCurAddr(app::CMemEditData& data, QWidget* parent);

 protected:
  void OnPaint(QPainter& painter) override;

 private:
  app::CMemEditData& data_;
};

class CMemEditDialog : public QDialog {
 public:
  // Over `buffer` (`size` bytes of it), starting at *windowStart and leaving the window start
  // there; `range` is the caller's checksum range (bit 0 of its flags: the status pane sums
  // the range only; bit 1: the user may change bit 0). *codePage is the text pane's code
  // page, kept for the next opening.
  CMemEditDialog(int* windowStart, TBuffer* buffer, int blankFlag, int wordWidth,
                 TChecksumRange* range, int size, app::CodePageId* codePage, QWidget* parent);
  ~CMemEditDialog() override;

  // OK: reads the range fields (the dialog stays open when one is refused) and sets bit 0 of
  // the range's flags from "Sync. the system panel".
  void accept() override;

  // The recomputation behind ChkSum, Undo, Radix and the block operations: writes the window
  // back, reads the range fields, sums the range and shows the caption.
  void RecomputeChecksum();
  // Search again from the cursor; "Search pattern not found !" when nothing is found.
  void SearchNext();

  app::CMemEditData& Data() { return *data_; }
  CMemEditAddress* AddressPane() const { return address_; }
  CMemEditHexData* HexPane() const { return hex_; }
  CMemEditText* TextPane() const { return text_; }
  CMemEditCurAddr* CurAddrPane() const { return curAddr_; }
  QScrollBar* ScrollBar() const { return scroll_; }
  QGroupBox* ChecksumBox() const { return checksumBox_; }
  QLineEdit* RangeFrom() const { return from_; }
  QLineEdit* RangeTo() const { return to_; }
  QCheckBox* Sync() const { return sync_; }
  QComboBox* CodePageChoice() const { return codePage_; }
  QPushButton* Button(const char* name) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Refresh();
  // The range fields into the caller's range, From first: a refused value ends the exchange
  // (its message shown and the focus on its field) and From, read before a refused To, is kept.
  // `quiet`: no message, and the range only when both are read. False when one is refused.
  bool SaveExchange(bool quiet = false);
  // A range field lost the focus: the range is taken, or the refused value's message is shown
  // and the field gets the focus back.
  void LeaveRangeField(Qt::FocusReason reason);
  // The labels, the range fields and the checksum caption.
  void LoadExchange();
  void ShowCaption();
  void ToggleRadix();
  void Undo();
  // Fill, Copy and Swap: the dialog seeded from the stored range; on OK the operation, the
  // checksum and the panes.
  template <class Dialog>
  void BlockOperation(const TBufRange& stored,
                      void (app::CMemEditData::*operation)(const TBufRange&));
  void Fill();
  void Copy();
  void Swap();
  void Search();
  void Scrolled(int action);
  void InvalidatePanes();

  std::unique_ptr<app::CMemEditData> data_;
  TChecksumRange* range_ = nullptr;
  app::CodePageId* codePageStore_ = nullptr;
  uint32_t checksum_ = 0;
  CMemEditAddress* address_ = nullptr;
  CMemEditHexData* hex_ = nullptr;
  CMemEditText* text_ = nullptr;
  CMemEditCurAddr* curAddr_ = nullptr;
  QScrollBar* scroll_ = nullptr;
  QLabel* addressLabel_ = nullptr;
  QLabel* curAddrLabel_ = nullptr;
  QGroupBox* checksumBox_ = nullptr;
  QLineEdit* from_ = nullptr;
  QLineEdit* to_ = nullptr;
  QCheckBox* sync_ = nullptr;
  QComboBox* codePage_ = nullptr;
  // An exchange with its message runs: the focus moves it makes are not the user's.
  bool exchanging_ = false;
};

}  // namespace zx::ui
