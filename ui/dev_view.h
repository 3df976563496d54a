// The device status pane: the selected device, its data file, checksum, supplies and
// identification codes, the programmer, and the statistics counters with their buttons.
#pragma once

#include <QWidget>

#include "app/status_pane.h"

class QLabel;
class QPushButton;

namespace zx::ui {

class DevView : public QWidget {
 public:
  explicit DevView(QWidget* parent);

  void Show(const app::StatusPaneTexts& texts);
  // The whole text of a field by its object name ("device", "checksum", ...; tests). A field
  // too long for its place shows it shortened (QLabel::text()) with the whole in its tooltip.
  QString Field(const QString& name) const;

  QPushButton* onOff;
  QPushButton* config;
  QPushButton* reset;
  QPushButton* alarm;

 private:
  // A field at (row, column) over `columns` columns; in black, a label, else a value, which
  // keeps at least the room of `widest`.
  QLabel* Add(const char* name, int row, int column, QColor colour, int columns = 1,
              const QString& widest = QString());
  QLabel *device_, *adapter_, *pins_, *checksum_, *file_, *note_, *programmer_;
  QLabel *sizeLabel_, *size_, *code1Label_, *code1_, *code2Label_, *code2_;
  QLabel *vccLabel_, *vcc_, *vppLabel_, *vpp_;
  QLabel *current_, *failures_, *target_, *maxFailures_;
};

}  // namespace zx::ui
