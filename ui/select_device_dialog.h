// "Change Device" and "Auto Select EPROM": the windows over a DeviceSelector.
#pragma once

#include <QDialog>

#include "app/device_selector.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QListWidget;

namespace zx::ui {

class SelectDeviceDialog : public QDialog {
 public:
  // Search mode ("Change Device") when auto is false.
  SelectDeviceDialog(app::DeviceSelector& selector, QWidget* parent);

  QComboBox* SearchBox() const { return search_; }
  QListWidget* VendorList() const { return vendors_; }
  QListWidget* DeviceList() const { return devices_; }
  // The record of the device accepted with OK.
  const TSelectedDevice& Result() const { return result_; }

  void accept() override;

 private:
  void Refresh();
  void ShowInfo();

  app::DeviceSelector& selector_;
  QComboBox* search_ = nullptr;
  QListWidget* vendors_ = nullptr;
  QListWidget* devices_ = nullptr;
  QButtonGroup* types_ = nullptr;
  QLabel *type_ = nullptr, *adapter_ = nullptr, *makerLabel_ = nullptr, *maker_ = nullptr,
         *deviceLabel_ = nullptr, *device_ = nullptr, *note_ = nullptr;
  TSelectedDevice result_{};
  bool refreshing_ = false;
};

}  // namespace zx::ui
