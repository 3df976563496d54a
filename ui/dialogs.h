// The small dialogs of the application: "Set Parallel Port", About, "Project Description",
// "Set Print Range".
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "app/app_ui.h"

class QButtonGroup;
class QComboBox;
class QFormLayout;
class QLineEdit;

namespace zx::ui {

// A parallel port of this computer: its device and base address (from
// /proc/sys/dev/parport/parportN/base-addr).
struct SystemPort {
  std::string device;  // "/dev/parport0"
  uint32_t base = 0;
};
// The ports found under the two folders (tests pass their own).
std::vector<SystemPort> FindSystemPorts(const std::string& procFolder = "/proc/sys/dev/parport",
                                        const std::string& deviceFolder = "/dev");

class PortDialog : public QDialog {
 public:
  PortDialog(const TPortSettings& settings, const std::vector<SystemPort>& ports, QWidget* parent);
  // On OK: the chosen settings (auto search, LPT1..3 or the address).
  TPortSettings Settings() const { return settings_; }
  void accept() override;

  QButtonGroup* Choice() const { return choice_; }
  QLineEdit* Address() const { return address_; }
  QComboBox* Found() const { return found_; }

 protected:
  // The address field taking the focus (by Tab, by a click) chooses the custom address.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TPortSettings settings_;
  QButtonGroup* choice_ = nullptr;
  QLineEdit* address_ = nullptr;
  QComboBox* found_ = nullptr;
};

class AboutDialog : public QDialog {
 public:
  AboutDialog(const app::AboutTexts& texts, QWidget* parent);
};

class ProjectDescriptionDialog : public QDialog {
 public:
  ProjectDescriptionDialog(const std::string& path, const app::ProjectDescription& texts,
                           QWidget* parent);
  app::ProjectDescription Texts() const;
  QLineEdit* Description() const { return description_; }
  QLineEdit* Author() const { return author_; }

 private:
  QLineEdit* description_ = nullptr;
  QLineEdit* author_ = nullptr;
};

// A form row of a hexadecimal field: the label (its '&' marks the key that reaches the field), the
// field, and the radix "h" after it.
void AddHexRow(QFormLayout* form, const char* label, QLineEdit* field);

class PrintRangeDialog : public QDialog {
 public:
  PrintRangeDialog(uint32_t start, uint32_t end, uint32_t sizeLimit, QWidget* parent);
  uint32_t Start() const { return start_; }
  uint32_t End() const { return end_; }
  void accept() override;
  QLineEdit* From() const { return from_; }
  QLineEdit* To() const { return to_; }

 private:
  bool ReadField(QLineEdit* edit, uint32_t* value);
  uint32_t start_, end_, sizeLimit_;
  QLineEdit* from_ = nullptr;
  QLineEdit* to_ = nullptr;
};

}  // namespace zx::ui
