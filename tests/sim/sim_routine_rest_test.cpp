// Every routine the box runs leaves the part's pins as the part rests: one row per routine of
// the box's own table (BuiltinRoutines), so a routine added there joins the check by itself and
// fails until it has a row here. A row runs the routine on a part it serves, as its script
// does, up to the routine's ordinary end, then checks the socket against the part's rest: its
// controls inactive (high), its data pins released, its address pins wherever the last cycle
// put them, every other position (supplies, VPP, grounds) and the converters as the host left
// them before the call, and the part's outputs off.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "engine/link/prog_command.h"
#include "sim/sim_box.h"
#include "sim/sim_flash.h"
#include "sim/sim_flash29f010.h"
#include "sim/sim_parallel_memory.h"
#include "sim/sim_routines.h"
#include "sim/sim_routines_flash.h"
#include "tests/sim/sim_host.h"
#include "tests/support/test_support.h"

namespace zx {

// The row's routine, as a failure names it.
static void PrintTo(const SimRoutineEntry& entry, std::ostream* os) {
  *os << entry.name << " (" << std::hex << entry.address << ")";
}

namespace {

// A part as the rest check sees it, and how to make one.
struct RestingPart {
  std::function<std::unique_ptr<SimChip>()> make;
  int pinCount = 0;
  int vcc = 0;
  std::vector<int> grounds;
  std::vector<std::pair<int, const char*>> controls;  // high at rest
  std::vector<int> data;                              // released at rest
  std::vector<int> address;                           // any level at rest
  int ce = 0;
  int vpp = 0;
};

RestingPart ParallelMemory(const SimMemoryPart& part) {
  const SimMemoryPinout& p = part.pins;
  RestingPart r{[&part] { return std::make_unique<SimParallelMemory>(part); }, p.pinCount, p.vcc,
                p.grounds};
  for (const auto& [pin, name] : {std::pair{p.ce, "/CE"}, std::pair{p.oe, "/OE"},
                                  std::pair{p.pgm, "/PGM"}, std::pair{p.we, "/WE"}}) {
    if (pin != 0) r.controls.emplace_back(pin, name);
  }
  r.data = p.data;
  r.address = p.address;
  r.ce = p.ce;
  r.vpp = p.vpp;
  return r;
}

RestingPart NorFlash(SimFlashConfig (*config)()) {
  const SimFlashConfig c = config();
  return {[config] { return std::make_unique<SimNorFlash>(config()); },
          c.pinCount,
          c.vccPin,
          {c.gndPin},
          {{c.cePin, "/CE"}, {c.oePin, "/OE"}, {c.wePin, "/WE"}},
          c.dataPins,
          c.addressPins,
          c.cePin};
}

// The wiring table a flash device script uploads for its chip (sim_routines_flash.h).
std::vector<uint8_t> WiringOf(const SimFlashConfig& c) {
  std::vector<uint8_t> t = {'Z',
                            'X',
                            'F',
                            'W',
                            1,
                            static_cast<uint8_t>(c.pinCount),
                            static_cast<uint8_t>(c.dataPins.size()),
                            static_cast<uint8_t>(c.addressPins.size())};
  for (int pin : c.addressPins)
    t.push_back(static_cast<uint8_t>(pin));
  for (int pin : c.dataPins)
    t.push_back(static_cast<uint8_t>(pin));
  for (int pin : {c.cePin, c.oePin, c.wePin})
    t.push_back(static_cast<uint8_t>(pin));
  for (uint32_t word : {c.unlock1, c.unlock2, c.pageWords}) {
    t.push_back(static_cast<uint8_t>(word));
    t.push_back(static_cast<uint8_t>(word >> 8));
  }
  return t;
}

// The host's side of a run (it waits for ready before each byte, as every link does) and the
// headers of the routines' streams.
struct Host : test::SimHost {
  // The host takes its time over every byte, far longer than any cycle a byte starts: whatever
  // the routine drives for a byte, it drives once the byte is in.
  static constexpr uint64_t kPauseUs = 50'000;
  template <class Write>
  void Paused(Write write) {
    clock.AdvanceUs(kPauseUs);
    Ready();
    const uint64_t sentUs = clock.NowUs();
    const uint64_t appliedUs = box.Socket().AppliedUs();
    write();
    if (box.Socket().AppliedUs() != appliedUs) {
      EXPECT_GE(box.Socket().AppliedUs(), sentUs) << "the part was driven before its byte came";
    }
  }
  void Data(uint8_t b) {
    Paused([&] { box.WriteData(b); });
  }
  void Send(std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes)
      Paused([&] { box.WriteCommand(b); });
  }
  void End() { Send({PC_END_ROUTINE, 0xAA, 0x55}); }
  // The EPROM families' stream header: mode, first cell, pulse width, most pulses.
  void Header(uint8_t mode, uint32_t first, uint16_t pulseUs = 100, uint8_t pulses = 1) {
    for (uint8_t b : {mode, static_cast<uint8_t>(first), static_cast<uint8_t>(first >> 8),
                      static_cast<uint8_t>(first >> 16), static_cast<uint8_t>(pulseUs),
                      static_cast<uint8_t>(pulseUs >> 8), pulses}) {
      Data(b);
    }
  }
  // The flash streams' start address.
  void Start(uint32_t word) {
    for (int i = 0; i < 4; ++i)
      Data(static_cast<uint8_t>(word >> (8 * i)));
  }
  template <class Chip>
  Chip& ChipAs() {
    return *static_cast<Chip*>(box.Chip());
  }
};

// How the table runs a routine: the part it works on, and what the host does from the call
// to the routine's ordinary end (each run checks that the routine did its work).
struct RoutineRun {
  uint16_t address;
  RestingPart (*part)();
  std::function<void(Host&)> run;
  // The flash routines run their cycles either through the pins or straight to the chip: both.
  bool bothWays = false;
  // Why the routine leaves something other than the part's rest, if it does: it drives none of
  // the part's pins, which stay as the host left them.
  const char* drivesNoPin = nullptr;
  // An EPROM programmed: VCC at 6.25 V and 12.8 V on VPP instead of 5 V on VCC.
  bool programmingSupplies = false;
};

const std::vector<RoutineRun>& Runs() {
  static const std::vector<RoutineRun> runs = {
      {.address = 0xB000,
       .part = [] { return ParallelMemory(Part28C256()); },
       .run =
           [](Host& h) {
             h.Call(0xB000);
             EXPECT_TRUE(h.box.AdapterPrepared());
           },
       .drivesNoPin = "it only arms the next contact read and finishes at once"},

      // ---- the flash streams: 00 closes them ----
      // Nine read cycles and the rest cycle fill a microsecond of the routine's time exactly:
      // the box's time must take up the last of it.
      {kFlashReadRoutine, [] { return NorFlash(Flash29F040); },
       [](Host& h) {
         auto& flash = h.ChipAs<SimNorFlash>();
         constexpr uint8_t kWords[9] = {0x5A, 0xC3, 0x00, 0xFF, 0x81, 0x7E, 0x01, 0x80, 0x3C};
         for (size_t i = 0; i < std::size(kWords); ++i)
           flash.Cells()[0x40 + i] = kWords[i];
         h.Upload(kFlashWiringAddress, WiringOf(flash.Config()));
         h.Call(kFlashReadRoutine);
         ASSERT_TRUE(h.box.RoutineRunning());
         h.Start(0x40);
         for (size_t i = 0; i < std::size(kWords); ++i) {
           h.Data(0x00);
           EXPECT_EQ(h.Answer(), kWords[i]) << "word " << i;
         }
         h.Send({0x00});
       },
       true},
      {kFlashBlankCheckRoutine, [] { return NorFlash(Flash29F040); },
       [](Host& h) {
         h.Upload(kFlashWiringAddress, WiringOf(h.ChipAs<SimNorFlash>().Config()));
         h.Call(kFlashBlankCheckRoutine);
         ASSERT_TRUE(h.box.RoutineRunning());
         h.Start(0);
         h.Data(4);
         h.Data(0);
         h.Ready();
         EXPECT_EQ(h.box.StatusBit(), 1) << "four erased words";
         // The next four, the second of them programmed: the status line goes low, and the next
         // two data bytes fetch the count of the words after it (2), nothing more.
         h.ChipAs<SimNorFlash>().Cells()[5] = 0x00;
         h.Data(4);
         h.Data(0);
         h.Ready();
         EXPECT_EQ(h.box.StatusBit(), 0) << "word 5 programmed";
         h.Data(kReadAck);
         EXPECT_EQ(h.Answer(), 0x02);
         h.Data(kReadAck);
         EXPECT_EQ(h.Answer(), 0x00);
         h.Ready();
         EXPECT_EQ(h.box.StatusBit(), 0) << "the fetch is no count of a new block";
         h.Send({0x00});
       },
       true},
      {kFlashProgramRoutine, [] { return NorFlash(Flash29F040); },
       [](Host& h) {
         auto& flash = h.ChipAs<SimNorFlash>();
         h.Upload(kFlashWiringAddress, WiringOf(flash.Config()));
         h.Call(kFlashProgramRoutine);
         ASSERT_TRUE(h.box.RoutineRunning());
         h.Start(0x80);
         h.Data(0x3C);
         h.Send({0x01});
         h.Ready();
         EXPECT_EQ(h.box.StatusBit(), 1);
         h.Send({0x00});
         EXPECT_EQ(flash.Cells()[0x80], uint16_t{0x3C});
       },
       true},
      {kFlashVerifyRoutine, [] { return NorFlash(Flash29F040); },
       [](Host& h) {
         auto& flash = h.ChipAs<SimNorFlash>();
         flash.Cells()[0x90] = 0x5A;
         h.Upload(kFlashWiringAddress, WiringOf(flash.Config()));
         h.Call(kFlashVerifyRoutine);
         ASSERT_TRUE(h.box.RoutineRunning());
         h.Start(0x90);
         h.Data(0x5A);
         h.Send({0x01});
         h.Ready();
         EXPECT_EQ(h.box.StatusBit(), 1);
         h.Send({0x00});
       },
       true},
      {kFlashPageRoutine, [] { return NorFlash(Flash29C010); },
       [](Host& h) {
         auto& flash = h.ChipAs<SimNorFlash>();
         const uint32_t page = flash.Config().pageWords;
         h.Upload(kFlashWiringAddress, WiringOf(flash.Config()));
         h.Call(kFlashPageRoutine);
         ASSERT_TRUE(h.box.RoutineRunning());
         h.Start(page);
         for (uint32_t i = 0; i < page; ++i)
           h.Data(static_cast<uint8_t>(i ^ 0xA5));
         h.Ready();
         EXPECT_EQ(h.box.StatusBit(), 1);
         h.Send({0x00});
         for (uint32_t i = 0; i < page; ++i)
           ASSERT_EQ(flash.Cells()[page + i], static_cast<uint16_t>((i ^ 0xA5) & 0xFF))
               << "word " << i;
       },
       true},

      // ---- the EPROM families' streams: the host ends them (50 AA 55) ----
      {.address = 0xC000,
       .part = [] { return ParallelMemory(Part27C010()); },
       .run =
           [](Host& h) {
             h.Call(0xC000);
             ASSERT_TRUE(h.box.RoutineRunning());
             h.Header(2, 0x100, 100, 1);  // one pulse each: the part takes the first
             h.Data(0x11);
             h.Data(0x22);
             EXPECT_EQ(h.Answer(), 0x01) << "the first cell programmed";
             h.Send({0x00});
             EXPECT_EQ(h.Answer(), 0x01) << "the second cell programmed";
             h.End();
             auto& eprom = h.ChipAs<SimParallelMemory>();
             EXPECT_EQ(eprom.Cell(0x100), 0x11u);
             EXPECT_EQ(eprom.Cell(0x101), 0x22u);
           },
       .programmingSupplies = true},
      {0xC100, [] { return ParallelMemory(Part28C256()); },
       [](Host& h) {
         h.Call(0xC100);
         ASSERT_TRUE(h.box.RoutineRunning());
         h.Header(2, 0x10, 2);
         h.Data(0xA5);
         h.Data(0x5A);
         EXPECT_EQ(h.Answer(), 0x01) << "the first cell written";
         h.Send({0x00});
         EXPECT_EQ(h.Answer(), 0x01) << "the second cell written";
         h.End();
         auto& eeprom = h.ChipAs<SimParallelMemory>();
         EXPECT_EQ(eeprom.Cell(0x10), 0xA5u);
         EXPECT_EQ(eeprom.Cell(0x11), 0x5Au);
       }},
      {0xC200, [] { return ParallelMemory(Part27C1024()); },
       [](Host& h) {
         const std::vector<uint8_t> cells = {0x34, 0x12, 0x78, 0x56};
         h.ChipAs<SimParallelMemory>().Load(0, cells);
         h.Call(0xC200);
         ASSERT_TRUE(h.box.RoutineRunning());
         h.Header(4, 0);
         for (uint8_t b : cells)
           h.Data(b);
         EXPECT_EQ(h.Answer(), 0x01) << "the first cell verified";
         h.Send({0x00});
         EXPECT_EQ(h.Answer(), 0x01) << "the second cell verified";
         h.End();
       }},
      {0xC300, [] { return ParallelMemory(Part29C256()); },
       [](Host& h) {
         h.Call(0xC300);
         ASSERT_TRUE(h.box.RoutineRunning());
         h.Header(11, 0x200);
         h.Data(0xFF);
         h.Data(0xFF);
         EXPECT_EQ(h.Answer(), 0x01) << "the first cell blank";
         h.Send({0x00});
         EXPECT_EQ(h.Answer(), 0x01) << "the second cell blank";
         h.End();
       }},
      {0xC400, [] { return NorFlash(Flash29F010); },
       [](Host& h) {
         auto& flash = h.ChipAs<SimNorFlash>();
         flash.Cells()[0x21] = 0x00;  // a cell whose 0 bits cannot become 1
         h.Call(0xC400);
         ASSERT_TRUE(h.box.RoutineRunning());
         h.Header(2, 0x20, 1);
         h.Data(0x3C);
         h.Data(0x5A);
         EXPECT_EQ(h.Answer(), 0x01) << "the first cell programmed";
         h.Send({0x00});
         EXPECT_EQ(h.Answer(), 0x00) << "the second cell could not be";
         h.End();
         EXPECT_EQ(flash.Cells()[0x20], uint16_t{0x3C});
         // The failed program was ended with a reset: the part reads its array again.
         EXPECT_FALSE(flash.Busy(h.clock.NowUs()));
         EXPECT_EQ(flash.BusRead(0x21, h.clock.NowUs()), 0x00);
       }},

      // ---- the page load finishes by itself after its page ----
      {0xC310, [] { return ParallelMemory(Part29C256()); },
       [](Host& h) {
         const uint32_t page = Part29C256().pageCells;
         h.Call(0xC310);
         ASSERT_TRUE(h.box.RoutineRunning());
         for (uint8_t b : {0x40, 0x00, 0x00})
           h.Data(b);
         for (uint32_t i = 0; i + 1 < page; ++i)
           h.Data(static_cast<uint8_t>(i + 1));
         // The box loads the page once its last byte is in, then waits out the write, however
         // long the host took to send it.
         h.clock.AdvanceUs(50'000);
         const uint64_t lastByteUs = h.box.TimeUs();
         h.Data(static_cast<uint8_t>(page));
         h.Ready();
         EXPECT_GE(h.box.TimeUs() - lastByteUs, page + SimParallelMemory::kPageWriteUs);
         EXPECT_FALSE(h.box.RoutineRunning()) << "the page is written";
         auto& part = h.ChipAs<SimParallelMemory>();
         for (uint32_t i = 0; i < page; ++i)
           ASSERT_EQ(part.Cell(0x40 + i), i + 1) << "cell " << i;
       }},
  };
  return runs;
}

const RoutineRun* RunOf(uint16_t address) {
  const std::vector<RoutineRun>& runs = Runs();
  const auto it = std::find_if(runs.begin(), runs.end(),
                               [address](const RoutineRun& r) { return r.address == address; });
  return it == runs.end() ? nullptr : &*it;
}

std::string RowName(const testing::TestParamInfo<SimRoutineEntry>& info) {
  std::string name = info.param.name;
  for (char& c : name) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) c = '_';
  }
  return name;
}

class RoutineLeavesThePartAtRest : public test::EngineTest,
                                   public testing::WithParamInterface<SimRoutineEntry> {
 protected:
  // The part's controls high, its data pins released and its outputs off, its address pins
  // at any level, every other position as the host left it.
  static void ExpectAtRest(const SimSocket& socket, const RestingPart& part,
                           const test::SocketState& before) {
    auto position = [&part](int pin) {
      return SimSocket::PositionOf(pin, part.pinCount, SimPlacement::Correct());
    };
    std::vector<bool> checked(SimSocket::kPositions, false);
    for (const auto& [pin, name] : part.controls) {
      const int at = position(pin);
      checked[static_cast<size_t>(at)] = true;
      EXPECT_EQ(socket.Logic(at), kPinHigh) << name << " (pin " << pin << ") is left active";
    }
    for (size_t bit = 0; bit < part.data.size(); ++bit) {
      const int at = position(part.data[bit]);
      checked[static_cast<size_t>(at)] = true;
      EXPECT_EQ(socket.Logic(at), kPinHighZ) << "data bit " << bit << " is left driven";
      EXPECT_FALSE(socket.Chip()->Output(part.data[bit]).has_value())
          << "the part still drives data bit " << bit;
    }
    for (int pin : part.address)
      checked[static_cast<size_t>(position(pin))] = true;
    for (int at = 0; at < SimSocket::kPositions; ++at) {
      if (checked[static_cast<size_t>(at)]) continue;
      EXPECT_EQ(socket.Logic(at), before.logic[static_cast<size_t>(at)])
          << "position " << at << " (pin " << socket.ChipPinAt(at) << ") changed";
    }
  }

  void RunOnce(const RoutineRun& row) {
    SimBox box;
    Host h{{clock, box}};
    const RestingPart part = row.part();
    ASSERT_TRUE(box.Insert(part.make()));
    auto position = [&part](int pin) {
      return SimSocket::PositionOf(pin, part.pinCount, SimPlacement::Correct());
    };
    // The part powered (5 V unless it is programmed) and not at rest when the routine is called:
    // the host's last pin operations left it deselected (/CE high) but every other control low and
    // the data pins driven, so a routine that leaves a pin as it found it is seen.
    h.Send({PC_SET_LEVEL, kDacVcc, static_cast<uint8_t>(row.programmingSupplies ? 125 : 100)});
    h.Send({PC_VCC_PIN, SupplyPinOperand(position(part.vcc), true)});
    if (row.programmingSupplies) {
      h.Send({PC_SET_LEVEL, kDacVhh1a, 141});
      h.Send({PC_VHH1A_PIN, SupplyPinOperand(position(part.vpp), true)});
    }
    for (int pin : part.grounds)
      h.Send({PC_VIRTUAL_GND_PIN, SupplyPinOperand(position(pin), true)});
    for (const auto& control : part.controls)
      h.Data(SocketCode(position(control.first), control.first == part.ce ? kPinHigh : kPinLow));
    for (int pin : part.data)
      h.Data(SocketCode(position(pin), kPinLow));
    h.Upload(row.address, {0x00});
    const test::SocketState before = test::SocketState::Of(box.Socket());

    row.run(h);
    if (HasFatalFailure()) return;
    h.Ready();
    ASSERT_FALSE(box.RoutineRunning()) << "the run ends the routine";

    const SimSocket& socket = box.Socket();
    const test::SocketState after = test::SocketState::Of(socket);
    EXPECT_EQ(after.supply, before.supply) << "supply drivers";
    EXPECT_EQ(after.grounded, before.grounded) << "grounds";
    EXPECT_EQ(after.dac, before.dac) << "converters";
    EXPECT_EQ(after.pullUp, before.pullUp) << "pulls";
    if (row.drivesNoPin == nullptr) {
      ExpectAtRest(socket, part, before);
    } else {
      EXPECT_EQ(after.logic, before.logic) << "the pin drivers: " << row.drivesNoPin;
    }
    EXPECT_TRUE(socket.Chip() != nullptr && !box.OverCurrentLatched());
    // Whatever time the routine kept for its cycles is the box's when it ends: the host's next
    // command never reaches the chip at a time before the routine's last cycle.
    EXPECT_GE(box.TimeUs(), socket.AppliedUs()) << "the routine kept time the box did not take up";
    EXPECT_EQ(socket.TimeReversals(), 0u) << "the chip was given a time before one it had seen";
    const SimBoxStats& stats = box.Stats();
    EXPECT_EQ(stats.writesWhileBusy, 0u);
    EXPECT_EQ(stats.streamsLeftOpen, 0u);
    EXPECT_EQ(stats.callsWithoutStandIn, 0u);
    EXPECT_EQ(stats.callsWithoutUpload, 0u);
  }
};

TEST_P(RoutineLeavesThePartAtRest, AfterItsOrdinaryEnd) {
  const SimRoutineEntry& entry = GetParam();
  const RoutineRun* row = RunOf(entry.address);
  ASSERT_NE(row, nullptr) << "the box runs \"" << entry.name << "\" at " << std::hex
                          << entry.address << ": give it a run in this table";
  if (row->drivesNoPin != nullptr) RecordProperty("drives_no_pin", row->drivesNoPin);
  for (const bool pinLevel : {false, true}) {
    if (pinLevel && !row->bothWays) break;
    SCOPED_TRACE(pinLevel ? "cycles through the pins" : "cycles as the routine runs them");
    SetFlashRoutinesPinLevel(pinLevel);
    struct Restore {
      ~Restore() { SetFlashRoutinesPinLevel(false); }
    } restore;
    RunOnce(*row);
  }
}

// A row for a routine the box no longer runs is a row that checks nothing.
TEST(RoutineRestTable, EveryRowIsARoutineOfTheBox) {
  for (const RoutineRun& row : Runs()) {
    const auto routines = BuiltinRoutines();
    EXPECT_TRUE(std::any_of(routines.begin(), routines.end(),
                            [&row](const SimRoutineEntry& e) { return e.address == row.address; }))
        << std::hex << row.address;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryRoutineOfTheBox, RoutineLeavesThePartAtRest,
                         testing::ValuesIn(BuiltinRoutines().begin(), BuiltinRoutines().end()),
                         RowName);

}  // namespace
}  // namespace zx
