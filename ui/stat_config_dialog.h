// "Statistic Configuration": the four counters with their spin buttons (0 to 500000), the
// eight flags under "Action" and "Active", Reset, OK and Cancel. OK hands the fields to the
// StatConfigModel; a refused counter shows its message and keeps the dialog open.
#pragma once

#include <QDialog>
#include <array>

#include "app/stat_config.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace zx::ui {

class StatConfigDialog : public QDialog {
 public:
  StatConfigDialog(app::StatConfigModel& model, QWidget* parent);
  void accept() override;

  // Current count, target count, current failures, maximum failures.
  QLineEdit* Counter(int i) const { return counters_[static_cast<size_t>(i)]; }
  QToolButton* Up(int i) const { return up_[static_cast<size_t>(i)]; }
  QToolButton* Down(int i) const { return down_[static_cast<size_t>(i)]; }
  // Count, Alarm, Mass Production, Program, Verify, Blank Check, Erase, Memory Protect.
  QCheckBox* Flag(int bit) const { return flags_[static_cast<size_t>(bit)]; }
  QPushButton* ResetButton() const { return reset_; }

 private:
  void Show(const app::StatConfigEntries& entries);
  app::StatConfigEntries Entries() const;
  void Step(int i, int by);

  app::StatConfigModel& model_;
  std::array<QLineEdit*, 4> counters_{};
  std::array<QToolButton*, 4> up_{};
  std::array<QToolButton*, 4> down_{};
  std::array<QCheckBox*, 8> flags_{};
  QPushButton* reset_ = nullptr;
};

}  // namespace zx::ui
