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
  std::string programmer;  // the link in use (ProgrammerText)
};

// What the pane's "Programmer" row tells: which link the program talks through and whether a
// programmer answered there.
struct ProgrammerState {
  bool simulated = false;
  bool usb = false;       // the USB build
  bool searched = false;  // a search for the programmer has run
  bool demo = true;       // no programmer answered (demo mode)
  int linkWord = 0;       // where it answered: 1-3 LPT n, 4 the user's I/O address
  uint32_t ioAddress = 0;
  std::string unit;  // the USB unit's identity
};
// "parallel port LPT 1", "parallel port at I/O Port 278h", "parallel port, not searched yet",
// "none found on the parallel port: demo mode", "parallel port: the programmer does not answer"
// (found before, lost at a later link test), "USB unit ZX0000000001", "USB, not searched yet",
// "no USB unit found: demo mode"; followed by " (simulated)" on the simulator.
std::string ProgrammerText(const ProgrammerState& state);

class StatusPane {
 public:
  // Fills the device fields from the record and the group's device record (may be null).
  void SetDevice(const TSelectedDevice& device, const TDev* record);
  // Forgets the device (no group).
  void Clear();
  bool HasDevice() const { return deviceSet_; }
  // The texts as the pane paints them now.
  StatusPaneTexts Texts() const;

  // The link the program runs on; the row follows the search's result from the engine's state.
  void SetLink(bool simulated, bool usb) {
    simulated_ = simulated;
    usb_ = usb;
    searched_ = false;
  }
  // A search for the programmer has run (from then on demo mode means none was found).
  void SetSearched() { searched_ = true; }

 private:
  bool deviceSet_ = false;
  TSelectedDevice device_{};
  int pinCount_ = 0;
  bool simulated_ = false, usb_ = false, searched_ = false;
};

// "%08Xh".
std::string Hex8(uint32_t value);
// Supply level text: "%2.2fV" of hundredths above 0, else "None".
std::string SupplyText(const int32_t* hundredths);

}  // namespace zx::app
