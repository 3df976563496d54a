/*
 * Builds the status pane as one grid of captions and values, with a boxed group of counters and
 * buttons at its right, and refreshes it from a set of ready-made texts. The constructor creates
 * the widgets once and keeps pointers to those that change; Show then only replaces texts and one
 * colour. Values that may be long sit in labels that shorten what they display but keep the full
 * text, and both writing and reading go through helpers that tell the two label classes apart.
 */
#include "ui/dev_view.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "ui/elided_label.h"

namespace zx::ui {

namespace {
const QColor kValue(90, 90, 110);
const QColor kHighlight(0, 160, 160);
const QColor kDevice(0, 0, 255);

// Changes a copy of the label's palette and sets it back, so the other colour roles stay as they
// were.
void SetColour(QLabel* label, QColor colour) {
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, colour);
  label->setPalette(p);
}

// QLabel::setText is not virtual, so calling it through the base pointer would bypass the full
// text kept by an ElidedLabel. The cast finds those labels first.
void SetText(QLabel* label, const std::string& text) {
  const QString t = QString::fromStdString(text);
  if (auto* value = dynamic_cast<ElidedLabel*>(label)) {
    value->SetFullText(t);
    return;
  }
  label->setText(t);  // the same text again repaints nothing
}
}  // namespace

// The colour also selects the class: black gives a plain caption, any other colour a shortening
// value label. The grid must already be this widget's layout, since the new label is added through
// layout(). The object name is what Field looks up.
QLabel* DevView::Add(const char* name, int row, int column, QColor colour, int columns,
                     const QString& widest) {
  // The values may be long (a file's path): they never widen the pane. The labels beside them
  // ("Size : ", "Manuf. Code : ", ...) are short and always shown whole.
  QLabel* label = colour == Qt::black ? new QLabel(this) : new ElidedLabel(this);
  label->setObjectName(name);
  // A value keeps room for the widest text it shows as a rule, so the pane is readable at the
  // window's minimum size; only a longer text (a long path, a long name) is shortened.
  label->setMinimumWidth(label->fontMetrics().horizontalAdvance(widest));
  // Without this QLabel guesses the format, and a file name or note that resembles markup would be
  // rendered instead of shown literally.
  label->setTextFormat(Qt::PlainText);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  SetColour(label, colour);
  static_cast<QGridLayout*>(layout())->addWidget(label, row, column, 1, columns);
  return label;
}

DevView::DevView(QWidget* parent) : QWidget(parent) {
  setObjectName("devView");
  auto* grid = new QGridLayout(this);
  // These captions never change, so no pointer or object name is kept; their parent deletes them.
  auto fixed = [&](const char* text, int row, int column) {
    grid->addWidget(new QLabel(text, this), row, column);
  };
  // A vendor and device name of 20 characters; a checksum; a size line, a supply level and a
  // code (digits are as wide as each other).
  const QString deviceName(20, QLatin1Char('0'));
  fixed("Device : ", 0, 0);
  device_ = Add("device", 0, 1, kDevice, 1, deviceName);
  SetText(device_, "No Actived Device");
  fixed("Adapter : ", 1, 0);
  adapter_ = Add("adapter", 1, 1, kValue, 1, deviceName);
  fixed("Pin : ", 2, 0);
  pins_ = Add("pins", 2, 1, kValue, 1, "000");
  fixed("Check Sum : ", 3, 0);
  checksum_ = Add("checksum", 3, 1, kValue, 1, "00000000h");
  sizeLabel_ = Add("sizeLabel", 0, 2, Qt::black);
  SetText(sizeLabel_, "Size : ");
  size_ = Add("size", 0, 3, kValue, 1, "0000000hX16");
  vccLabel_ = Add("vccLabel", 1, 2, Qt::black);
  SetText(vccLabel_, "VCC : ");
  vcc_ = Add("vcc", 1, 3, kValue, 1, "00.00V");
  vppLabel_ = Add("vppLabel", 2, 2, Qt::black);
  SetText(vppLabel_, "VPP : ");
  vpp_ = Add("vpp", 2, 3, kValue, 1, "00.00V");
  code1Label_ = Add("code1Label", 3, 2, Qt::black);
  SetText(code1Label_, "Manuf. Code : ");
  code1_ = Add("code1", 3, 3, kValue, 1, "0000h");
  code2Label_ = Add("code2Label", 4, 2, Qt::black);
  SetText(code2Label_, "Device Code : ");
  code2_ = Add("code2", 4, 3, kValue, 1, "0000h");
  fixed("File : ", 5, 0);
  // Starts in column 1 and spans three, so it covers columns 1 to 3 and ends where the counters'
  // column 4 begins.
  file_ = Add("file", 5, 1, kValue, 3);
  fixed("Note : ", 6, 0);
  note_ = Add("note", 6, 1, kHighlight, 3);
  fixed("Programmer : ", 7, 0);
  programmer_ = Add("programmer", 7, 1, kValue, 3);
  // The two value columns share the spare width equally, and the captions keep their natural size.
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);

  auto* counters = new QGroupBox(this);
  auto* c = new QGridLayout(counters);
  auto counter = [&](const char* label, const char* name, int row) {
    c->addWidget(new QLabel(label, counters), row, 0);
    // Show later replaces this whole text, so the leading colon stays only if the new text brings
    // its own.
    auto* value = new QLabel(": ", counters);
    value->setObjectName(name);
    SetColour(value, kValue);
    c->addWidget(value, row, 1);
    return value;
  };
  current_ = counter(" Current Count", "currentCount", 0);
  target_ = counter("Target Count", "targetCount", 1);
  failures_ = counter("Current Failure", "currentFailures", 2);
  maxFailures_ = counter("Max Failure", "maxFailures", 3);
  onOff = new QPushButton("OnOff", counters);
  config = new QPushButton("Config", counters);
  reset = new QPushButton("Reset", counters);
  alarm = new QPushButton("Alarm", counters);
  onOff->setObjectName("onOffButton");
  config->setObjectName("configButton");
  reset->setObjectName("resetButton");
  alarm->setObjectName("alarmButton");
  c->addWidget(onOff, 4, 0);
  c->addWidget(config, 4, 1);
  c->addWidget(reset, 5, 0);
  c->addWidget(alarm, 5, 1);
  // Eight rows from row 0 cover rows 0 to 7, down to the programmer line.
  grid->addWidget(counters, 0, 4, 8, 1);
}

// With no device set, only the programmer and device texts are updated and the other labels keep
// what they last showed.
void DevView::Show(const app::StatusPaneTexts& t) {
  SetText(programmer_, t.programmer);
  if (!t.deviceSet) {
    SetText(device_, t.device);
    return;
  }
  SetText(device_, t.device);
  SetText(adapter_, t.adapter);
  SetText(pins_, t.pins);
  SetText(checksum_, t.checksum);
  SetText(file_, t.fileName);
  // Set on every refresh, so the highlight goes away again once the flag is false.
  SetColour(file_, t.fileHighlighted ? kHighlight : kValue);
  SetText(note_, t.note);
  SetText(sizeLabel_, t.sizeLabel);
  SetText(size_, t.size);
  SetText(code1Label_, t.codeLabel1);
  SetText(code1_, t.code1);
  SetText(code2Label_, t.codeLabel2);
  SetText(code2_, t.code2);
  SetText(vccLabel_, t.vccLabel);
  SetText(vcc_, t.vcc);
  SetText(vppLabel_, t.vppLabel);
  SetText(vpp_, t.vpp);
  SetText(current_, t.currentCount);
  SetText(failures_, t.currentFailures);
  SetText(target_, t.targetCount);
  SetText(maxFailures_, t.maxFailures);
}

// Returns the full text even where the display is shortened. The search is recursive, so it also
// reaches the counters inside the group box; a name that belongs to no label gives an empty
// string.
QString DevView::Field(const QString& name) const {
  const auto* label = findChild<QLabel*>(name);
  if (const auto* value = dynamic_cast<const ElidedLabel*>(label)) return value->FullText();
  return label ? label->text() : QString();
}

}  // namespace zx::ui
