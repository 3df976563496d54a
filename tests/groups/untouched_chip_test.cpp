// The ways a device command must refuse to program a chip, in one table, on every group code
// where each applies: a chip the socket contacts show misplaced, with a pin that makes no
// contact, or an empty socket (the insertion test on, the operator answers Abort); a chip turned
// end for end, or one that draws an over-current once powered; a chip that identifies as
// another device (the identification check on, Abort); a chip that is not blank when the
// operator refuses to program over it; a mass-production wait that ends, without having seen the
// new chip in place, by a failed transfer or by Stop. Each row is held to what the chip received
// (no pin driven at all; or no device step beyond the power-on, the identification or the blank
// check, nothing above its supply or above what a read of it applies, no cell changed), to the
// line that says why and to the command's failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/groups/flash_groups.h"
#include "engine/groups/id_check_table.h"
#include "engine/groups/logic_group.h"
#include "engine/groups/qx_mem_group.h"
#include "tests/groups/list_ends.h"
#include "tests/groups/logic_fixture.h"
#include "tests/groups/marked_steps.h"
#include "tests/groups/watched_chip.h"
#include "tests/support/drv_sim.h"

namespace zx::test::codes {
namespace {

using Slot = int (TProgramableDevGroup::*)();

// The commands of the Device menu and the device capabilities that offer them.
struct MenuCommand {
  const char* name;
  uint32_t caps;
  Slot slot;
  // The function test checks the insertion before its device step begins, and powers the
  // socket itself (no power-on of the script's), after it ended the step it began with.
  bool testsFunction = false;
};
const MenuCommand kCommands[] = {
    {"Read", 0x80, &TProgramableDevGroup::Read},
    {"Blank check", 0x40, &TProgramableDevGroup::BlankCheck},
    {"Program", 0x100, &TProgramableDevGroup::Program},
    {"Verify", 0x200, &TProgramableDevGroup::Verify},
    {"Compare", 0x4000, &TProgramableDevGroup::Compare},
    {"Erase", 0x2000, &TProgramableDevGroup::Erase},
    {"Secure", 0x400 | 0x800, &TProgramableDevGroup::Secure},
    {"Function test", 0x1000, &TProgramableDevGroup::FunctionTest, true},
};

// The transport of the simulated box with a fault: while `failDelays` allows, the poll's delay
// of mass production (4F C8 00, 20 ms in the box) fails as a time-out does.
class FailingDelays : public CDrvSim {
 public:
  using CDrvSim::CDrvSim;
  int failDelays = 0;
  int SendPacket(const uint8_t* bytes, uint16_t n) override {
    if (failDelays > 0 && n == 3 && bytes[0] == 0x4F && bytes[1] == 0xC8 && bytes[2] == 0x00) {
      --failDelays;
      gLinkError = kLinkTimeout;
      return 0;
    }
    return CDrvSim::SendPacket(bytes, n);
  }
};

// What one command did.
struct Outcome {
  int result = -1;
  Steps steps;
  std::vector<std::string> boxes;
  std::vector<uint8_t> chip;
  bool driven = false;
  std::vector<double> peaks;  // by pin
};

class UntouchedChip : public MarkedTest, public ::testing::WithParamInterface<Device> {
 public:
  // ---- The rows ----

  // A chip the contact test does not find in place, or an empty socket: the operator aborts,
  // and no command drives a pin of the chip.
  void ContactsRefused() {
    const SimPlacement shifted = SimPlacement::Shifted(1);
    const SimPlacement loose = SimPlacement::BadContact({lastPin});
    struct Case {
      const char* name;
      const SimPlacement* placement;
      std::string line;
    };
    const Case cases[] = {
        {"a chip one row too high", &shifted, "Device inserted upwards 1 slot(s) !"},
        {"a chip whose last pin makes no contact", &loose,
         "Poor contact at pin " + std::to_string(lastPin) + " !"},
        {"an empty socket", nullptr, "No device on socket !"},
    };
    for (const Case& c : cases) {
      for (const MenuCommand& m : Offered()) {
        SCOPED_TRACE(std::string(m.name) + " with " + c.name);
        WatchedChip* watched = Put(c.placement);
        const std::vector<uint8_t> before = chip->Image();
        SetOptions(kInsertionTest, 0);
        shell.boxAnswers = {kIdAbort};
        const Outcome o = Run(m.slot, watched);
        ExpectRefused(o, c.line, kMsgError);
        EXPECT_EQ(o.boxes, std::vector<std::string>{c.line});
        // A command ends its device step as every step ends, though it never began.
        EXPECT_EQ(o.steps, m.testsFunction ? Steps{} : kEnded);
        if (watched != nullptr) {
          EXPECT_FALSE(o.driven) << "a pin of the chip was driven";
          EXPECT_EQ(o.chip, before);
        }
      }
    }
  }

  // A chip turned end for end whose power-on draws an over-current, or one damaged so that it
  // draws one once powered: the power-on finds it, says so and ends every command; the chip got
  // its power-on and nothing above its supply, and keeps its cells.
  void OverCurrentAtPowerOn() {
    const SimPlacement reversed = SimPlacement::Reversed();
    const SimPlacement correct = SimPlacement::Correct();
    struct Case {
      const char* name;
      const SimPlacement* placement;
      bool damaged;
    };
    std::vector<Case> cases = {{"a damaged chip", &correct, true}};
    if (ReversedTripsAtPowerOn()) cases.push_back({"a chip turned end for end", &reversed, false});
    ASSERT_NE(gCurrentGroup->VccValue(), nullptr);
    const double supply = *gCurrentGroup->VccValue() / 100.0;
    for (const Case& c : cases) {
      for (const MenuCommand& m : Offered()) {
        SCOPED_TRACE(std::string(m.name) + " with " + c.name);
        WatchedChip* watched = Put(c.placement, c.damaged);
        const std::vector<uint8_t> before = chip->Image();
        SetOptions(0, kInsertionTest);
        const Outcome o = Run(m.slot, watched);
        ExpectRefused(o, "Device inserted backwards or damaged already!", kMsgError);
        EXPECT_EQ(o.boxes, std::vector<std::string>{});
        // The power-on leaves the over-current pending (the start's ends send nothing), and the
        // command ends its step. The function test ends the step it began with, powers the socket
        // and finds the over-current at the end of that.
        EXPECT_EQ(o.steps, m.testsFunction ? Joined({kEnded, {"end"}, kEnded})
                                           : Joined({{"power-on"}, kEnded}));
        EXPECT_EQ(o.chip, before);
        EXPECT_LE(watched->HighestPeak(), supply + 0.05);
      }
    }
  }

  // A chip that identifies as another device (its record expects another maker or another
  // device code, or its identification table other codes): Program powers it on, identifies it,
  // says which code differs and asks; the operator aborts.
  void OtherIdentity() {
    const std::vector<double> read = ReadPeaks();
    TSelectedDevice* device = gCurrentGroup->selectedDevice;
    const TSelectedDevice record = *device;
    struct Case {
      const char* name;
      std::function<void(TSelectedDevice&)> change;
      std::string line;
    };
    std::vector<Case> cases;
    char line[80];
    if (record.idTableIndex != 0) {
      // Another entry of the tables (entries 1 and 15 differ in their first code, read at 0).
      const TIdCheckEntry* own = FindIdCheckEntry(record.idTableIndex);
      const uint16_t index = record.idTableIndex == 15 ? 1 : 15;
      const TIdCheckEntry* other = FindIdCheckEntry(index);
      ASSERT_TRUE(own != nullptr && other != nullptr);
      ASSERT_EQ(own->addresses[0], other->addresses[0]);
      std::snprintf(line, sizeof line, "%s unmatched ! (%04Xh)", other->labels[0], own->codes[0]);
      cases.push_back({"another entry of the tables",
                       [index](TSelectedDevice& d) { d.idTableIndex = index; }, line});
    } else {
      std::snprintf(line, sizeof line, "Device Code unmatched ! (%04Xh)", record.deviceCode);
      cases.push_back(
          {"another device code", [](TSelectedDevice& d) { d.deviceCode ^= 0x01; }, line});
      std::snprintf(line, sizeof line, "Manufacturer's Code unmatched ! (%04Xh)", record.makerCode);
      cases.push_back({"another maker", [](TSelectedDevice& d) { d.makerCode ^= 0x01; }, line});
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      c.change(*device);
      const SimPlacement correct = SimPlacement::Correct();
      WatchedChip* watched = Put(&correct);
      const std::vector<uint8_t> before = chip->Image();
      SetOptions(MEMOPT_DEVICE_ID_CHECK, kInsertionTest | MEMOPT_FORCE_ERASE);
      shell.boxAnswers = {kIdAbort};
      const Outcome o = Run(&TProgramableDevGroup::Program, watched);
      *device = record;
      ExpectRefused(o, c.line, kMsgError);
      EXPECT_EQ(shell.LogLines(kMsgError).size(), 1u) << shell.LogText(true);
      EXPECT_EQ(o.boxes, std::vector<std::string>{"Device ID unmatched, do you want to retry ?"});
      // The start ends its step before it asks; the command ends its own.
      EXPECT_EQ(o.steps, Joined({kStarted, {"identification"}, kEnded, kEnded}));
      EXPECT_EQ(o.chip, before);
      ExpectNoHigherThan(o, read);
    }
  }

  // A chip that is not blank, the blank check on and Auto Erase off: the operator refuses to
  // program over its data, and Program ends after the blank check.
  void NotBlankRefused() {
    const std::vector<double> read = ReadPeaks();
    const SimPlacement correct = SimPlacement::Correct();
    WatchedChip* watched = Put(&correct);
    // The byte where the range starts holds data.
    const size_t at = logic ? 0 : 0x30 * size_t{std::max<uint16_t>(gCurrentGroup->cellBytes, 1)};
    chip->Poke(at, chip->Takes(at, static_cast<uint8_t>(~chip->Image().at(at))));
    const std::vector<uint8_t> before = chip->Image();
    if (logic) {
      SetOptions(LOGOPT_BLANK_CHECK | LOGOPT_PROGRAM,
                 kInsertionTest | LOGOPT_AUTO_ERASE | LOGOPT_SECURE);
    } else {
      SetOptions(MEMOPT_BLANK_CHECK | MEMOPT_PROGRAM,
                 kInsertionTest | MEMOPT_DEVICE_ID_CHECK | MEMOPT_AUTO_ERASE | MEMOPT_FORCE_ERASE);
    }
    shell.boxAnswers = {kIdCancel};
    const Outcome o = Run(&TProgramableDevGroup::Program, watched);
    // The flash groups' blank check names the first word that holds data (the address-table
    // groups with its place in the buffer).
    if (dynamic_cast<TAddTabMemGroup*>(gCurrentGroup) != nullptr) {
      ExpectRefused(o, "Blank checking error on BufAddress 60h DevAddress 30h", kMsgSevere);
    } else if (flash) {
      ExpectRefused(o, "Blank checking error on Device Address 30h", kMsgSevere);
    } else {
      ExpectRefused(o, "Device is not blank !", kMsgError);
    }
    EXPECT_EQ(o.boxes,
              std::vector<std::string>{"Device is not blank, do you still want to program ?"});
    // The blank check's pass and its reset; the memory and logic groups end the step before
    // they ask, the flash groups only at the end of the command.
    const Steps checked = Joined({kStarted, {"set-up 11", "reset"}, kEnded});
    EXPECT_EQ(o.steps, flash ? checked : Joined({checked, kEnded}));
    EXPECT_EQ(o.chip, before);
    ExpectNoHigherThan(o, read);
  }

  // Mass production waits for a new chip to read in place several times in a row before it
  // programs it. A wait that ends otherwise programs nothing: Stop, or a failed transfer of the
  // poll, after the chip read one row too high (the wait says where it was), after it read with
  // a pin without contact, or with the socket still empty.
  void MassProductionWait() {
    const SimPlacement shifted = SimPlacement::Shifted(1);
    const SimPlacement loose = SimPlacement::BadContact({lastPin});
    enum class Ending { kFailedTransfer, kStop };
    struct Case {
      const char* name;
      const SimPlacement* placement;
      Ending ending;
      const char* line;  // at level 3
    };
    const Case cases[] = {
        {"a failed transfer after a chip one row too high", &shifted, Ending::kFailedTransfer,
         "Device inserted upwards 1 slot(s) !"},
        {"Stop after a chip one row too high", &shifted, Ending::kStop,
         "Device inserted upwards 1 slot(s) !"},
        {"a failed transfer after a chip whose last pin makes no contact", &loose,
         Ending::kFailedTransfer, nullptr},
        {"a failed transfer with the socket empty", nullptr, Ending::kFailedTransfer, nullptr},
        {"Stop after a chip whose last pin makes no contact", &loose, Ending::kStop,
         "User break !"},
    };
    FailingDelays link(box());
    CDrvBase* const previous = gDriver;
    gDriver = &link;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      box().Remove();
      chip = GetParam().chip(box());
      auto watched = std::make_unique<WatchedChip>(box().Remove());
      const WatchedChip* const seen = watched.get();
      const std::vector<uint8_t> before = chip->Image();
      SetOptions(0, kInsertionTest);
      gCurrentGroup->massDebounce = {};
      gCurrentGroup->massProductionStop = 0;
      gMassProductionResult = 1;
      // The socket is empty; the chip goes in at the first request for a new one, and five polls
      // later the poll ends.
      HeadlessMassProductionView view;
      long insertedAt = 0;
      view.onPump = [&](long pump) {
        if (LastLine(view.messages) != "Please insert a new device on socket !") return 0;
        if (insertedAt == 0) {
          insertedAt = pump;
          if (c.placement != nullptr) {
            EXPECT_TRUE(box().Insert(std::move(watched), *c.placement));
          }
          return 0;
        }
        if (pump < insertedAt + 5) return 0;
        if (c.ending == Ending::kStop) return 2;
        link.failDelays = 1;
        return 0;
      };
      const Outcome o = Run(nullptr, nullptr, [&] {
        EXPECT_EQ(gCurrentGroup->BeginOperation(), 1);
        return gCurrentGroup->WaitForNextDevice(view);
      });
      EXPECT_EQ(o.result, 0) << shell.LogText(true);
      EXPECT_EQ(shell.LogLines(kMsgError),
                c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{})
          << shell.LogText(true);
      EXPECT_EQ(o.steps, Steps{}) << "a device step began";
      EXPECT_FALSE(seen->Driven()) << "a pin of the chip was driven";
      EXPECT_EQ(chip->Image(), before);
      EXPECT_EQ(link.failDelays, 0) << "the poll did not end";
      link.failDelays = 0;
    }
    gDriver = previous;
  }

  // ---- Where the rows apply ----

  bool Always() const { return true; }
  // The memory and flash families check the identification where the script can read it.
  bool Identifies() const { return !logic && IsFunctionDefined(gFunctionIndex[kFunGetId]); }

 protected:
  // The insertion test: the same flag of every family's options.
  static constexpr uint32_t kInsertionTest = MEMOPT_INSERTION_TEST;
  static_assert(kInsertionTest == LOGOPT_INSERTION_TEST);

  void SetUp() override {
    StartMarked(GetParam());
    logic = dynamic_cast<TLogicGroup*>(gCurrentGroup) != nullptr;
    flash = dynamic_cast<TQXMemGroup*>(gCurrentGroup) != nullptr;
    lastPin = box().Chip()->PinCount();
    // A few cells, should a command reach the chip after all.
    if (!logic) {
      gCurrentGroup->Options()->numbers[0] = 0x30;
      gCurrentGroup->Options()->numbers[1] = 0x4F;
    }
    // A GAL16V8's design and test vectors, for the function test to apply.
    if (std::string(GetParam().name).rfind("GAL16V8", 0) == 0) {
      std::stringstream jedec(JedecText(GalDesign(), GalRowWidths(), GalVectors()));
      ASSERT_EQ(gCurrentGroup->LoadBufferFromProject(jedec), 1) << shell.LogText();
    }
    defaults = gCurrentGroup->Options()->optionFlags;
  }

  // The 27C1024 and the serial PROM turned end for end draw no over-current until a pin of
  // theirs is read low: their power-on does not find them (sim/README.md).
  bool ReversedTripsAtPowerOn() const {
    const std::string name = GetParam().name;
    return name != "27C1024" && name != "17S32";
  }

  // A new chip of the device in the socket, watched, where the placement puts it (none: an empty
  // socket, the chip kept aside, and null). The view `chip` shows its cells.
  WatchedChip* Put(const SimPlacement* placement, bool damaged = false) {
    box().Remove();
    chip = GetParam().chip(box());
    std::unique_ptr<SimChip> model = box().Remove();
    if (placement == nullptr) {
      aside = std::move(model);
      return nullptr;
    }
    auto put = std::make_unique<WatchedChip>(std::move(model), damaged);
    WatchedChip* watched = put.get();
    EXPECT_TRUE(box().Insert(std::move(put), *placement));
    return watched;
  }

  // Runs one command as the shell runs it, or `run` in its place.
  Outcome Run(Slot slot, const WatchedChip* watched, const std::function<int()>& run = nullptr) {
    Outcome o;
    std::vector<std::vector<uint8_t>> packets;
    box().RecordPackets(&packets);
    shell.Clear();
    if (run) {
      o.result = run();
      ExpectSocketDead(box(), "after the wait");
    } else {
      // (Where the chip draws an over-current, the box dropped its drivers before the script
      // could reset the chip: it may be left in its programming mode.)
      o.result = Command(slot, SocketAfter::kDeadNotReset);
    }
    box().RecordPackets(nullptr);
    o.steps = MarkedSteps(packets);
    o.boxes = shell.Boxes();
    o.chip = chip->Image();
    if (watched != nullptr) {
      o.driven = watched->Driven();
      for (int pin = 1; pin <= watched->PinCount(); ++pin)
        o.peaks.push_back(watched->Peak(pin));
    }
    return o;
  }

  // The commands the device offers.
  std::vector<MenuCommand> Offered() const {
    std::vector<MenuCommand> out;
    for (const MenuCommand& m : kCommands) {
      if (gCurrentGroup->DeviceCaps() & m.caps) out.push_back(m);
    }
    return out;
  }

  // The device's own options, with some set and some cleared.
  void SetOptions(uint32_t on, uint32_t off) {
    gCurrentGroup->Options()->optionFlags = (defaults | on) & ~off;
  }

  // The command failed, said `line` once at `level` and called nothing complete.
  void ExpectRefused(const Outcome& o, const std::string& line, int level) const {
    EXPECT_EQ(o.result, 0) << shell.LogText(true);
    const std::vector<std::string> said = shell.LogLines(level);
    EXPECT_EQ(std::count(said.begin(), said.end(), line), 1) << shell.LogText(true);
    for (const std::string& l : shell.LogLines()) {
      EXPECT_EQ(l.find("complete"), std::string::npos) << l;
    }
  }

  // The highest level on each pin of a Read of a good chip, with the identification check on.
  std::vector<double> ReadPeaks() {
    const SimPlacement correct = SimPlacement::Correct();
    const WatchedChip* watched = Put(&correct);
    SetOptions(logic ? 0u : uint32_t{MEMOPT_DEVICE_ID_CHECK}, kInsertionTest);
    const Outcome o = Run(&TProgramableDevGroup::Read, watched);
    EXPECT_EQ(o.result, 1) << shell.LogText(true);
    return o.peaks;
  }
  // No pin got more than a read of the chip puts on it.
  static void ExpectNoHigherThan(const Outcome& o, const std::vector<double>& read) {
    ASSERT_EQ(o.peaks.size(), read.size());
    for (size_t i = 0; i < read.size(); ++i) {
      EXPECT_LE(o.peaks[i], read[i] + 0.05) << "pin " << i + 1;
    }
  }

  uint32_t defaults = 0;
  bool logic = false;
  bool flash = false;
  int lastPin = 0;  // the package's last pin: a supply or a signal pin of every device
  std::unique_ptr<SimChip> aside;  // the chip out of the socket
};

// The table: each way a command must refuse the chip, and where it applies.
struct Guard {
  const char* name;
  bool (UntouchedChip::*applies)() const;
  void (UntouchedChip::*check)();
};
const Guard kGuards[] = {
    {"the contacts refuse the chip", &UntouchedChip::Always, &UntouchedChip::ContactsRefused},
    {"the power-on draws an over-current", &UntouchedChip::Always,
     &UntouchedChip::OverCurrentAtPowerOn},
    {"the chip identifies as another device", &UntouchedChip::Identifies,
     &UntouchedChip::OtherIdentity},
    {"the operator refuses to program over data", &UntouchedChip::Always,
     &UntouchedChip::NotBlankRefused},
    {"the mass-production wait ends unseen", &UntouchedChip::Always,
     &UntouchedChip::MassProductionWait},
};

INSTANTIATE_TEST_SUITE_P(Codes, UntouchedChip, ::testing::ValuesIn(EveryCodeDevice()),
                         DeviceRowName);

TEST_P(UntouchedChip, NoCommandTouchesAChipItMustRefuse) {
  for (const Guard& g : kGuards) {
    if (!(this->*g.applies)()) continue;
    SCOPED_TRACE(g.name);
    (this->*g.check)();
  }
}

}  // namespace
}  // namespace zx::test::codes
