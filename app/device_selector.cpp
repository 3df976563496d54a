/*
 * Runs the device search behind the selection dialogs on one open database. Open comes first, then
 * StartSearch or StartAutoSelect picks the mode, the user's choices move the vendor and device
 * indexes, and Accept copies out the result. The list of vendors holds plain pointers into the
 * collection read by Open, and each vendor keeps its own list of matching devices, which must be
 * rebuilt when that vendor becomes current. The category filter and the name pattern are globals,
 * so searches of two selectors would affect each other.
 */
#include "app/device_selector.h"

#include <cstdio>

#include "app/device_tables.h"
#include "app/settings_files.h"
#include "devicedb/vendor_list.h"
#include "streams/file_helpers.h"
#include "streams/resource_file.h"

namespace zx::app {

// Changes only the ASCII letters a to z, whatever the locale: "am 27c256" becomes "AM27C256". Text
// of blanks alone becomes empty.
std::string NormalizePattern(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == ' ') continue;
    out += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return out;
}

// Constructor and destructor are defined here because the unique_ptr member needs the full
// TResourceFile type, which the header only declares.
DeviceSelector::DeviceSelector() = default;

DeviceSelector::~DeviceSelector() {
  Release();
}

// Frees from the users down to the owner: first the pointers into the collection, then the
// collection, then the database file. The globals are cleared only if they still point to this
// selector's objects, so those of another owner stay as they are. It may be called repeatedly, as
// Open and the destructor do.
void DeviceSelector::Release() {
  filtered_.clear();
  if (all_ != nullptr) {
    if (gVendorCollection == all_) gVendorCollection = nullptr;
    delete all_;
    all_ = nullptr;
  }
  FreeReadVendors();
  if (database_) {
    if (gDeviceDatabase == database_.get()) SetDeviceDatabase(nullptr);
    database_.reset();
  }
}

bool DeviceSelector::Open(const std::string& databaseName) {
  Release();
  RegisterDevicedbTypes();
  path_ = FindDataFile(databaseName);
  if (!CanOpenFile(path_.c_str())) return false;
  database_ =
      std::make_unique<TResourceFile>(new fpstream(path_.c_str(), std::ios::in | std::ios::binary));
  if (!database_->IndexRead()) {
    Release();
    return false;
  }
  SetDeviceDatabase(database_.get());
  all_ = database_->Get<TVendorCollection>("AllDevice");
  if (gVendorCollection == all_) gVendorCollection = nullptr;  // the selector owns it
  int32_t listed = 0;
  // A null collection has two causes. If the index lists "AllDevice", reading it failed and Open
  // fails; if not, the database simply has none and the lists stay empty.
  if (all_ == nullptr && database_->Index()->Search("AllDevice", listed)) {
    Release();
    return false;
  }
  return true;
}

// The order matters: the mode and the category filter are set before SetSearchText, which runs the
// search and resets both indexes; SelectVendor then resets the device, so SelectDevice comes last.
// Saved indexes that no longer fit the lists are ignored and the search's own choice stays.
void DeviceSelector::StartSearch(const std::string& stateFile, bool saveState) {
  autoSelect_ = false;
  stateFile_ = stateFile;
  saveState_ = saveState;
  SelDevState state;
  std::vector<uint8_t> bytes;
  if (!stateFile.empty() && ReadFileBounded(stateFile, 1 << 20, &bytes))
    ParseSelDevState(bytes, &state);
  history_ = state.history;
  type_ = state.typeChoice;
  gCategoryFilter = static_cast<int16_t>(type_);
  SetSearchText(state.searchText);
  SelectVendor(state.vendorIndex);
  SelectDevice(state.deviceIndex);
}

void DeviceSelector::StartAutoSelect(uint16_t makerCode, uint16_t deviceCode) {
  autoSelect_ = true;
  makerCode_ = makerCode;
  deviceCode_ = deviceCode;
  // 1 is the EPROM type; the empty name pattern keeps text from an earlier search out of this
  // mode.
  gCategoryFilter = 1;
  type_ = 1;
  SetNamePattern("");
  filtered_.clear();
  if (all_ != nullptr && makerCode != 0) {
    for (int32_t i = 0; i < all_->count; ++i) {
      TVendor* vendor = all_->Item(i);
      if (vendor->FindByChipId(makerCode, deviceCode)) filtered_.push_back(vendor);
    }
  }
  vendor_ = filtered_.empty() ? -1 : 0;
  device_ = vendor_ == 0 ? 0 : -1;
}

void DeviceSelector::SetSearchText(const std::string& text) {
  searchText_ = text.substr(0, kMaxSearchText);
  if (!autoSelect_) ApplySearch();
}

void DeviceSelector::SetType(int type) {
  if (type < 0 || type >= kSelDevTypes || autoSelect_) return;
  type_ = type;
  gCategoryFilter = static_cast<int16_t>(type);
  ApplySearch();
}

// Rebuilds the vendor list for the current text and type, then picks the first entry to show.
// Without a match both indexes stay -1.
void DeviceSelector::ApplySearch() {
  SetNamePattern(searchText_.c_str());
  filtered_.clear();
  vendor_ = -1;
  device_ = -1;
  if (all_ == nullptr) return;
  bool matched = false;
  for (int32_t i = 0; i < all_->count; ++i) {
    TVendor* vendor = all_->Item(i);
    // Vendors have their device lists refreshed only until the first hit; the later ones are just
    // asked whether they match. Their lists are rebuilt once they are chosen, below or in
    // SelectVendor.
    const int hit = matched ? vendor->HasMatch() : vendor->RefreshDevices();
    if (hit) {
      matched = true;
      filtered_.push_back(vendor);
    }
  }
  if (filtered_.empty()) return;
  int32_t v = 0, d = 0;
  const std::string pattern = gNamePattern;
  auto findPrefix = [&](int mode) {
    for (size_t i = 0; i < filtered_.size(); ++i) {
      int32_t index = 0;
      if (filtered_[i]->FindNamePrefix(mode, &index)) {
        v = static_cast<int32_t>(i);
        d = index;
        return true;
      }
    }
    return false;
  };
  // A pattern starting with a digit, such as "27C256", is tried in mode 1 alone; others try mode 0
  // and then mode 2. The first vendor with a hit wins, and without one the first device of the
  // first vendor is chosen.
  if (!pattern.empty()) {
    if (pattern[0] >= '0' && pattern[0] <= '9') {
      findPrefix(1);
    } else if (!findPrefix(0)) {
      findPrefix(2);
    }
  }
  vendor_ = v;
  filtered_[static_cast<size_t>(v)]->RefreshDevices();
  device_ = d;  // a listed vendor lists at least one device, and a prefix's index is in its list
}

TVendor* DeviceSelector::CurrentVendor() const {
  return vendor_ >= 0 && static_cast<size_t>(vendor_) < filtered_.size()
             ? filtered_[static_cast<size_t>(vendor_)]
             : nullptr;
}

const TDevice* DeviceSelector::CurrentDevice() const {
  TVendor* vendor = CurrentVendor();
  if (vendor == nullptr || device_ < 0 || device_ >= vendor->List().count) return nullptr;
  return vendor->List().Item(device_);
}

void DeviceSelector::SelectVendor(int index) {
  if (index < 0 || static_cast<size_t>(index) >= filtered_.size()) return;
  vendor_ = index;
  TVendor* vendor = CurrentVendor();
  // The vendor's list must be rebuilt by the rule of the current mode, or auto-select would show
  // devices with other codes.
  if (autoSelect_)
    vendor->FindByChipId(makerCode_, deviceCode_);
  else
    vendor->RefreshDevices();
  device_ = vendor->List().count > 0 ? 0 : -1;
}

void DeviceSelector::SelectDevice(int index) {
  TVendor* vendor = CurrentVendor();
  if (vendor == nullptr || index < 0 || index >= vendor->List().count) return;
  device_ = index;
}

std::vector<std::string> DeviceSelector::VendorNames() const {
  std::vector<std::string> names;
  for (TVendor* vendor : filtered_)
    names.emplace_back(vendor->Name());
  return names;
}

std::vector<std::string> DeviceSelector::DeviceNames() const {
  std::vector<std::string> names;
  if (TVendor* vendor = CurrentVendor()) {
    for (int32_t i = 0; i < vendor->List().count; ++i)
      names.emplace_back(vendor->List().Item(i)->Name());
  }
  return names;
}

DeviceInfo DeviceSelector::Info() const {
  DeviceInfo info;
  const TDevice* d = CurrentDevice();
  if (d == nullptr) {
    info.note = "No device matched !";
    return info;
  }
  info.type = CategoryName(d->category);
  info.adapter = AdapterName(d->adapterIndex);
  // An entry in the id table replaces the device's own codes and labels. Index 1 gives "0020h" and
  // "008Dh" with "Man. ID:" and "Dev ID1:".
  if (const DeviceIdEntry* id = FindDeviceIdEntry(d->idTableIndex)) {
    info.makerCode = CodeText(id->makerId);
    info.deviceCode = CodeText(id->deviceIds.empty() ? 0 : id->deviceIds[0]);
    info.makerLabel = std::string(id->makerLabel) + ":";
    info.deviceLabel = std::string(id->deviceLabel) + ":";
  } else {
    info.makerCode = CodeText(d->makerCode);
    info.deviceCode = CodeText(d->deviceCode);
    info.makerLabel = "Man. Code:";
    info.deviceLabel = "Dev. Code:";
  }
  info.note = DeviceNote(d->noteIndex);
  return info;
}

std::vector<std::string> DeviceSelector::HistoryNewestFirst() const {
  std::vector<std::string> out;
  for (auto it = history_.rbegin(); it != history_.rend() && out.size() < kHistoryShown; ++it)
    out.push_back(*it);
  return out;
}

SelDevState DeviceSelector::State() const {
  SelDevState s;
  s.typeChoice = type_;
  // An index of -1, nothing listed, is saved as 0, the first entry.
  s.vendorIndex = vendor_ < 0 ? 0 : vendor_;
  s.deviceIndex = device_ < 0 ? 0 : device_;
  s.searchText = searchText_;
  s.history = history_;
  return s;
}

// The result is built in a local first, so *out stays untouched when no device is listed.
bool DeviceSelector::Accept(TSelectedDevice* out) {
  const TDevice* d = CurrentDevice();
  if (d == nullptr) return false;
  TSelectedDevice result{};
  d->CopyTo(result, CurrentVendor()->Name());
  *out = result;
  if (!autoSelect_) {
    const std::string normalised = NormalizePattern(searchText_);
    if (!normalised.empty()) history_.push_back(normalised.substr(0, kMaxHistoryText));
    // Added after the search text, so the device comes first in the newest-first list. State() is
    // taken after both, so the file includes them.
    history_.push_back(std::string(CurrentVendor()->Name()) + " " + d->Name());
    if (saveState_ && !stateFile_.empty())
      WriteFileReplacing(stateFile_, EncodeSelDevState(State()));
  }
  return true;
}

}  // namespace zx::app
