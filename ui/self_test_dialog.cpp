/*
 * Lets the user edit a copy of the self-test options. The constructor sets the widgets from the
 * options it gets, and accept() reads them back, checks them and stores them in options_ when they
 * pass. After Done or a refused Execute, Options() therefore still gives the earlier values. Test
 * items and drivers are bit masks: the position of a text in its table is the bit number of its
 * check box, in both directions.
 */
#include "ui/self_test_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/number_text.h"
#include "app/qt/qt_shell.h"
#include "ui/help.h"

namespace zx::ui {

namespace {

// The order fixes the bits of items: "Pin Driver" is at position 2 and so has the value 4.
const char* const kItemTexts[4] = {"Parallel Port", "LED Display", "Pin Driver",
                                   "DAC Voltage Drop"};
// The order fixes the bits of drivers, from TTL with the value 1 to VGND with the value 64.
const char* const kDriverTexts[7] = {"TTL", "DAC0", "DAC1", "DAC2", "DAC3", "GND", "VGND"};

// Buttons added to the same group exclude each other.
QRadioButton* Radio(const char* text, const char* name, QWidget* parent, QButtonGroup* group) {
  auto* button = new QRadioButton(text, parent);
  button->setObjectName(name);
  group->addButton(button);
  return button;
}

}  // namespace

SelfTestDialog::SelfTestDialog(const app::TSelfTestOptions& options, QWidget* parent)
    : QDialog(parent), options_(options) {
  setObjectName("selfTestDialog");
  setWindowTitle("Hardware Self-Test");
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;

  auto* range = new QGroupBox("&Range", this);
  auto* rangeLayout = new QVBoxLayout(range);
  auto* rangeGroup = new QButtonGroup(range);
  allPins_ = Radio("All Pins", "allPins", range, rangeGroup);
  onePin_ = Radio("One Pin", "onePin", range, rangeGroup);
  rangeLayout->addWidget(allPins_);
  rangeLayout->addWidget(onePin_);
  auto* pinLabel = new QLabel("&Pin Number", range);
  pin_ = new QLineEdit(QString::number(options.pin), range);
  pin_->setObjectName("pinNumber");
  pin_->setMaxLength(static_cast<int>(app::kFieldTextMax));
  pinLabel->setBuddy(pin_);
  rangeLayout->addWidget(pinLabel);
  rangeLayout->addWidget(pin_);
  top->addWidget(range);

  auto* items = new QGroupBox("&Test Items", this);
  auto* itemsLayout = new QVBoxLayout(items);
  for (int bit = 0; bit < 4; ++bit) {
    auto* box = new QCheckBox(kItemTexts[bit], items);
    box->setObjectName(QString("item%1").arg(bit));
    // An items value of 5 (binary 0101) ticks bits 0 and 2, "Parallel Port" and "Pin Driver".
    box->setChecked(((options.items >> bit) & 1) != 0);
    itemsLayout->addWidget(box);
    items_[static_cast<size_t>(bit)] = box;
  }
  top->addWidget(items);

  auto* mode = new QGroupBox("&Mode", this);
  auto* modeLayout = new QVBoxLayout(mode);
  auto* modeGroup = new QButtonGroup(mode);
  loop_ = Radio("Loop", "loop", mode, modeGroup);
  single_ = Radio("Single", "single", mode, modeGroup);
  modeLayout->addWidget(loop_);
  modeLayout->addWidget(single_);
  top->addWidget(mode);
  layout->addLayout(top);

  auto* drivers = new QGroupBox("Driver &Options", this);
  auto* driversLayout = new QGridLayout(drivers);
  for (int bit = 0; bit < 7; ++bit) {
    auto* box = new QCheckBox(kDriverTexts[bit], drivers);
    box->setObjectName(QString("driver%1").arg(bit));
    box->setChecked(((options.drivers >> bit) & 1) != 0);
    // Four boxes to a row: bit 5, "GND", goes to row 1, column 1.
    driversLayout->addWidget(box, bit / 4, bit % 4);
    drivers_[static_cast<size_t>(bit)] = box;
  }
  layout->addWidget(drivers);

  auto* buttons = new QHBoxLayout;
  execute_ = new QPushButton("&Execute", this);
  execute_->setObjectName("execute");
  execute_->setDefault(true);
  done_ = new QPushButton("&Done", this);
  done_->setObjectName("done");
  auto* help = new QPushButton("Help", this);
  help->setObjectName("help");
  connect(help, &QPushButton::clicked, this, [] { ShowHelp(kHelpSelfTest); });
  buttons->addWidget(execute_);
  buttons->addWidget(done_);
  buttons->addWidget(help);
  layout->addLayout(buttons);
  // The call is virtual, so Execute runs the checks in accept() below.
  connect(execute_, &QPushButton::clicked, this, &QDialog::accept);
  connect(done_, &QPushButton::clicked, this, &QDialog::reject);

  (options.range == 0 ? allPins_ : onePin_)->setChecked(true);
  (options.mode == 0 ? loop_ : single_)->setChecked(true);
}

// Starts from options_, so whatever the widgets do not cover keeps its value. A range or mode
// other than 0 was shown as "One Pin" or "Single" and comes back as 1.
void SelfTestDialog::accept() {
  app::TSelfTestOptions chosen = options_;
  chosen.range = static_cast<int16_t>(onePin_->isChecked() ? 1 : 0);
  chosen.mode = static_cast<int16_t>(single_->isChecked() ? 1 : 0);
  // Cleared first, so that an unticked box loses its bit. Boxes 0 and 3 ticked give 1 | 8 = 9.
  chosen.items = 0;
  for (int bit = 0; bit < 4; ++bit) {
    if (items_[static_cast<size_t>(bit)]->isChecked())
      chosen.items = static_cast<uint16_t>(chosen.items | 1u << bit);
  }
  chosen.drivers = 0;
  for (int bit = 0; bit < 7; ++bit) {
    if (drivers_[static_cast<size_t>(bit)]->isChecked())
      chosen.drivers = static_cast<uint16_t>(chosen.drivers | 1u << bit);
  }
  // The pin text is judged only for "One Pin". Text that cannot be read gets the invalid
  // characters message, while a number such as 0 or 49 gets the range message.
  uint32_t pin = 0;
  const bool read = app::ParseUnsignedField(pin_->text().toStdString(), 10, &pin);
  if (chosen.range == 1 && (!read || pin < 1 || pin > 48)) {
    app::ShowQtBox(read ? app::IntRangeMessage(1, 48) : std::string(app::kInvalidCharacters),
                   kBoxOk | kIconExclamation);
    // Runs after the message box closes; the text is selected so that typing replaces it.
    pin_->setFocus();
    pin_->selectAll();
    return;
  }
  // With "All Pins" an unusable number is no error: with 60 in the field the dialog closes and the
  // earlier pin is kept.
  if (read && pin >= 1 && pin <= 48) chosen.pin = static_cast<int32_t>(pin);
  // Checked after the pin, so a bad pin is reported first when both are wrong. The driver boxes
  // have no such check and may all be off.
  if (chosen.items == 0) {
    app::ShowQtBox("Please choose at least one test item !", kBoxOk | kIconExclamation);
    items_[0]->setFocus();
    return;
  }
  // Reached when nothing was refused, so options_ changes as a whole or not at all.
  options_ = chosen;
  QDialog::accept();
}

}  // namespace zx::ui
