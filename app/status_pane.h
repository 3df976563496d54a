// The device status pane without its window: the texts it shows for the selected device, the
// data file, the checksum, the supplies and the statistics counters.
//
// The groups fill the engine's pane fields (gDevView: size line, kind, checksum, file name,
// vector count) and call SetDevice when they are created; the pane keeps a copy of the record
// and reads the supply levels from the current group when it paints, so it never holds a
// pointer into a group or a buffer that may go away.
#pragma once

#include <cstdint>
#include <string>

#include "devicedb/selected_device.h"

class TDev;

namespace zx::app {

// What the pane shows; empty texts are blank fields.
struct StatusPaneTexts {
  bool deviceSet = false;
  std::string device = "No Actived Device";
  std::string adapter, fileName, note, pins, checksum;
  bool fileHighlighted = false;
  std::string sizeLabel = "Size : ", size;
  std::string codeLabel1 = "Manuf. Code : ", code1;
  std::string codeLabel2 = "Device Code : ", code2;
  std::string vccLabel = "VCC : ", vcc;
  std::string vppLabel = "VPP : ", vpp;
  std::string currentCount = ": ", currentFailures = ": ", targetCount = ": ", maxFailures = ": ";
  std::string programmer;  // "simulated" when the programmer is the simulator
};

class StatusPane {
 public:
  // Fills the device fields from the record and the group's device record (may be null).
  void SetDevice(const TSelectedDevice& device, const TDev* record);
  // Forgets the device (no group).
  void Clear();
  bool HasDevice() const { return deviceSet_; }
  // The texts as the pane paints them now.
  StatusPaneTexts Texts() const;

  void SetProgrammerText(const std::string& text) { programmer_ = text; }

 private:
  bool deviceSet_ = false;
  TSelectedDevice device_{};
  int pinCount_ = 0;
  std::string programmer_;
};

// "%08Xh".
std::string Hex8(uint32_t value);
// Supply level text: "%2.2fV" of hundredths above 0, else "None".
std::string SupplyText(const int32_t* hundredths);

}  // namespace zx::app
