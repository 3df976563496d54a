// Device selection without its window: the "Change Device" dialog's search over the device
// database (search text, type, vendor and device lists, the information line) with its state
// file "SelDev.dat" and search history, and the "Auto Select EPROM" dialog's lists of the
// EPROMs that carry a maker and device code.
//
// A selector opens the database for one dialog run and releases every vendor object it read
// when it goes; the history belongs to the selector alone.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/seldev_state.h"
#include "devicedb/selected_device.h"

class TResourceFile;
class TVendor;
class TVendorCollection;
class TDevice;

namespace zx::app {

// The information line of the selected device. With no device listed the labels of the two
// codes have no value: the dialog keeps the ones it shows.
struct DeviceInfo {
  std::string type, adapter, makerCode, deviceCode, note;
  std::optional<std::string> makerLabel, deviceLabel;
};

class DeviceSelector {
 public:
  DeviceSelector();
  ~DeviceSelector();
  DeviceSelector(const DeviceSelector&) = delete;
  DeviceSelector& operator=(const DeviceSelector&) = delete;

  // Opens the database (a bare name is found in the working folder, then the program folder);
  // false when it cannot be read: the file cannot be opened, holds no resource index that can
  // be read, or lists "AllDevice" but it cannot be read whole. A database that reads but has
  // no "AllDevice" opens with empty lists.
  bool Open(const std::string& databaseName);
  // The database file as the last Open found it.
  const std::string& Path() const { return path_; }

  // Search mode: the state of `stateFile` (defaults when it is absent or damaged), the search
  // applied, the saved vendor and device selected. `saveState` false: Accept leaves the file as
  // it is (it belongs to another program on the same data folder).
  void StartSearch(const std::string& stateFile, bool saveState = true);
  // Auto-select mode: the EPROMs of every vendor with these codes (none for maker code 0).
  void StartAutoSelect(uint16_t makerCode, uint16_t deviceCode);

  // ---- What the user does ----
  // Applies a search text (cut to kMaxSearchText characters).
  void SetSearchText(const std::string& text);
  // 0 All, 1 EPROM, 2 PROM, 3 PLD, 4 MPU; re-applies the search text.
  void SetType(int type);
  void SelectVendor(int index);
  void SelectDevice(int index);
  // OK: false (nothing changes) when no device is listed. Otherwise fills *out, and in search
  // mode appends the normalised search text and "vendor device" to the history and writes
  // the state file (a failed write changes nothing else).
  bool Accept(TSelectedDevice* out);

  // ---- What the dialog shows ----
  bool IsAutoSelect() const { return autoSelect_; }
  const std::string& SearchText() const { return searchText_; }
  int Type() const { return type_; }
  std::vector<std::string> VendorNames() const;
  std::vector<std::string> DeviceNames() const;
  int VendorIndex() const { return vendor_; }
  int DeviceIndex() const { return device_; }
  DeviceInfo Info() const;
  // The history for the search box's list, newest first (at most 20).
  std::vector<std::string> HistoryNewestFirst() const;
  // The state as it would be written.
  SelDevState State() const;

 private:
  void ApplySearch();
  TVendor* CurrentVendor() const;
  const TDevice* CurrentDevice() const;
  void Release();

  std::string path_;
  std::unique_ptr<TResourceFile> database_;
  TVendorCollection* all_ = nullptr;  // "AllDevice"
  std::vector<TVendor*> filtered_;    // vendors with a match, in "AllDevice" order
  bool autoSelect_ = false;
  uint16_t makerCode_ = 0, deviceCode_ = 0;
  std::string searchText_;
  int type_ = 0;
  int vendor_ = -1;
  int device_ = -1;
  std::vector<std::string> history_;
  std::string stateFile_;
  bool saveState_ = true;
};

// Upper case, blanks removed.
std::string NormalizePattern(const std::string& text);

}  // namespace zx::app
