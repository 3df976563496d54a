/*
 * Builds the texts of the status pane from a copied device record and the engine's global state.
 * SetDevice and Clear change the stored device, while Texts reads the checksum, file, counters,
 * link and supplies afresh at each call, so a change in them shows at the next paint. Without a
 * device, only the programmer row is filled in.
 */
#include "app/status_pane.h"

#include <cstdio>

#include "app/device_tables.h"
#include "app/number_text.h"
#include "devicedb/dev_record.h"
#include "devicedb/script_records.h"
#include "engine/groups/dev_group.h"
#include "engine/groups/dev_group_factory.h"
#include "engine/link/engine_state.h"
#include "services/shell.h"
#include "usb/usb_unit.h"

namespace zx::app {

namespace {

// Copies a fixed name field up to its terminator (or its end).
std::string Name(const char* field, size_t size) {
  // The size bounds the scan because a name that fills its field may have no terminator.
  size_t n = 0;
  while (n < size && field[n] != '\0')
    ++n;
  return std::string(field, n);
}

}  // namespace

std::string Hex8(uint32_t value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08Xh", value);
  return buf;
}

std::string SupplyText(const int32_t* hundredths) {
  // A missing level and a level of zero or below both read "None"; otherwise 500 hundredths become
  // 5.00 and get the "V".
  if (hundredths == nullptr || *hundredths <= 0) return "None";
  return FormatFixed(*hundredths / 100.0, 2, 0) + "V";
}

std::string ProgrammerText(const ProgrammerState& state) {
  std::string text;
  if (state.usb) {
    // On USB a unit that answered is named first; the search flag only tells apart the two demo
    // cases.
    if (!state.demo)
      text = "USB unit " + state.unit;
    else if (state.searched)
      text = "no USB unit found: demo mode";
    else
      text = "USB, not searched yet";
  } else if (!state.searched) {
    // This must come before the demo test: until a search has run, demo mode does not mean that no
    // programmer was found.
    text = "parallel port, not searched yet";
  } else if (state.demo) {
    text = "none found on the parallel port: demo mode";
  } else if (state.linkWord >= 1 && state.linkWord <= 3) {
    text = "parallel port LPT " + std::to_string(state.linkWord);
  } else if (state.linkWord == 0) {
    text = "parallel port: the programmer does not answer";
  } else {
    // The longest text is 26 characters, eight hex digits, the "h" and the terminator, 36 bytes in
    // all.
    char address[48];
    std::snprintf(address, sizeof address, "parallel port at I/O Port %Xh", state.ioAddress);
    text = address;
  }
  if (state.simulated) text += " (simulated)";
  return text;
}

void StatusPane::SetDevice(const TSelectedDevice& device, const TDev* record) {
  device_ = device;
  deviceSet_ = true;
  // Only the number is kept, so the record may go away after the call. Without a record or its
  // pins the pane shows 0.
  pinCount_ = record != nullptr && record->pins ? record->pins->desc.pinCount : 0;
}

void StatusPane::Clear() {
  deviceSet_ = false;
  device_ = TSelectedDevice{};
  pinCount_ = 0;
}

StatusPaneTexts StatusPane::Texts() const {
  StatusPaneTexts t;
  ProgrammerState link;
  link.simulated = simulated_;
  link.usb = usb_;
  link.searched = searched_;
  link.demo = gDemoMode != 0;
  link.linkWord = gPortLinkIcon;
  link.ioAddress = gPortSettings.ioAddress;
  link.unit = gUsbUnitSerial;
  t.programmer = ProgrammerText(link);
  const TStatCounters& c = gStatCounters;
  // Bit 0 is the Count flag. While it is off, the two running counters are marked with "! "
  // instead of ": "; the target and maximum keep the colon.
  const char* mark = (c.flags & 1) ? ": " : "! ";
  if (!deviceSet_) return t;  // the counters show once a device is set
  t.deviceSet = true;
  t.currentCount = mark + std::to_string(c.currentCount);
  t.currentFailures = mark + std::to_string(c.currentFailures);
  t.targetCount = ": " + std::to_string(c.targetCount);
  t.maxFailures = ": " + std::to_string(c.maxFailures);

  t.device =
      Name(device_.vendorName, kVendorNameSize) + " " + Name(device_.deviceName, kDeviceNameSize);
  t.adapter = AdapterName(device_.adapterIndex);
  t.note = DeviceNote(device_.noteIndex);
  t.pins = std::to_string(pinCount_);
  t.checksum = Hex8(gDevView.checksum);
  t.fileName = gDevView.fileName.empty() ? "No File" : gDevView.fileName;
  // Changed data without a file came from the user. Changed data with a file keeps the file's name
  // and is only highlighted.
  if (gDevView.changed && t.fileName == "No File") t.fileName = "User Input";
  t.fileHighlighted = gDevView.changed != 0;

  // The labels start with default texts, so they are emptied here; a kind that sets none of them
  // then shows blank rows.
  t.codeLabel1.clear();
  t.codeLabel2.clear();
  t.vccLabel.clear();
  t.vppLabel.clear();
  t.sizeLabel.clear();
  switch (gDevView.deviceKind) {
    case 0: {
      t.sizeLabel = "Size : ";
      t.size = gDevView.sizeLine;
      if (const DeviceIdEntry* id = FindDeviceIdEntry(device_.idTableIndex)) {
        t.codeLabel1 = std::string(id->makerLabel) + " : ";
        t.code1 = CodeText(id->makerId);
        t.codeLabel2 = std::string(id->deviceLabel) + " : ";
        // An entry may list several device codes; the first one is shown, or 0 when the list is
        // empty.
        t.code2 = CodeText(id->deviceIds.empty() ? 0 : id->deviceIds[0]);
      } else {
        t.codeLabel1 = "Manu. Code : ";
        t.code1 = CodeText(device_.makerCode);
        t.codeLabel2 = "Device Code : ";
        t.code2 = CodeText(device_.deviceCode);
      }
      // The group may be null, and then both supplies read "None".
      const TProgramableDevGroup* group = gCurrentGroup;
      t.vccLabel = "VCC : ";
      t.vcc = SupplyText(group ? group->VccValue() : nullptr);
      t.vppLabel = "VPP : ";
      t.vpp = SupplyText(group ? group->VppValue() : nullptr);
      break;
    }
    case 1:
    case 2:
      t.sizeLabel = gDevView.deviceKind == 1 ? "Fuse : " : "DataSize : ";
      t.size = gDevView.sizeLine;
      t.codeLabel1 = "Vector : ";
      t.code1 = std::to_string(gDevView.vectorCount);
      break;
    default:
      break;
  }
  return t;
}

}  // namespace zx::app
