/*
 * Lets the user narrow a DeviceSelector down to one device. The selector holds the search text,
 * type, vendor and device: a change in a widget goes to it first, and the lists and the info panel
 * are then filled from its answers. Choosing a device redraws just the panel, the other changes
 * rebuild both lists as well. When IsAutoSelect() is true, the search box, the type buttons and
 * the info panel are not built and their pointers stay null, so code that uses them must check
 * first. accept() gets the record from the selector into result_, where the caller finds it after
 * the dialog ends.
 */
#include "ui/select_device_dialog.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "ui/help.h"

namespace zx::ui {

// Keeps a reference to the selector, which must outlive the dialog. The signals are connected
// after the widgets have their first values, so setting those up does not reach the selector as
// user input.
SelectDeviceDialog::SelectDeviceDialog(app::DeviceSelector& selector, QWidget* parent)
    : QDialog(parent), selector_(selector) {
  const bool autoSelect = selector.IsAutoSelect();
  setObjectName(autoSelect ? "autoSelectDialog" : "changeDeviceDialog");
  setWindowTitle(autoSelect ? "Auto Select EPROM" : "Change Device");
  auto* layout = new QVBoxLayout(this);
  if (!autoSelect) {
    auto* searchLabel = new QLabel("&Search", this);
    layout->addWidget(searchLabel);
    search_ = new QComboBox(this);
    searchLabel->setBuddy(search_);
    search_->setObjectName("searchBox");
    search_->setEditable(true);
    // Without this, Enter would add the typed text to the drop-down, which is to hold the
    // selector's history.
    search_->setInsertPolicy(QComboBox::NoInsert);
    // The text is searched as typed: an editable box would complete it inline from the
    // history (GAL16V8 to GAL16V8-PES), and Enter would accept the completed device. The
    // history is offered in the drop-down list only.
    search_->setCompleter(nullptr);
    search_->lineEdit()->setMaxLength(static_cast<int>(app::kMaxSearchText));
    // Adding the first item to an empty box also puts its text in the edit line; setEditText
    // afterwards restores the selector's own search text, so it has to come after this loop.
    for (const std::string& text : selector.HistoryNewestFirst())
      search_->addItem(QString::fromStdString(text));
    search_->setEditText(QString::fromStdString(selector.SearchText()));
    layout->addWidget(search_);
  }
  auto* lists = new QHBoxLayout;
  auto* vendorBox = new QVBoxLayout;
  auto* vendorLabel = new QLabel("&Vendor", this);
  vendorBox->addWidget(vendorLabel);
  vendors_ = new QListWidget(this);
  vendors_->setObjectName("vendorList");
  vendorLabel->setBuddy(vendors_);
  vendorBox->addWidget(vendors_);
  auto* deviceBox = new QVBoxLayout;
  auto* deviceLabel = new QLabel("&Device", this);
  deviceBox->addWidget(deviceLabel);
  devices_ = new QListWidget(this);
  deviceLabel->setBuddy(devices_);
  devices_->setObjectName("deviceList");
  // Names run down the list and wrap into further columns; Adjust lays them out again when the
  // window is resized.
  devices_->setFlow(QListView::TopToBottom);
  devices_->setWrapping(true);
  devices_->setResizeMode(QListView::Adjust);
  deviceBox->addWidget(devices_);
  lists->addLayout(vendorBox, 1);
  lists->addLayout(deviceBox, 3);
  layout->addLayout(lists, 1);

  if (!autoSelect) {
    auto* typeBox = new QGroupBox("&Type", this);
    auto* row = new QHBoxLayout(typeBox);
    types_ = new QButtonGroup(this);
    // The position here becomes the button's id and is passed to SetType as it is, so PLD sends 3.
    // The order must match the selector's type numbers.
    const char* names[] = {"All", "EPROM", "PROM", "PLD", "MPU"};
    for (int i = 0; i < 5; ++i) {
      auto* radio = new QRadioButton(names[i], typeBox);
      radio->setObjectName(QString("type") + names[i]);
      types_->addButton(radio, i);
      row->addWidget(radio);
    }
    // button() gives null for a type without a button; then none is checked.
    if (auto* b = types_->button(selector.Type())) b->setChecked(true);
    layout->addWidget(typeBox);

    auto* info = new QGroupBox(this);
    auto* grid = new QGridLayout(info);
    auto value = [&](const char* name, int r, int c) {
      auto* label = new QLabel(info);
      label->setObjectName(name);
      grid->addWidget(label, r, c);
      return label;
    };
    grid->addWidget(new QLabel("Type ", info), 0, 0);
    type_ = value("infoType", 0, 1);
    grid->addWidget(new QLabel("Adapter ", info), 0, 2);
    adapter_ = value("infoAdapter", 0, 3);
    // The code labels read so until a device shows its own.
    makerLabel_ = value("infoMakerLabel", 1, 0);
    makerLabel_->setText("Man. Code ");
    maker_ = value("infoMaker", 1, 1);
    deviceLabel_ = value("infoDeviceLabel", 1, 2);
    deviceLabel_->setText("Dev. Code ");
    device_ = value("infoDevice", 1, 3);
    grid->addWidget(new QLabel("Note", info), 2, 0);
    note_ = value("infoNote", 2, 1);
    // value() has already put the note in a single cell. Adding it again moves it, now spanning
    // columns 1 to 3.
    grid->addWidget(note_, 2, 1, 1, 3);
    layout->addWidget(info);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->addButton("HELP", QDialogButtonBox::HelpRole)->setObjectName("help");
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(buttons, &QDialogButtonBox::helpRequested, this, [] { ShowHelp(kHelpDeviceChoice); });

  if (search_) {
    // Picking a history entry changes the edit text too, so typing and picking both arrive here.
    connect(search_, &QComboBox::editTextChanged, this, [this](const QString& text) {
      if (refreshing_) return;
      selector_.SetSearchText(text.toStdString());
      Refresh();
    });
  }
  if (types_) {
    // idClicked comes from a click and not from setChecked, so no refreshing_ check is needed.
    connect(types_, &QButtonGroup::idClicked, this, [this](int id) {
      selector_.SetType(id);
      Refresh();
    });
  }
  // Refresh clears and fills this list, which moves the current row as well. Without the flag
  // those moves would be taken for the user's choice and start Refresh again from inside itself.
  // Row -1 means that no row is current.
  connect(vendors_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (refreshing_ || row < 0) return;
    selector_.SelectVendor(row);
    Refresh();
  });
  connect(devices_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (refreshing_ || row < 0) return;
    selector_.SelectDevice(row);
    ShowInfo();
  });
  // The first click of the pair has already made the row current and passed it to the selector, so
  // accept() takes the device under the mouse.
  connect(devices_, &QListWidget::itemDoubleClicked, this, [this] { accept(); });
  Refresh();
  resize(620, 420);
  if (search_) search_->setFocus();
}

// Rebuilds both lists from the selector. clear() loses the current row, so it is set again after
// the names are in. The search box is left alone, which keeps the cursor in place while the user
// types.
void SelectDeviceDialog::Refresh() {
  refreshing_ = true;
  vendors_->clear();
  for (const std::string& name : selector_.VendorNames())
    vendors_->addItem(QString::fromStdString(name));
  vendors_->setCurrentRow(selector_.VendorIndex());
  devices_->clear();
  for (const std::string& name : selector_.DeviceNames())
    devices_->addItem(QString::fromStdString(name));
  devices_->setCurrentRow(selector_.DeviceIndex());
  devices_->scrollToItem(devices_->currentItem());  // none: nothing scrolls
  refreshing_ = false;
  ShowInfo();
}

// type_ stands for the whole info panel: its labels are built together or not at all.
void SelectDeviceDialog::ShowInfo() {
  if (type_ == nullptr) return;
  const app::DeviceInfo info = selector_.Info();
  type_->setText(QString::fromStdString(info.type));
  adapter_->setText(QString::fromStdString(info.adapter));
  // The two captions are optional. When one is absent, the caption on screen stays, be it the
  // starting text or that of a device shown before.
  if (info.makerLabel) makerLabel_->setText(QString::fromStdString(*info.makerLabel));
  maker_->setText(QString::fromStdString(info.makerCode));
  if (info.deviceLabel) deviceLabel_->setText(QString::fromStdString(*info.deviceLabel));
  device_->setText(QString::fromStdString(info.deviceCode));
  note_->setText(QString::fromStdString(info.note));
}

// The OK button is connected to QDialog::accept, but the call is virtual and lands here, as does a
// double click. The base class closes the dialog, so it is called last.
void SelectDeviceDialog::accept() {
  // OK while nothing is listed does nothing: the dialog stays open.
  if (!selector_.Accept(&result_)) return;
  QDialog::accept();
}

}  // namespace zx::ui
