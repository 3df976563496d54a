// The fuse-map editor ("Fuse Edit"): the fuses of a logic device row by row, "X" intact and
// "-" blown, sixteen rows at a time with the fuse number of every row's first shown fuse and of
// the cursor, scroll bars over the rows and across them, radix, fill and undo. What keys and
// clicks do is the model's (app::TLogEditData).
#pragma once

#include <QDialog>
#include <memory>

#include "app/log_edit_data.h"
#include "ui/edit_rect.h"

class QPushButton;
class QScrollBar;

namespace zx::ui {

using TLogEditRect = ModelGrid<app::TLogEditData>;

class TLogEditAddress : public TLogEditRect {
 public:
  TLogEditAddress(app::TLogEditData& data, QWidget* parent);

 protected:
  void OnPaint(QPainter& painter) override;
};

class TLogEditFuse : public TLogEditRect {
 public:
  TLogEditFuse(app::TLogEditData& data, int columns, QWidget* parent);

 protected:
  void OnPaint(QPainter& painter) override;
};

class TLogEditCurAddr : public CEditRect {
 public:
  TLogEditCurAddr(app::TLogEditData& data, QWidget* parent);

 protected:
  void OnPaint(QPainter& painter) override;

 private:
  app::TLogEditData& data_;
};

class CLogEditDialog : public QDialog {
 public:
  static constexpr int kFuseColumns = 64;

  // Over `linear` laid out by `rows` (see app::TLogEditData), starting at the fuse in
  // *position and leaving the cursor's fuse there; `blankFlag` seeds the fill pattern.
  CLogEditDialog(int* position, TBuffer* linear, std::vector<TFuseRow> rows, uint32_t totalFuses,
                 int blankFlag, QWidget* parent);
  ~CLogEditDialog() override;

  app::TLogEditData& Data() { return *data_; }
  TLogEditAddress* AddressPane() const { return address_; }
  TLogEditFuse* FusePane() const { return fuses_; }
  TLogEditCurAddr* CurAddrPane() const { return curAddr_; }
  QScrollBar* VerticalBar() const { return vertical_; }
  QScrollBar* HorizontalBar() const { return horizontal_; }
  QPushButton* Button(const char* name) const;

 private:
  void Refresh();
  void Fill();
  void VerticalAction(int action);
  void HorizontalAction(int action);

  std::unique_ptr<app::TLogEditData> data_;
  int blankFlag_;
  TLogEditAddress* address_ = nullptr;
  TLogEditFuse* fuses_ = nullptr;
  TLogEditCurAddr* curAddr_ = nullptr;
  QScrollBar* vertical_ = nullptr;
  QScrollBar* horizontal_ = nullptr;
};

}  // namespace zx::ui
