// "Hardware Self-Test": the range (all pins or one pin and its number), the test items, the
// mode (loop or single) and the driver options. Execute hands the choices back; Done ends the
// self test. A pin number outside 1 to 48 for one pin, or no test item, is refused with a
// message and the dialog stays.
#pragma once

#include <QDialog>
#include <array>

#include "app/self_test.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace zx::ui {

class SelfTestDialog : public QDialog {
 public:
  SelfTestDialog(const app::TSelfTestOptions& options, QWidget* parent);
  void accept() override;
  const app::TSelfTestOptions& Options() const { return options_; }

  QRadioButton* AllPins() const { return allPins_; }
  QRadioButton* OnePin() const { return onePin_; }
  QLineEdit* PinNumber() const { return pin_; }
  QCheckBox* Item(int bit) const { return items_[static_cast<size_t>(bit)]; }
  QRadioButton* Loop() const { return loop_; }
  QRadioButton* Single() const { return single_; }
  QCheckBox* Driver(int bit) const { return drivers_[static_cast<size_t>(bit)]; }
  QPushButton* ExecuteButton() const { return execute_; }
  QPushButton* DoneButton() const { return done_; }

 private:
  app::TSelfTestOptions options_;
  QRadioButton* allPins_ = nullptr;
  QRadioButton* onePin_ = nullptr;
  QLineEdit* pin_ = nullptr;
  std::array<QCheckBox*, 4> items_{};
  QRadioButton* loop_ = nullptr;
  QRadioButton* single_ = nullptr;
  std::array<QCheckBox*, 7> drivers_{};
  QPushButton* execute_ = nullptr;
  QPushButton* done_ = nullptr;
};

}  // namespace zx::ui
