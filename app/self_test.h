// The hardware self test without a window: the link, the three LEDs, every pin driver of the
// socket against the socket's own read-back, and the levels of the four supply converters,
// run on the programmer the link talks to; the findings go to the message log and to a report
// file named after the programmer unit. The dialog that chooses the items is the windows'
// (AppUi::EditSelfTestOptions); the progress dialog and the questions go through the shell.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zx::app {

// The choices of one self test.
struct TSelfTestOptions {
  int16_t range = 0;        // 0 all pins, 1 one pin
  int32_t pin = 1;          // the one pin (1 to 48)
  int16_t mode = 0;         // 0 loop (until Cancel), 1 single
  uint16_t items = 0x0F;    // bit 0 parallel port, 1 LED display, 2 pin driver, 3 DAC voltage drop
  uint16_t drivers = 0x7F;  // bit 0 TTL, 1 to 4 DAC0 to DAC3, 5 GND, 6 VGND
};
inline constexpr int kSelfTestItems = 4;
inline constexpr uint16_t kAllSelfTestItems = 0x0F;
inline constexpr uint16_t kAllDriverOptions = 0x7F;

// The options of the self test that runs (null outside one).
extern TSelfTestOptions* gSelfTestOptions;

enum class ItemResult { kNotRun, kPassed, kFailed, kCancelled };

struct SelfTestItem {
  const char* name;  // "Parallel Port", "LED Display", "Pin Driver", "DAC Voltage Drop"
  ItemResult result = ItemResult::kNotRun;
  std::vector<std::string> findings;  // what the item logged as a finding (at most 200 lines)
};

struct SelfTestSetup {
  std::string dataFolder;  // the report goes here (ends with '/')
  std::string osDescription;
  bool usb = false;  // the USB build: its link step and its unit's identity
};

class HardwareSelfTest {
 public:
  explicit HardwareSelfTest(SelfTestSetup setup);

  // The Self Test command: logs the start, lets `edit` show the options (true: Execute, false:
  // Done) and runs the items after each Execute under the progress dialog "Self-Testing";
  // afterwards writes the report when the programmer still answers and logs the end.
  void Run(const std::function<bool(TSelfTestOptions*)>& edit);

  // One Execute: the chosen items in order, once (Single) or until Cancel (Loop). After a
  // failed item the box is made safe and the user asked whether to go on. False when the user
  // stopped at an error. An empty item set runs nothing.
  bool RunItems(const TSelfTestOptions& options);

  // The report file in the data folder: true when it was written (its path in *path).
  bool WriteReport(std::string* path);

  const std::array<SelfTestItem, kSelfTestItems>& Items() const { return items_; }
  // The unit's identity text and the report's file name made from it.
  const std::string& Identity() const { return identity_; }

 private:
  ItemResult ParallelPort();
  ItemResult Leds();
  ItemResult PinDrivers(const TSelfTestOptions& options);
  ItemResult DacLevels();
  // Reads every other pin and logs the first that reads `level` (a neighbour that follows the
  // pin set to `setTo`); false only when a read failed.
  bool ScanOthers(int pin, int level, const char* setTo);
  bool CheckPinTtl(int pin);
  bool CheckPinSupply(int pin, uint8_t command, const char* name);
  bool CheckPinGround(int pin, uint8_t command, const char* name);
  // A finding of the running item: logged and kept for the report.
  void Finding(int level, const std::string& text);

  SelfTestSetup setup_;
  std::array<SelfTestItem, kSelfTestItems> items_;
  int current_ = -1;
  std::string identity_;
};

// Puts the box in a safe state: every pin driver, supply driver and ground released (idle),
// the over-current check of the pin-driver reset, the four converters at 0, the pull of
// command 11 back to low. True when every step went out.
bool MakeProgrammerSafe();

// The unit's identity text: in the USB build the claimed unit's; in the parallel-port build
// the seven identity bytes of the box's EEPROM (words 38h to 3Bh of device 40h, low byte
// first), shown as the USB units show theirs ("%c%c" and five "%02x"). Empty when it cannot be
// read or the EEPROM is erased.
std::string ReadUnitIdentityText(bool usb);

// The report's file name: the identity text without separators, control characters and
// bytes outside ASCII, followed by ".rep"; `fallback` when nothing of it is left.
std::string ReportFileName(const std::string& identity, const std::string& fallback);
// The report's file name in each build, so that ZxPar's and ZxUsb's reports on one unit never
// replace each other: ZxPar's is the identity's ("ZX0000000001.rep"), ZxUsb's has "_USB" after
// it ("ZX0000000001_USB.rep"); without an identity "Zentrix-R7PL.rep" and "Zentrix-R7USB.rep".
std::string SelfTestReportName(const std::string& identity, bool usb);

}  // namespace zx::app
