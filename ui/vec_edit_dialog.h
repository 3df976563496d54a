// The test-vector editor ("Function Test Vectors Edit"): sixteen vectors at a time, one row per
// vector with its 1-based number and one cell per pin, the one-vector clipboard, the count, the
// cursor's pin and the pin count, scroll bars, and Insert, Copy, Cut and Undo. What keys and
// clicks do is the model's (app::TVecEditData).
#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <string>

#include "app/vec_edit_data.h"
#include "ui/edit_rect.h"

class QPushButton;
class QScrollBar;

namespace zx::ui {

using TVecEditRect = ModelGrid<app::TVecEditData>;

class TVecEditNum : public TVecEditRect {
 public:
  TVecEditNum(app::TVecEditData& data, QWidget* parent);

 protected:
  void OnPaint(QPainter& painter) override;
};

class TVecEditList : public TVecEditRect {
 public:
  TVecEditList(app::TVecEditData& data, int columns, QWidget* parent);

 protected:
  void OnPaint(QPainter& painter) override;
};

// A one-line display pane (clipboard, total, cursor pin, pin count): bold yellow on silver.
class CVecEditLine : public CEditRect {
 public:
  CVecEditLine(int columns, std::function<std::string()> text, QWidget* parent);

 protected:
  void OnPaint(QPainter& painter) override;

 private:
  std::function<std::string()> text_;
};

class CVecEditDialog : public QDialog {
 public:
  static constexpr int kPinColumns = 64;

  CVecEditDialog(TVectorTable* table, QWidget* parent);
  ~CVecEditDialog() override;

  app::TVecEditData& Data() { return *data_; }
  TVecEditNum* NumberPane() const { return numbers_; }
  TVecEditList* VectorPane() const { return vectors_; }
  CVecEditLine* ClipboardPane() const { return clipboard_; }
  CVecEditLine* TotalPane() const { return total_; }
  QScrollBar* VerticalBar() const { return vertical_; }
  QScrollBar* HorizontalBar() const { return horizontal_; }
  QPushButton* Button(const char* name) const;

 private:
  void Refresh();
  void VerticalAction(int action);
  void HorizontalAction(int action);

  std::unique_ptr<app::TVecEditData> data_;
  TVecEditNum* numbers_ = nullptr;
  TVecEditList* vectors_ = nullptr;
  CVecEditLine* clipboard_ = nullptr;
  CVecEditLine* total_ = nullptr;
  CVecEditLine* curPin_ = nullptr;
  CVecEditLine* maxPin_ = nullptr;
  QScrollBar* vertical_ = nullptr;
  QScrollBar* horizontal_ = nullptr;
};

}  // namespace zx::ui
