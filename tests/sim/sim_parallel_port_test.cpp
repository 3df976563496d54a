// The simulated port's registers in front of the box: the status lines as the box drives
// them, the reset line, and what a byte needs to reach the box intact.
#include "sim/sim_parallel_port.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/link/kp_contract.h"
#include "engine/link/prog_command.h"
#include "kit/port_backend.h"
#include "sim/sim_box.h"
#include "tests/support/test_support.h"

namespace zx {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kEcrEppMode = 0x94;
constexpr uint8_t kEcrByteMode = 0x35;
constexpr uint8_t kEcrStandardMode = 0x14;

class SimParallelPortTest : public test::EngineTest {
 protected:
  uint8_t Status() { return port.ReadRegister(kRegStatus); }
  void Control(uint8_t value) { port.WriteRegister(kRegControl, value); }
  // EPP cycles with the port forward.
  void EppCommands(const Bytes& bytes) {
    Control(0xC4);
    for (uint8_t b : bytes)
      port.WriteRegister(kRegEppAddress, b);
  }
  uint8_t EppRead() {
    Control(0xE4);
    return port.ReadRegister(kRegEppData);
  }
  // A byte-mode data strobe of `b`.
  void ByteData(uint8_t b) {
    Control(0xC4);
    port.WriteRegister(kRegData, b);
    Control(0xC7);
    Control(0xC4);
  }

  SimBox box;
  SimParallelPort port{&box};
};

TEST_F(SimParallelPortTest, Bit7IsTheBusyLineAndBit5TheRunningController) {
  port.WriteRegister(kRegEcr, kEcrEppMode);
  EXPECT_EQ(Status(), 0xA8);
  // A timed command: busy, the controller running.
  EppCommands({PC_DELAY_100US, 0x0A, 0x00});
  EXPECT_EQ(Status(), 0x28);
  clock.AdvanceMs(1);
  EXPECT_EQ(Status(), 0xA8);
  // The reset line (nInit low with nAutoFd asserted): neither line while held, nor while the
  // box starts after it.
  Control(0xEE);
  Control(0xEA);
  EXPECT_EQ(Status() & 0xA0, 0x00);
  Control(0xEE);
  EXPECT_EQ(Status() & 0xA0, 0x00);
  clock.AdvanceUs(SimBox::kBootUs);
  EXPECT_EQ(Status(), 0xA8);
  // Standard mode: bit 7 is the only ready line; bits 3..6 carry a nibble.
  port.WriteRegister(kRegEcr, kEcrStandardMode);
  Control(0x04);
  EXPECT_EQ(Status() & 0x80, 0x80);
}

TEST_F(SimParallelPortTest, TheResetLineClearsTheParser) {
  port.WriteRegister(kRegEcr, kEcrEppMode);
  EppCommands({PC_LOAD_IMAGE, 0xAA, 0x55, 0x01, 0x02});  // an image that never ends
  // The reset sequences' pulses of EPP and byte mode, and of standard mode.
  for (const Bytes& pulse : {Bytes{0xE4, 0xEE, 0xEA, 0xEE, 0xE4}, Bytes{0x00, 0x02, 0x00}}) {
    for (uint8_t value : pulse)
      Control(value);
    clock.AdvanceUs(SimBox::kBootUs);
    EppCommands({PC_ECHO, 0x3C, 0x00});
    EXPECT_EQ(EppRead(), 0x3C);
  }
  EXPECT_EQ(box.Stats().resets, 2u);
  EXPECT_EQ(box.Stats().commands[PC_LOAD_IMAGE], 0u);
  EXPECT_EQ(box.Stats().writesWhileBusy, 0u);
  // A byte while the box is held in reset, or while it starts after it, is lost.
  Control(0xEA);
  port.WriteRegister(kRegEppAddress, PC_ECHO);
  EXPECT_EQ(box.Stats().writesWhileBusy, 1u);
  port.WriteRegister(kRegStatus, 0x01);
  EppCommands({PC_ECHO});
  EXPECT_EQ(box.Stats().writesWhileBusy, 2u);
}

TEST_F(SimParallelPortTest, AnEppCycleThatFindsTheBoxBusyTimesOutAndLosesItsByte) {
  port.WriteRegister(kRegEcr, kEcrEppMode);
  EppCommands({PC_DELAY_100US, 0x0A, 0x00, PC_ECHO});
  EXPECT_EQ(box.Stats().writesWhileBusy, 1u);
  EXPECT_EQ(Status() & 0x01, 0x01);
  // While the time-out flag is set the port makes no EPP cycle, busy box or not.
  clock.AdvanceMs(1);
  EppCommands({PC_ECHO, 0x77});
  EXPECT_EQ(port.Stats().eppTimeouts, 3u);
  EXPECT_EQ(box.Stats().commands[PC_ECHO], 0u);
  port.WriteRegister(kRegStatus, 0x01);
  EppCommands({PC_ECHO, 0x77, 0x00});
  EXPECT_EQ(EppRead(), 0x77);
  EXPECT_EQ(port.Stats().eppTimeouts, 3u);
}

TEST_F(SimParallelPortTest, AByteModeStrobeThatFindsTheBoxBusyLosesItsByte) {
  port.WriteRegister(kRegEcr, kEcrByteMode);
  ByteData(5 * 4 + 1);  // position 5 high
  EXPECT_EQ(box.Socket().Logic(5), 1);
  box.InjectFault(SimFault::BusyFor(100, box.Steps()));
  ByteData(5 * 4 + 0);
  EXPECT_EQ(box.Socket().Logic(5), 1);
  EXPECT_EQ(box.Stats().writesWhileBusy, 1u);
  EXPECT_EQ(Status() & 0x01, 0x00);  // no EPP handshake in byte mode, no time-out flag
}

TEST_F(SimParallelPortTest, AnEppCycleWithThePortTurnedTheWrongWayIsGarbled) {
  // A write cycle with the port reversed carries FF; a read with the port forward reads the
  // port's own latch.
  port.WriteRegister(kRegEcr, kEcrEppMode);
  EppCommands({PC_ECHO});
  Control(0xE4);
  port.WriteRegister(kRegEppData, 0x42);
  Control(0xC4);
  port.WriteRegister(kRegEppData, 0x00);
  EXPECT_EQ(EppRead(), 0xFF);
  EXPECT_EQ(port.Stats().garbledWrites, 1u);
  port.WriteRegister(kRegData, 0x99);
  Control(0xC4);
  EXPECT_EQ(port.ReadRegister(kRegEppData), 0x99);
  EXPECT_EQ(port.Stats().garbledReads, 1u);
}

// Register accesses written as text, one token each: "C4" writes 0xC4 to the control register,
// "d15" writes the data register, "a15" and "w15" make an EPP address and data cycle, "r" and
// "R" read the data register and the EPP data register. Returns what the reads gave.
Bytes Accesses(SimParallelPort& p, const char* accesses) {
  Bytes reads;
  std::istringstream in(accesses);
  std::string token;
  while (in >> token) {
    const auto value =
        static_cast<uint8_t>(token.size() > 1 ? std::stoul(token.substr(1), nullptr, 16) : 0);
    switch (token[0]) {
      case 'r':
        reads.push_back(p.ReadRegister(kRegData));
        break;
      case 'R':
        reads.push_back(p.ReadRegister(kRegEppData));
        break;
      case 'd':
        p.WriteRegister(kRegData, value);
        break;
      case 'a':
        p.WriteRegister(kRegEppAddress, value);
        break;
      case 'w':
        p.WriteRegister(kRegEppData, value);
        break;
      default:
        p.WriteRegister(kRegControl, static_cast<uint8_t>(std::stoul(token, nullptr, 16)));
        break;
    }
  }
  return reads;
}

// The byte 15 sent with the strobes of each mode, as the protocol gives them and departing
// from it. As data it drives socket position 5 high; as a command it is an opcode the box does
// not know. A byte the box takes only at its strobe's release; a write whose write line, data
// lines or channel did not hold until then gives nothing; two strobes framing one write give
// nothing and a framing error.
TEST_F(SimParallelPortTest, EachModeTakesAByteOnlyByTheStrobeCycleItsProtocolGives) {
  // kFloating: FF, the lines the port did not drive; kStale: the latch before the byte.
  enum Taken { kNothing, kData, kCommand, kFloating, kStale };
  struct Case {
    const char* name;
    uint8_t ecr;
    const char* accesses;
    Taken taken;
    uint32_t strobeFaults;
    uint32_t framingErrors;
  };
  const Case cases[] = {
      {"byte: data strobe", kEcrByteMode, "C4 d15 C7 C4", kData, 0, 0},
      {"byte: address strobe", kEcrByteMode, "C4 d15 CD C4", kCommand, 0, 0},
      {"byte: not yet released", kEcrByteMode, "C4 d15 C7", kNothing, 0, 0},
      {"byte: data strobe without the write line", kEcrByteMode, "C4 d15 C6 C4", kNothing, 0, 0},
      {"byte: write line alone", kEcrByteMode, "C4 d15 C5 C4", kNothing, 0, 0},
      {"byte: write line released first", kEcrByteMode, "C4 d15 C7 C6 C4", kNothing, 1, 0},
      {"byte: data changed under the strobe", kEcrByteMode, "C4 d00 C7 d15 C4", kNothing, 1, 0},
      {"byte: data written after the release", kEcrByteMode, "C4 d00 C7 C4 d15", kStale, 0, 0},
      {"byte: inverted polarity", kEcrByteMode, "C7 d15 C4 C7", kNothing, 1, 0},
      {"byte: lines turned under the strobe", kEcrByteMode, "C4 d15 C7 E7 C4", kNothing, 1, 0},
      {"byte: lines turned and back under the strobe", kEcrByteMode, "C4 d15 C7 E7 C7 C4", kNothing,
       1, 0},
      {"byte: lines reversed until the strobe", kEcrByteMode, "E4 d15 C7 C4", kFloating, 0, 0},
      {"byte: turned forward before the strobe", kEcrByteMode, "E4 d15 C4 C7 C4", kData, 0, 0},
      {"byte: two strobes at once", kEcrByteMode, "C4 d15 CF C4", kNothing, 0, 1},
      {"byte: second strobe joins", kEcrByteMode, "C4 d15 CD CF C4", kNothing, 0, 1},
      {"standard: data", kEcrStandardMode, "04 d15 05 04", kData, 0, 0},
      {"standard: command", kEcrStandardMode, "00 d15 01 00", kCommand, 0, 0},
      {"standard: nInit changed", kEcrStandardMode, "04 d15 05 01 00", kNothing, 1, 0},
      {"standard: data changed", kEcrStandardMode, "04 d00 05 d15 04", kNothing, 1, 0},
      {"standard: nAutoFd too", kEcrStandardMode, "04 d15 07 04", kNothing, 0, 1},
      {"epp: address cycle", kEcrEppMode, "C4 a15", kCommand, 0, 0},
      {"epp: data cycle, write line held", kEcrEppMode, "C5 w15", kData, 0, 0},
      {"epp: address cycle, data strobe held", kEcrEppMode, "C6 a15", kNothing, 0, 1},
      {"epp: data cycle, its own strobe held", kEcrEppMode, "C6 w15", kNothing, 0, 0},
      {"epp: data cycle, address strobe held", kEcrEppMode, "CC w15", kNothing, 0, 1},
      {"epp: address cycle, its own strobe held", kEcrEppMode, "CC a15", kNothing, 0, 0},
      {"epp: data cycle reversed, write line held", kEcrEppMode, "E5 w15", kFloating, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimBox fresh;
    SimParallelPort p(&fresh);
    p.WriteRegister(kRegEcr, c.ecr);
    Accesses(p, c.accesses);
    EXPECT_EQ(fresh.Steps(), c.taken == kNothing ? 0u : 1u);
    EXPECT_EQ(fresh.Socket().Logic(5) == 1, c.taken == kData);  // driven high by the byte
    EXPECT_EQ(fresh.Stats().unknownCommands, c.taken == kCommand ? 1u : 0u);
    EXPECT_EQ(p.Stats().garbledWrites, c.taken == kFloating ? 1u : 0u);
    EXPECT_EQ(p.Stats().strobeFaults, c.strobeFaults);
    EXPECT_EQ(p.Stats().framingErrors, c.framingErrors);
    EXPECT_EQ(p.FramingError(), c.framingErrors != 0);
    // A cycle that never reached the box is an EPP time-out.
    if (c.ecr == kEcrEppMode) {
      EXPECT_EQ(p.EppTimeout(), c.taken == kNothing);
    }
  }
}

// Byte mode: each strobe asserted anew with the write line begins exactly one write, which gives
// the box the byte its strobe found when released; a strobe that was already asserted begins
// nothing when the other is released or the write line joins it. The bytes 15, 19 drive socket
// positions 5 and 6 high as data; as a command 15 is an opcode the box does not know.
TEST_F(SimParallelPortTest, AByteModeWriteBeginsOnlyWithAStrobeAssertedAnew) {
  struct Case {
    const char* name;
    const char* accesses;
    uint32_t writes;    // bytes the box took
    bool high5, high6;  // data bytes 15, 19
    uint32_t commands;  // command byte 15
    uint32_t framingErrors;
  };
  const Case cases[] = {
      {"assert one, release", "C4 d15 C7 C4", 1, true, false, 0, 0},
      {"assert, release, re-assert", "C4 d15 C7 C4 d19 C7 C4", 2, true, true, 0, 0},
      {"one strobe exchanged for the other", "C4 d15 C7 CD C4", 2, true, false, 1, 0},
      {"assert two without the write line, release both", "C4 d15 CE C4", 0, false, false, 0, 0},
      {"release the address strobe of two with the write line", "C4 d15 CE C7 C4", 0, false, false,
       0, 0},
      {"release the data strobe of two with the write line", "C4 d15 CE CD C4", 0, false, false, 0,
       0},
      {"release one of two, then re-assert it", "C4 d15 CE C7 C4 d19 C7 C4", 1, false, true, 0, 0},
      {"release one of two, then the write line joins", "C4 d15 CE C6 C7 C4", 0, false, false, 0,
       0},
      {"assert two with the write line, release one", "C4 d15 CF C7 C4", 0, false, false, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimBox fresh;
    SimParallelPort p(&fresh);
    p.WriteRegister(kRegEcr, kEcrByteMode);
    Accesses(p, c.accesses);
    EXPECT_EQ(fresh.Steps(), c.writes);
    EXPECT_EQ(p.Stats().byteStrobes, c.writes);
    EXPECT_EQ(fresh.Socket().Logic(5) == 1, c.high5);
    EXPECT_EQ(fresh.Socket().Logic(6) == 1, c.high6);
    EXPECT_EQ(fresh.Stats().unknownCommands, c.commands);
    EXPECT_EQ(p.Stats().strobeFaults, 0u);
    EXPECT_EQ(p.Stats().framingErrors, c.framingErrors);
  }
}

// Every register write in every port mode (standard, byte, EPP and ECP, where no box answers),
// with the port idle, with an EPP time-out latched, and in the middle of a write cycle of the
// byte or standard mode (the byte 15 strobed as data, its strobe not yet released) with the
// time-out latched as well; alone and in a batch. A write changes its own register and what the
// port makes of it, nothing else: not the other registers, not the time-out flag (only a 1 written
// to status bit 0 clears it; an EPP cycle outside EPP mode or while it is set sets it), not the
// box, and not the byte of a running cycle unless it changes the lines the cycle holds.
TEST_F(SimParallelPortTest, EachRegisterWriteChangesOnlyWhatItWrites) {
  enum class State { kIdle, kTimedOut, kInCycle };
  enum Reach { kNothing, kData, kCommand };
  // What a running cycle gives when its strobe is released after the write.
  enum Release { kItsByte, kStrobeFault, kNoCycle, kTakenAtTheWrite };
  struct Mode {
    const char* name;
    uint8_t ecr;
    uint8_t idle;    // the control register between cycles
    uint8_t strobe;  // the control register during a data write cycle (0: no strobes)
  };
  const Mode modes[] = {
      {"standard", kEcrStandardMode, 0x04, 0x05},
      {"byte", kEcrByteMode, 0xC4, 0xC7},
      {"EPP", kEcrEppMode, 0xC4, 0},
      {"ECP", 0x74, 0xC4, 0},
  };
  struct Write {
    const char* name;
    uint32_t reg;
    uint8_t value;
    bool turnsBit7 = false;    // control: the value before with bit 7 turned
    bool releases = false;     // control: the mode's value between cycles
    Reach reaches = kNothing;  // an EPP cycle the box answers
    bool clearsTimeout = false;
    Release cycle = kItsByte;
  };
  const Write writes[] = {
      {"data 01", kRegData, 0x01, false, false, kNothing, false, kStrobeFault},
      {"data, the byte it holds", kRegData, 0x15},
      {"status 01", kRegStatus, 0x01, false, false, kNothing, true},
      {"status FE", kRegStatus, 0xFE},
      {"control, bit 7 turned", kRegControl, 0, true},
      {"control, the strobe released", kRegControl, 0, false, true, kNothing, false,
       kTakenAtTheWrite},
      {"EPP address 15", kRegEppAddress, 0x15, false, false, kCommand},
      {"EPP data 15", kRegEppData, 0x15, false, false, kData},
      {"ECR, its mode again", kRegEcr, 0, false, false, kNothing, false, kNoCycle},
  };
  struct Seen {
    uint8_t control, ecr, latch;
    bool timeout, framing;
    SimParallelPortStats stats;
    uint64_t steps;
    uint32_t unknownCommands;
    int position5;
  };
  const auto seen = [](SimParallelPort& p, SimBox& b) {
    return Seen{p.Control(),        p.Ecr(),   p.Latch(), p.EppTimeout(),
                p.FramingError(),   p.Stats(), b.Steps(), b.Stats().unknownCommands,
                b.Socket().Logic(5)};
  };
  for (const Mode& mode : modes) {
    for (const State state : {State::kIdle, State::kTimedOut, State::kInCycle}) {
      if (state == State::kInCycle && mode.strobe == 0) continue;
      for (const Write& w : writes) {
        for (const bool batch : {false, true}) {
          SCOPED_TRACE(std::string(w.name) + ", " + mode.name + " mode" +
                       (state == State::kIdle       ? ", idle"
                        : state == State::kTimedOut ? ", time-out latched"
                                                    : ", in a write cycle, time-out latched") +
                       (batch ? ", in a batch" : ""));
          SimBox b;
          SimParallelPort p(&b);
          if (state != State::kIdle) {
            // An EPP cycle where no box answers latches the time-out.
            p.WriteRegister(kRegEcr, 0x74);
            p.WriteRegister(kRegControl, 0xC4);
            p.WriteRegister(kRegEppAddress, 0x00);
            ASSERT_TRUE(p.EppTimeout());
          }
          p.WriteRegister(kRegEcr, mode.ecr);
          p.WriteRegister(kRegControl, mode.idle);
          const bool inCycle = state == State::kInCycle;
          if (inCycle) {
            p.WriteRegister(kRegData, 0x15);
            p.WriteRegister(kRegControl, mode.strobe);
          }
          const Seen before = seen(p, b);
          ASSERT_EQ(before.steps, 0u);

          uint8_t value = w.value;
          if (w.turnsBit7) value = before.control ^ 0x80;
          if (w.releases) value = mode.idle;
          if (w.reg == kRegEcr) value = mode.ecr;
          TPortTransfer t[2] = {{kPortWriteByte, p.Base() + w.reg, 1, 0, 0, value},
                                {kPortReadByte, p.Base() + kRegControl, 1, 0, 0, 0}};
          EXPECT_EQ(p.Transfer(t, batch ? 2 : 1), 1u);
          const Seen after = seen(p, b);

          const bool epp = w.reg == kRegEppAddress || w.reg == kRegEppData;
          const bool cycleMade =
              epp && mode.strobe == 0 && mode.ecr == kEcrEppMode && state == State::kIdle;
          EXPECT_EQ(after.control, w.reg == kRegControl ? value : before.control);
          EXPECT_EQ(after.ecr, w.reg == kRegEcr ? value : before.ecr);
          EXPECT_EQ(after.latch, w.reg == kRegData ? value : before.latch);
          EXPECT_EQ(after.timeout, !w.clearsTimeout && (before.timeout || (epp && !cycleMade)));
          EXPECT_FALSE(after.framing);
          EXPECT_EQ(after.stats.eppTimeouts, before.stats.eppTimeouts + (epp && !cycleMade));
          EXPECT_EQ(after.stats.eppCycles, before.stats.eppCycles + cycleMade);
          Reach reached = cycleMade ? w.reaches : kNothing;
          if (inCycle && w.cycle == kTakenAtTheWrite) reached = kData;  // the cycle's byte
          EXPECT_EQ(after.steps, reached == kNothing ? 0u : 1u);
          EXPECT_EQ(after.unknownCommands, reached == kCommand ? 1u : 0u);
          EXPECT_EQ(after.position5, reached == kData ? 1 : before.position5);
          const uint32_t strobes = reached == kData && inCycle ? 1 : 0;
          EXPECT_EQ(after.stats.byteStrobes + after.stats.nibbleStrobes,
                    before.stats.byteStrobes + before.stats.nibbleStrobes + strobes);
          EXPECT_EQ(after.stats.strobeFaults, 0u);
          EXPECT_EQ(after.stats.garbledWrites + after.stats.garbledReads, 0u);
          if (!inCycle) continue;

          // The strobe released: the cycle gives its byte, a strobe fault, or nothing.
          p.WriteRegister(kRegControl, mode.idle);
          const Seen released = seen(p, b);
          const bool delivers = w.cycle == kItsByte;
          EXPECT_EQ(released.steps, after.steps + delivers);
          EXPECT_EQ(released.position5, delivers ? 1 : after.position5);
          EXPECT_EQ(released.stats.byteStrobes + released.stats.nibbleStrobes,
                    after.stats.byteStrobes + after.stats.nibbleStrobes + delivers);
          EXPECT_EQ(released.stats.strobeFaults, w.cycle == kStrobeFault ? 1u : 0u);
          EXPECT_EQ(released.timeout, after.timeout);
        }
      }
    }
  }
}

// In byte mode the box drives the data lines only during a read cycle: the data strobe
// asserted without the write line. Forward, the port reads its own latch.
TEST_F(SimParallelPortTest, AByteModeReadFindsTheBoxsDataOnlyWhileItsStrobeIsAsserted) {
  struct Case {
    const char* name;
    const char* accesses;
    Bytes reads;
    uint32_t garbledReads;
  };
  const Case cases[] = {
      {"data strobe, then released", "E4 E6 r E4 r", {0x5A, 0xFF}, 0},
      {"address strobe", "E4 EC r", {0xFF}, 0},
      {"both strobes", "E4 EE r", {0xFF}, 0},
      {"write line with it", "E4 E7 r", {0xFF}, 0},
      {"port forward", "C4 d33 C6 r", {0x33}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimBox fresh;
    fresh.PresentByte(0x5A);
    SimParallelPort p(&fresh);
    p.WriteRegister(kRegEcr, kEcrByteMode);
    EXPECT_EQ(Accesses(p, c.accesses), c.reads);
    EXPECT_EQ(p.Stats().garbledReads, c.garbledReads);
  }
}

// After a write framed by two strobes the box answers no handshake, in any mode, until the
// reset line is pulsed; the reset sequences' own pulse (both strobes without the write line,
// then nInit low) frames nothing.
TEST_F(SimParallelPortTest, AFramingErrorStandsUntilTheResetPulse) {
  port.WriteRegister(kRegEcr, kEcrByteMode);
  Accesses(port, "C4 d15 CF C4");
  ASSERT_TRUE(port.FramingError());
  EXPECT_EQ(Status(), 0x20);  // running, not ready, the error line low
  Accesses(port, "d15 C7 C4");
  EXPECT_EQ(box.Steps(), 0u);
  port.WriteRegister(kRegEcr, kEcrEppMode);
  Accesses(port, "C4 a15");
  EXPECT_TRUE(port.EppTimeout());
  EXPECT_EQ(box.Steps(), 0u);
  port.WriteRegister(kRegStatus, 0x01);
  port.WriteRegister(kRegEcr, kEcrByteMode);
  Accesses(port, "E4 EE EA EE E4");
  clock.AdvanceUs(SimBox::kBootUs);
  EXPECT_FALSE(port.FramingError());
  EXPECT_EQ(Status(), 0xA8);
  Accesses(port, "C4 d15 C7 C4");
  EXPECT_EQ(box.Socket().Logic(5), 1);
  EXPECT_EQ(port.Stats().framingErrors, 1u);
  EXPECT_EQ(port.Stats().strobeFaults, 0u);
}

// The port follows its ECR, its box and the modes the box answers in as they change.
TEST_F(SimParallelPortTest, TheBoxAnswersOnceAttachedAndInTheModesItIsSetTo) {
  // An EPP echo of 5A: FF when no box answers the cycles.
  auto echo = [](SimParallelPort& p) {
    p.WriteRegister(kRegStatus, 0x01);  // clears a time-out left by the echo before
    p.WriteRegister(kRegControl, 0xC4);
    p.WriteRegister(kRegEppAddress, PC_ECHO);
    p.WriteRegister(kRegEppData, 0x5A);
    p.WriteRegister(kRegEppData, 0x00);
    p.WriteRegister(kRegControl, 0xE4);
    return p.ReadRegister(kRegEppData);
  };
  SimParallelPort late(nullptr);
  late.WriteRegister(kRegEcr, kEcrEppMode);
  EXPECT_EQ(echo(late), 0xFF);
  EXPECT_TRUE(late.EppTimeout());
  late.Attach(&box);
  EXPECT_EQ(echo(late), 0x5A);
  late.SetAnswerModes(1u << kPortByte);
  EXPECT_EQ(echo(late), 0xFF);
  late.SetAnswerModes(1u << kPortEpp);
  EXPECT_EQ(echo(late), 0x5A);
  late.SetEcr(kEcrByteMode);
  EXPECT_EQ(echo(late), 0xFF);
  late.SetEcr(kEcrEppMode);
  EXPECT_EQ(echo(late), 0x5A);
  EXPECT_EQ(box.Stats().commands[PC_ECHO], 3u);
}

TEST_F(SimParallelPortTest, EveryAccessTakesItsTimeOnAVirtualClock) {
  const uint64_t start = clock.NowUs();
  for (int i = 0; i < 10; ++i)
    Status();
  EXPECT_EQ(clock.NowUs() - start, 10u);
  SimParallelPort instant(&box, SimParallelPortConfig{0x278, 7, 0});
  instant.ReadRegister(kRegStatus);
  EXPECT_EQ(clock.NowUs() - start, 10u);
}

// The port's straight functions (the kit gives them to the plug-ins) make only what lies in
// the kit's window while the back-end's ports are as they were; everything else, a whole batch
// with anything outside, goes to the kit's general path untouched.
TEST_F(SimParallelPortTest, TheStraightFunctionsLeaveAnythingOutsideTheWindowToTheKit) {
  struct Fallback {
    int singles = 0;
    int batches = 0;
    uint32_t transfers = 0;
  };
  static Fallback fallback;
  fallback = {};
  uint64_t generation = 7;
  PortStraightPath path;
  path.port = &port;
  path.first = 0x378;
  path.count = 8;
  path.generation = &generation;
  path.expected = 7;
  path.fallback = [](void*, TPortTransfer*) -> uint32_t {
    ++fallback.singles;
    return 0;
  };
  path.fallbackMany = [](void*, TPortTransfer*, uint32_t count) -> uint32_t {
    ++fallback.batches;
    fallback.transfers += count;
    return 0;
  };
  const PortDevice::StraightFunctions straight = port.Straight();
  ASSERT_NE(straight.one, nullptr);
  ASSERT_NE(straight.many, nullptr);

  TPortTransfer control{kPortWriteByte, 0x37A, 1, 0, 0, 0xC4};
  EXPECT_EQ(straight.one(&path, &control), 1u);
  EXPECT_EQ(port.Control(), 0xC4);
  TPortTransfer ecr{kPortWriteByte, 0x77A, 1, 0, 0, kEcrByteMode};
  EXPECT_EQ(straight.one(&path, &ecr), 0u);
  TPortTransfer batch[3] = {{kPortWriteByte, 0x37A, 1, 0, 0, 0xE4},
                            {kPortReadByte, 0x379, 1, 0, 0, 0},
                            {kPortWriteByte, 0x77A, 1, 0, 0, kEcrByteMode}};
  EXPECT_EQ(straight.many(&path, batch, 3), 0u);
  EXPECT_EQ(port.Control(), 0xC4);  // nothing of the batch was made here
  EXPECT_EQ(port.Ecr(), 0x15);
  EXPECT_EQ(straight.many(&path, batch, 2), 1u);
  EXPECT_EQ(port.Control(), 0xE4);
  // Another port attached or detached since: the kit decides again.
  generation = 8;
  control.data = 0xC4;
  EXPECT_EQ(straight.one(&path, &control), 0u);
  EXPECT_EQ(straight.many(&path, batch, 2), 0u);
  EXPECT_EQ(port.Control(), 0xE4);
  EXPECT_EQ(fallback.singles, 2);
  EXPECT_EQ(fallback.batches, 2);
  EXPECT_EQ(fallback.transfers, 5u);
}

}  // namespace
}  // namespace zx
