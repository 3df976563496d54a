/*
 * Runs the programmer's hardware checks over the link and writes their outcome to a report. Run
 * lets the caller's edit function set the options, passes them to RunItems for each accepted
 * round, and finally has WriteReport read the unit's identity and version. The checks share
 * items_: RunItems sets current_ to the item at work, Finding files messages under it, and
 * WriteReport prints what the last round gathered. The pin checks depend on the order of relay,
 * voltage and switch commands, and RunItems finishes by calling MakeProgrammerSafe.
 */
#include "app/self_test.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>

#include "engine/kernel/hw_commands.h"
#include "engine/link/deadlines.h"
#include "engine/link/engine_state.h"
#include "engine/link/prog_command.h"
#include "platform/replacement_file.h"
#include "services/shell.h"
#include "usb/drv_usb.h"
#include "usb/usb_build.h"
#include "usb/usb_unit.h"

namespace zx::app {

// Points at Run's local options while Run works; Run sets it back to null before those options go
// out of scope.
TSelfTestOptions* gSelfTestOptions = nullptr;

namespace {

// Bounds each item's list when the tests repeat in a loop; further messages are still printed.
constexpr size_t kMaxFindings = 200;
constexpr int kPins = 48;

// The pin-driver groups, one per driver-option bit.
enum class Check { kTtl, kSupply, kGround };
struct DriverGroup {
  Check check;
  uint8_t command;   // the pin-driver command of the check
  const char* name;  // the driver's name in the messages
  int channel;       // the converter of a supply group (-1 none)
  uint8_t level;     // its set-up level
  bool (*contains)(int pin);
};

bool AllPins(int pin) {
  return pin >= 1 && pin <= kPins;
}
bool VccPins(int pin) {
  for (int p : {25, 34, 36, 38, 40, 44, 46})
    if (p == pin) return true;
  return false;
}
bool EvenPins(int pin) {
  return AllPins(pin) && pin % 2 == 0;
}
bool OddPins(int pin) {
  return AllPins(pin) && pin % 2 == 1;
}
bool GndPins(int pin) {
  return pin == 15 || pin == 24 || pin == 34;
}
bool VgndPins(int pin) {
  return pin == 3 || (pin >= 9 && pin <= 36) || pin == 41 || pin == 45;
}

// The index is the bit number in options.drivers, so reordering the rows changes which option
// selects which group. The TTL row's command is not used, since CheckPinTtl takes none.
const DriverGroup kDriverGroups[7] = {
    {Check::kTtl, 0, "TTL", -1, 0, AllPins},
    {Check::kSupply, PC_VCC_PIN, "VCC", 0, 0x64, VccPins},
    {Check::kSupply, PC_VHH1A_PIN, "VHH1A", 1, 0x3F, EvenPins},
    {Check::kSupply, PC_VHH1B_PIN, "VHH1B", 2, 0x3F, OddPins},
    {Check::kSupply, PC_VHH2_PIN, "VHH2", 3, 0x46, AllPins},
    {Check::kGround, PC_RELAY_GND_PIN, "relay GND", -1, 0, GndPins},
    {Check::kGround, PC_VIRTUAL_GND_PIN, "virtual GND", -1, 0, VgndPins},
};

// The passes of the supply-level sweep.
struct SweepPass {
  int channel;
  bool (*contains)(int pin);
  int first;  // first pin of the pass
  int last;
  uint8_t firstLevel;
};
bool FirstHalf(int pin) {
  return pin >= 1 && pin <= 24;
}
bool SecondHalf(int pin) {
  return pin >= 25 && pin <= 48;
}
// Channel 3 reaches all 48 pins and is swept in two halves, so it gives two result lines in the
// report.
const SweepPass kSweep[5] = {
    {0, VccPins, 1, 48, 27},   {1, EvenPins, 1, 48, 20},    {2, OddPins, 1, 48, 20},
    {3, FirstHalf, 1, 24, 28}, {3, SecondHalf, 25, 48, 28},
};
// Indexed by converter channel, and must agree with the channels in kDriverGroups.
constexpr uint8_t kSupplyCommand[4] = {PC_VCC_PIN, PC_VHH1A_PIN, PC_VHH1B_PIN, PC_VHH2_PIN};

// One packet under its own deadline.
bool Packet(std::initializer_list<uint8_t> bytes, uint32_t ms = 1000) {
  // The deadline and the cleared error belong to this packet alone, so an earlier failure cannot
  // be taken for its own.
  SetCommTimeoutMs(ms);
  gLinkError = kLinkOk;
  const std::vector<uint8_t> b(bytes);
  return HwSendPacket(b.data(), static_cast<uint16_t>(b.size())) != 0;
}
// A delay inside the box of n x 100 us.
bool Wait100us(uint16_t n) {
  // The count goes low byte first: 10 is sent as 0A 00 and waits 1 ms. The longest wait, 65535 x
  // 100 us, is about 6.6 s, which the 7 s deadline covers.
  return Packet({PC_DELAY_100US, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)}, 7000);
}
bool Switch(uint8_t command, int pin, bool on) {
  // The operand is twice the zero-based pin, plus 1 for on: pin 5 gives 9 for on and 8 for off.
  return Packet({command, static_cast<uint8_t>(pin * 2 - (on ? 1 : 2))});
}
// The level read at a pin (released), or -1 when the read failed.
int ReadLevel(int pin) {
  // A failed read is told from a real level only by gLinkError, so it must be cleared before the
  // call.
  gLinkError = kLinkOk;
  const int level = HwReadPin(pin - 1);
  return gLinkError == kLinkOk ? (level != 0 ? 1 : 0) : -1;
}
bool ResetDrivers() {
  if (gDriver == nullptr) return false;
  SetCommTimeoutMs(1000);
  gLinkError = kLinkOk;
  return gDriver->ResetPinDrivers() != 0;
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

bool Cancelled() {
  return WorkDlgPoll() != 0;
}

const char* ResultText(ItemResult result) {
  switch (result) {
    case ItemResult::kPassed:
      return "Passed";
    case ItemResult::kFailed:
      return "Failed";
    case ItemResult::kCancelled:
      return "Cancelled";
    case ItemResult::kNotRun:
      break;
  }
  return "Not tested";
}

}  // namespace

// ---- The safe state and the unit's identity ------------------------------------------------

bool MakeProgrammerSafe() {
  if (gDriver == nullptr) return false;
  // Each call stands left of its &&, so a failed step does not keep the later ones from being
  // tried. The pin drivers are reset before the converters go to 0, and the result is true only
  // when every step worked.
  bool ok = HwSendIdle() != 0;
  ok = ResetDrivers() && ok;
  for (int channel = 0; channel < 4; ++channel)
    ok = HwSetDac(channel, 0) && ok;
  ok = HwSetGroundRelays(0) && ok;
  return ok;
}

std::string ReadUnitIdentityText(bool usb) {
  if (usb) return gUsbUnitSerial;
  if (gDriver == nullptr) return std::string();
  static constexpr uint8_t kRead[4] = {PC_EEPROM_READ, 0x40, 0x38, 0x03};
  // The identity is copied from this reply, so it may not be larger than 8 bytes. An empty result
  // means that no identity could be read and leads to the fallback file name.
  uint8_t reply[8] = {};
  SetCommTimeoutMs(2000);
  gLinkError = kLinkOk;
  if (!HwSendPacket(kRead, sizeof kRead) || !gDriver->ReadReply(reply, sizeof reply))
    return std::string();
  TUsbIdentity identity{};
  std::memcpy(identity.data(), reply, identity.size());
  if (std::all_of(identity.begin(), identity.end(), [](uint8_t b) { return b == 0xFF; }))
    return std::string();  // an erased EEPROM holds no identity
  return UsbIdentityText(identity);
}

std::string ReportFileName(const std::string& identity, const std::string& fallback) {
  std::string stem;
  for (char c : identity) {
    // Through unsigned char, so that bytes from 0x80 up compare as large values and are dropped
    // even where char is signed. "AB/12:3" becomes "AB123.rep".
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7F || c == '/' || c == '\\' || c == ':') continue;
    stem += c;
  }
  if (stem.empty()) stem = fallback;
  return stem + ".rep";
}

std::string SelfTestReportName(const std::string& identity, bool usb) {
  const std::string fallback = usb ? "Zentrix-R7USB" : "Zentrix-R7PL";
  const std::string unit = ReportFileName(identity, fallback);
  // ZxUsb's report on a unit: the unit's name with "_USB" (the fallback names the build).
  if (!usb || unit == fallback + ".rep") return unit;
  // "A1.rep" becomes "A1_USB.rep".
  return unit.substr(0, unit.size() - std::strlen(".rep")) + "_USB.rep";
}

// ---- The command ---------------------------------------------------------------------------

HardwareSelfTest::HardwareSelfTest(SelfTestSetup setup) : setup_(std::move(setup)) {
  // The index is also the item's bit in options.items and its case number in RunItems.
  items_[0].name = "Parallel Port";
  items_[1].name = "LED Display";
  items_[2].name = "Pin Driver";
  items_[3].name = "DAC Voltage Drop";
}

void HardwareSelfTest::Run(const std::function<bool(TSelfTestOptions*)>& edit) {
  PrintMsg(kMsgResult, "%s", "Hardware self-testing...");
  // Kept across the rounds, so each call of edit starts from the previous choices.
  TSelfTestOptions options;
  gSelfTestOptions = &options;
  bool completed = true;
  const bool usb = setup_.usb;
  if (usb) gUsbTransferMode = kUsbModeQueued;
  // Each true from edit starts one run and false ends the command. completed keeps the outcome of
  // the last run only.
  while (edit(&options)) {
    if ((options.items & kAllSelfTestItems) == 0) continue;  // nothing to run
    ShowWorkDialog("Self-Testing", 1);
    completed = RunItems(options);
    CloseWorkDialog();
  }
  // The report needs the unit's identity and version text, so the link is tried once more after
  // the last run.
  const bool answers = usb ? ConnectUsbMachine() != 0 : HwLinkTest() != 0;
  std::string path;
  const bool written = answers && WriteReport(&path);
  // Stands before the returns below, so the transfer mode is set back on each of them.
  if (usb) gUsbTransferMode = kUsbModeImmediate;
  gSelfTestOptions = nullptr;
  // The user stopped after an error: the report may have been written, but no closing lines
  // appear.
  if (!completed) return;
  PrintMsg(kMsgResult, "%s", "Hardware self-testing complete !");
  // The closing lines name the report only when there is one. The file is named after the
  // unit's identity text (kept to the characters a file name may hold).
  if (!written) return;
  // The path is the data folder followed by the name, so removing the folder's length leaves the
  // bare file name.
  std::string stem = path.substr(setup_.dataFolder.size());
  stem.resize(stem.size() - std::strlen(".rep"));
  if (usb)
    PrintMsg(kMsgInfo, "Serial Number:%s", identity_.c_str());
  else
    PrintMsg(kMsgInfo, "Report file path: %s", setup_.dataFolder.c_str());
  PrintMsg(kMsgInfo, "Report file: %s.rep", stem.c_str());
}

// Returns false only when the user declines to go on after an error; a cancelled run returns true.
// The results are cleared once per call, not per round, so a looping run gathers its findings over
// all rounds.
bool HardwareSelfTest::RunItems(const TSelfTestOptions& options) {
  for (SelfTestItem& item : items_) {
    item.result = ItemResult::kNotRun;
    item.findings.clear();
  }
  // Without this, mode 0 with no item chosen would spin until a user break.
  if ((options.items & kAllSelfTestItems) == 0) return true;
  bool completed = true;
  bool running = true;
  while (running) {
    for (int i = 0; i < kSelfTestItems && running; ++i) {
      if (IsUserBreak()) {
        running = false;
        break;
      }
      if ((options.items >> i) & 1) {
        // Set only around the test itself, so that Finding files a message under the right item.
        current_ = i;
        ItemResult result = ItemResult::kFailed;
        switch (i) {
          case 0:
            result = ParallelPort();
            break;
          case 1:
            result = Leds();
            break;
          case 2:
            result = PinDrivers(options);
            break;
          default:
            result = DacLevels();
            break;
        }
        current_ = -1;
        SelfTestItem& item = items_[static_cast<size_t>(i)];
        // A failure in any round of a loop stays; Cancel never turns into a pass.
        if (item.result != ItemResult::kFailed) item.result = result;
        if (result == ItemResult::kCancelled) {
          running = false;
          break;
        }
        // Tests this round's result, not the stored one, so an old failure does not bring the
        // question up again.
        if (result == ItemResult::kFailed) {
          // Done before the box waits for an answer: a test that gave up early may have left pins
          // driven or a supply raised.
          MakeProgrammerSafe();
          if (MsgBoxFmt(kBoxYesNo | kIconQuestion, "%s",
                        "Error found, do you want to continue ?") != kIdYes) {
            completed = false;
            running = false;
            break;
          }
        }
      }
      WorkDlgSetRange(100, i * 25, 1);
    }
    if (!running) break;
    WorkDlgSetRange(100, 100, 1);
    // Mode 0 repeats the chosen items until a cancel, a user break or a declined error; any other
    // mode makes one round.
    if (options.mode != 0 || IsUserBreak()) running = false;
  }
  MakeProgrammerSafe();
  return completed;
}

void HardwareSelfTest::Finding(int level, const std::string& text) {
  PrintMsg(level, "%s", text.c_str());
  // Outside an item the text is only printed.
  if (current_ < 0) return;
  std::vector<std::string>& findings = items_[static_cast<size_t>(current_)].findings;
  if (findings.size() < kMaxFindings) findings.push_back(text);
}

// ---- The items -----------------------------------------------------------------------------

ItemResult HardwareSelfTest::ParallelPort() {
  if (setup_.usb) {
    if (Cancelled()) return ItemResult::kCancelled;
    if (!ConnectUsbMachine()) {
      Finding(kMsgError, Format("     %s not found.", ProductName()));
      return ItemResult::kFailed;
    }
    // High-speed USB uses bulk packets of 512 bytes and full speed at most 64, which tells the two
    // apart.
    Finding(kMsgInfo, gUsbPacketSize == 512 ? "USB communication Spec : USB 2.00"
                                            : "USB communication Spec : USB 1.10");
    return ItemResult::kPassed;
  }
  PrintMsg(kMsgInfo, "%s", "Testing parallel port...");
  if (Cancelled()) return ItemResult::kCancelled;
  const int found = gPortSettings.autoSearch ? ConnectByPortTable() : ConnectAtPort();
  if (!found) {
    Finding(kMsgError, Format("     %s not found.", ProductName()));
    return ItemResult::kFailed;
  }
  // A custom port has no LPT number and is named by its address; otherwise the zero-based index 0
  // reads as LPT 1.
  if (gPortSettings.portIndex == kPortIndexCustom && !gPortSettings.autoSearch)
    Finding(kMsgInfo, Format("     %s at I/O Port %Xh", ProductName(), gPortSettings.ioAddress));
  else
    Finding(kMsgInfo, Format("     %s at LPT %d", ProductName(), gPortSettings.portIndex + 1));
  return ItemResult::kPassed;
}

// Lights masks 1, 2 and 4 in turn, each for 100 waits of 1 ms, so Cancel is noticed quickly. A
// pass means that the packets got through; the light itself is not read back.
ItemResult HardwareSelfTest::Leds() {
  PrintMsg(kMsgInfo, "%s", "Testing LED...");
  for (int led = 0; led < 3; ++led) {
    if (!Packet({PC_LED, static_cast<uint8_t>(1 << led)})) {
      Finding(kMsgError, Format("The LED packet 40 %02X failed.", 1 << led));
      return ItemResult::kFailed;
    }
    for (int wait = 0; wait < 100; ++wait) {
      if (!Wait100us(10)) {
        Finding(kMsgError, "The delay packet 4F 0A 00 failed.");
        return ItemResult::kFailed;
      }
      if (Cancelled()) return ItemResult::kCancelled;
    }
  }
  return ItemResult::kPassed;
}

// Takes each chosen group through set-up, pin checks and switching off, and stops after the first
// group that fails. A failed check only clears passed, so its group is still switched off before
// the loop ends.
ItemResult HardwareSelfTest::PinDrivers(const TSelfTestOptions& options) {
  PrintMsg(kMsgInfo, "%s", "Test pin driver switching...");
  bool passed = true;
  for (int bit = 0; bit < 7 && passed; ++bit) {
    if (Cancelled()) return ItemResult::kCancelled;
    if (((options.drivers >> bit) & 1) == 0) continue;
    const DriverGroup& group = kDriverGroups[bit];
    bool setUp = true;
    // A supply needs its voltage before a pin is switched to it. The ground checks need the relay
    // setting 0x0F, under which a released pin reads HIGH, so that a working ground switch shows
    // as LOW.
    if (group.check == Check::kSupply)
      setUp = HwSetDac(group.channel, group.level) != 0;
    else if (group.check == Check::kGround)
      setUp = HwSetGroundRelays(0x0F) != 0;
    if (!setUp) {
      Finding(kMsgError, Format("The set-up of the %s drivers failed.", group.name));
      return ItemResult::kFailed;
    }
    auto check = [&](int pin) {
      switch (group.check) {
        case Check::kTtl:
          return CheckPinTtl(pin);
        case Check::kSupply:
          return CheckPinSupply(pin, group.command, group.name);
        case Check::kGround:
          return CheckPinGround(pin, group.command, group.name);
      }
      return false;
    };
    // Range 0 checks the whole group. Otherwise only options.pin is checked, and a group without
    // that pin passes untouched.
    if (options.range == 0) {
      for (int pin = 1; pin <= kPins && passed; ++pin) {
        if (group.contains(pin)) passed = check(pin);
      }
    } else if (group.contains(options.pin)) {
      passed = check(options.pin);
    }
    bool tornDown = true;
    // The pins are released before their voltage or relays change. If the reset fails, the second
    // step is skipped here and left to MakeProgrammerSafe, which RunItems calls after a failure.
    if (group.check == Check::kSupply)
      tornDown = ResetDrivers() && HwSetDac(group.channel, 0);
    else if (group.check == Check::kGround)
      tornDown = ResetDrivers() && HwSetGroundRelays(0);
    if (!tornDown) {
      Finding(kMsgError, Format("The %s drivers could not be switched off.", group.name));
      return ItemResult::kFailed;
    }
  }
  return passed ? ItemResult::kPassed : ItemResult::kFailed;
}

// Looks for a pin that follows the one being driven, and reports the first. The return value tells
// only whether the reads worked: a following pin becomes a finding, but does not make this false.
bool HardwareSelfTest::ScanOthers(int pin, int level, const char* setTo) {
  for (int other = 1; other <= kPins; ++other) {
    if (other == pin) continue;
    const int seen = ReadLevel(other);
    if (seen < 0) return false;
    if (seen == level) {
      Finding(kMsgError, Format("Set pin %d to %s and get %s at pin %d", pin, setTo,
                                level != 0 ? "HIGH" : "LOW", other));
      break;
    }
  }
  return true;
}

// Tests one pin in both directions: pulled HIGH and driven LOW, then pulled LOW and driven HIGH.
// The pull is set against the drive, so a driver that does nothing shows the wrong level. The
// early returns may leave the pin driven, which RunItems clears through MakeProgrammerSafe.
bool HardwareSelfTest::CheckPinTtl(int pin) {
  const int a = pin - 1;
  if (!HwSetGroundRelays(0x0F)) return false;
  int level = ReadLevel(pin);
  if (level < 0) return false;
  if (level == 0) {
    Finding(kMsgError, Format("Unexpected LOW at pin %d when pulling HIGH !", pin));
    return false;
  }
  if (!HwDrivePin(a, 0)) return false;
  // The read-back gives no sign of a broken link, so the error is cleared before and checked after
  // it. A link error fails the pin without a finding about its level.
  gLinkError = kLinkOk;
  if (HwDrivePinRead(a, 0) || gLinkError != kLinkOk) {
    if (gLinkError == kLinkOk)
      Finding(kMsgError, Format("Set pin %d to %s and get %s at pin %d", pin, "LOW", "HIGH", pin));
    return false;
  }
  if (!ScanOthers(pin, 0, "LOW")) return false;
  // State 2 releases the pin, so the next read sees the pull and not the driver.
  if (!HwDrivePin(a, 2) || !HwSetGroundRelays(0)) return false;
  level = ReadLevel(pin);
  if (level < 0) return false;
  if (level == 1) {
    Finding(kMsgError, Format("Unexpected HIGH at pin %d when pulling LOW !", pin));
    return false;
  }
  if (!HwDrivePin(a, 1)) return false;
  gLinkError = kLinkOk;
  if (!HwDrivePinRead(a, 1)) {
    if (gLinkError == kLinkOk)
      Finding(kMsgError, Format("Set pin %d to %s and get %s at pin %d", pin, "HIGH", "LOW", pin));
    return false;
  }
  if (!ScanOthers(pin, 1, "HIGH")) return false;
  return HwDrivePin(a, 2) != 0;
}

bool HardwareSelfTest::CheckPinSupply(int pin, uint8_t command, const char* name) {
  const bool vcc = command == PC_VCC_PIN;
  bool passed = false;
  // VCC gets 20 ms (200 x 100 us) after each switching before anything else happens; the other
  // supplies are read at once.
  if (Switch(command, pin, true) && (!vcc || Wait100us(200))) {
    const int level = ReadLevel(pin);
    if (level == 1) {
      passed = ScanOthers(pin, 1, name);
    } else if (level == 0) {
      Finding(kMsgError, Format("Set pin %d to %s failure !", pin, name));
    }
  }
  // Sent even when switching on or reading failed, so the supply does not stay on the pin for the
  // next check. The pin passes only if this works too.
  const bool off = Switch(command, pin, false) && (!vcc || Wait100us(200));
  return passed && off;
}

// The mirror of CheckPinSupply: LOW is the good level, which holds only while PinDrivers keeps the
// relays at 0x0F.
bool HardwareSelfTest::CheckPinGround(int pin, uint8_t command, const char* name) {
  bool passed = false;
  if (Switch(command, pin, true)) {
    const int level = ReadLevel(pin);
    if (level == 1) {
      Finding(kMsgError, Format("Set pin %d to %s failure !", pin, name));
    } else if (level == 0) {
      passed = ScanOthers(pin, 0, name);
    }
  }
  const bool off = Switch(command, pin, false);
  return passed && off;
}

// Raises each supply step by step and notes the first level at which each pin reads HIGH. This
// measures rather than judges: the item fails only when a command or a read fails.
ItemResult HardwareSelfTest::DacLevels() {
  PrintMsg(kMsgInfo, "%s", "Test output volt drop...");
  for (const SweepPass& pass : kSweep) {
    if (Cancelled()) return ItemResult::kCancelled;
    // Indexed by pin number from 1; element 0 stays unused.
    bool found[kPins + 1] = {};
    int levels[kPins + 1] = {};
    const int channel = pass.channel;
    const bool vcc = channel == 0;
    const uint8_t command = kSupplyCommand[channel];
    // VCC is put on all its pins before the sweep and stays there; the other supplies are switched
    // to one pin at a time at each level.
    if (vcc) {
      for (int pin = pass.first; pin <= pass.last; ++pin) {
        if (pass.contains(pin) && !Switch(command, pin, true)) return ItemResult::kFailed;
      }
    }
    auto unfound = [&] {
      for (int pin = pass.first; pin <= pass.last; ++pin)
        if (pass.contains(pin) && !found[pin]) return true;
      return false;
    };
    // Ends early once every pin has answered. If pin 5 on channel 2 reads LOW at levels 20 to 22
    // and HIGH at 23, 23 is noted and the pin is skipped from then on. A pin that is still LOW at
    // 255 keeps the value 00.
    for (int level = pass.firstLevel; level < 256 && unfound(); ++level) {
      if (!HwSetDac(channel, level) || !Wait100us(100)) return ItemResult::kFailed;
      for (int pin = pass.first; pin <= pass.last; ++pin) {
        if (!pass.contains(pin) || found[pin]) continue;
        if (!vcc && (!Switch(command, pin, true) || !Wait100us(10))) return ItemResult::kFailed;
        const int seen = ReadLevel(pin);
        if (seen < 0) return ItemResult::kFailed;
        if (seen == 1) {
          found[pin] = true;
          levels[pin] = level;
        }
        if (!vcc && !Switch(command, pin, false)) return ItemResult::kFailed;
      }
    }
    // The voltage goes to 0 before the VCC pins are switched off below.
    if (!HwSetDac(channel, 0)) return ItemResult::kFailed;
    std::string pins, values;
    for (int pin = pass.first; pin <= pass.last; ++pin) {
      if (!pass.contains(pin)) continue;
      // This loop also ends the VCC pass, so it has to run over every pin even if the text were
      // dropped.
      if (vcc && !Switch(command, pin, false)) return ItemResult::kFailed;
      pins += Format("%02d ", pin);
      values += Format("%02d ", levels[pin]);
    }
    Finding(kMsgResult, Format("DAC%d %s", channel, pins.c_str()));
    Finding(kMsgInfo, Format("     %s", values.c_str()));
  }
  return ItemResult::kPassed;
}

// ---- The report ----------------------------------------------------------------------------

bool HardwareSelfTest::WriteReport(std::string* path) {
  identity_ = ReadUnitIdentityText(setup_.usb);
  const std::string name = SelfTestReportName(identity_, setup_.usb);
  const std::string file = setup_.dataFolder + name;
  char version[256] = {};
  const bool haveVersion = HwReadVersionText(version) != 0;
  const size_t length = haveVersion ? std::strlen(version) : 0;
  // The model line: the reply after the model's own name, only when the reply holds more.
  std::string model;
  // The length of the model's own name in the reply. With 12, a reply of 20 characters adds its
  // last 8 to the product name, and one of 12 or fewer adds nothing. Any other detect result
  // leaves the model line empty.
  const size_t skip = gHwDetectResult == kModelR7PL ? 12 : gHwDetectResult == kModelR7USB ? 13 : 0;
  if (skip != 0) model = std::string(ProductName()) + (length > skip ? version + skip : "");

  ReplacementFile out(file);
  if (!out.Opened()) return false;
  std::ostream& s = out.Stream();
  // The local date and time in the 24-character form, with English names whatever the locale.
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::string when;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // The ranges are checked because both values index the name tables; on failure the date stays
  // empty and the report is still written.
  if (localtime_r(&now, &local) != nullptr && local.tm_wday >= 0 && local.tm_wday < 7 &&
      local.tm_mon >= 0 && local.tm_mon < 12)
    when = Format("%s %s %2d %02d:%02d:%02d %d", kDays[local.tm_wday], kMonths[local.tm_mon],
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, local.tm_year + 1900);
  s << ProductName() << " self test report on " << when << "\n\n";
  // Prints as 14.20.00(2601).
  s << ProductName() << Format(" software version %1.2f.%02d(%04x)\n", 14.2, 0, 0x2601);
  s << model << "\n\n";
  s << "Serial number > " << identity_ << "\n\n";
  s << "OS > " << setup_.osDescription << "\n\n";
  for (const SelfTestItem& item : items_) {
    // The longest item name has 16 characters, so a width of 17 lines up the colons. Items that
    // were not chosen appear as "Not tested".
    s << Format("%-17s: %s\n", item.name, ResultText(item.result));
    for (const std::string& line : item.findings)
      s << "    " << line << "\n";
  }
  // The stream is checked first, so a report with a failed write is never committed.
  if (!s || !out.Commit()) return false;
  if (path != nullptr) *path = file;
  return true;
}

}  // namespace zx::app
