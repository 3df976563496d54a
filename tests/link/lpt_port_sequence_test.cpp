// Every sequence of register accesses the parallel-port link makes by itself (the reset pulses,
// the mode detection, the identification by direct cycles, taking and giving back a port), each
// access with the time at which it was made, against the sequences the box and the port need,
// written out below step by step: the control values, their order and the pauses between them.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/link/deadlines.h"
#include "engine/link/drv_lpt.h"
#include "engine/link/engine_state.h"
#include "tests/link/scripted_kit.h"
#include "tests/support/test_support.h"

namespace zx {
namespace {

using test::ScriptedKit;

constexpr uint32_t kBase = 0x378;
constexpr uint32_t kData = kBase;
constexpr uint32_t kStatus = kBase + 1;
constexpr uint32_t kControl = kBase + 2;
constexpr uint32_t kEppAddress = kBase + 3;
constexpr uint32_t kEppData = kBase + 4;
constexpr uint32_t kEcr = kBase + 0x402;

// The port's registers as the program found them.
constexpr uint8_t kFoundControl = 0x0C;
constexpr uint8_t kFoundEcr = 0x15;

// Status of a ready programmer: bit 5 (EPP and byte mode) and bit 7 (standard mode) set.
constexpr uint8_t kReady = 0xA0;

// One step of a sequence: a write of a register, a read (with the byte the port answers), or a
// pause the link asks the kit for.
struct Step {
  char kind;  // 'W', 'R', 'P'
  uint32_t port;
  uint8_t value;
  uint32_t ms;
};
using Sequence = std::vector<Step>;

Step W(uint32_t port, uint8_t value) {
  return {'W', port, value, 0};
}
Step R(uint32_t port, uint8_t answer) {
  return {'R', port, answer, 0};
}
Step Pause(uint32_t ms) {
  return {'P', 0, 0, ms};
}

Sequence operator+(Sequence a, const Sequence& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string At(uint64_t us) {
  char text[32];
  std::snprintf(text, sizeof text, "%llu.%03llu ms", static_cast<unsigned long long>(us / 1000),
                static_cast<unsigned long long>(us % 1000));
  return text;
}

std::string Access(uint64_t us, char kind, uint32_t port, uint8_t value) {
  char text[64];
  if (kind == 'W') {
    std::snprintf(text, sizeof text, "%s W %03X := %02X", At(us).c_str(), port, value);
  } else {
    std::snprintf(text, sizeof text, "%s R %03X", At(us).c_str(), port);
  }
  return text;
}

// The accesses of a sequence with their times, and its end.
std::vector<std::string> Timed(const Sequence& sequence) {
  std::vector<std::string> out;
  uint64_t us = 0;
  for (const Step& s : sequence) {
    if (s.kind == 'P') {
      us += s.ms * 1000ull;
    } else {
      out.push_back(Access(us, s.kind, s.port, s.value));
    }
  }
  out.push_back(At(us) + " end");
  return out;
}

// What the kit saw since `startUs`, the same way.
std::vector<std::string> Recorded(const ScriptedKit& kit, uint64_t startUs, uint64_t endUs) {
  std::vector<std::string> out;
  for (size_t i = 0; i < kit.transfers.size() && i < kit.transferUs.size(); ++i) {
    const TPortTransfer& t = kit.transfers[i];
    const char kind = t.command == kPortWriteByte ? 'W' : t.command == kPortReadByte ? 'R' : '?';
    std::string access =
        Access(kit.transferUs[i] - startUs, kind, t.port, static_cast<uint8_t>(t.data));
    // Every record of the link is a single byte's: its count 1, the two fields after it 0.
    if (t.bytes != 1 || t.reserved0 != 0 || t.reserved1 != 0)
      access += " with the fields " + std::to_string(t.bytes) + " " + std::to_string(t.reserved0) +
                " " + std::to_string(t.reserved1);
    out.push_back(access);
  }
  out.push_back(At(endUs - startUs) + " end");
  return out;
}

// Queues the answers of the sequence's reads in the kit, register by register.
void Answer(ScriptedKit& kit, const Sequence& sequence) {
  kit.statusReads.clear();
  kit.reads.clear();
  for (const Step& s : sequence) {
    if (s.kind != 'R') continue;
    if (s.port == kStatus) {
      kit.statusReads.push_back(s.value);
    } else {
      kit.reads[s.port].push_back(s.value);
    }
  }
}

// ---- The box's and the port's sequences ----------------------------------------------------

// The reset pulses on the control register, with the pauses between the writes.
const Sequence kResetEpp = {W(kControl, 0xE4), Pause(100), W(kControl, 0xEE), Pause(100),
                            W(kControl, 0xEA), Pause(300), W(kControl, 0xEE), Pause(100),
                            W(kControl, 0xE4), Pause(100), W(kStatus, 0x01),  Pause(300)};
const Sequence kResetByte = {W(kControl, 0xE4), Pause(100), W(kControl, 0xEE), Pause(100),
                             W(kControl, 0xEA), Pause(300), W(kControl, 0xEE), Pause(100),
                             W(kControl, 0xE4), Pause(300)};
const Sequence kResetStandard = {W(kControl, 0x00), Pause(200),        W(kControl, 0x02),
                                 Pause(200),        W(kControl, 0x00), Pause(900)};

// The direct cycles of one mode: each waits for the programmer first (one status read, ready),
// except that the EPP read turns the data lines around before it waits.
struct Cycles {
  std::function<Sequence(uint8_t)> address;
  std::function<Sequence(uint8_t)> data;
  std::function<Sequence(uint8_t answer)> read;
};

// In standard mode the programmer answers a byte as two nibbles on status bits 3 to 6, the high
// one while control is 0C, the low one after control 04.
uint8_t Nibble(uint8_t n) {
  return static_cast<uint8_t>(0x80 | (n & 0x0F) << 3);
}

const Cycles kEpp{
    [](uint8_t b) {
      return Sequence{R(kStatus, kReady), W(kControl, 0xC4), W(kEppAddress, b)};
    },
    [](uint8_t b) {
      return Sequence{R(kStatus, kReady), W(kControl, 0xC4), W(kEppData, b)};
    },
    [](uint8_t v) {
      return Sequence{W(kControl, 0xE4), R(kStatus, kReady), R(kEppData, v)};
    },
};
const Cycles kByte{
    [](uint8_t b) {
      return Sequence{R(kStatus, kReady), W(kControl, 0xC4), W(kData, b), W(kControl, 0xCD),
                      W(kControl, 0xC4)};
    },
    [](uint8_t b) {
      return Sequence{R(kStatus, kReady), W(kControl, 0xC4), W(kData, b), W(kControl, 0xC7),
                      W(kControl, 0xC4)};
    },
    [](uint8_t v) {
      return Sequence{R(kStatus, kReady), W(kControl, 0xE4), W(kControl, 0xE6), R(kData, v),
                      W(kControl, 0xE4)};
    },
};
const Cycles kStandard{
    [](uint8_t b) {
      return Sequence{R(kStatus, kReady), W(kControl, 0x00), W(kData, b), W(kControl, 0x01),
                      W(kControl, 0x00)};
    },
    [](uint8_t b) {
      return Sequence{R(kStatus, kReady), W(kControl, 0x04), W(kData, b), W(kControl, 0x05),
                      W(kControl, 0x04)};
    },
    [](uint8_t v) {
      return Sequence{R(kStatus, kReady), W(kControl, 0x0C), R(kStatus, Nibble(v >> 4)),
                      W(kControl, 0x04), R(kStatus, Nibble(v))};
    },
};

// The echo test: for 55, AA, 00, FF an address cycle 4C, the byte, 00 and a read; a box that
// echoes answers each byte, a port without one reads 00.
Sequence Echo(const Cycles& c, bool echoes) {
  Sequence s;
  for (uint8_t pattern : {0x55, 0xAA, 0x00, 0xFF})
    s = s + c.address(0x4C) + c.data(pattern) + c.data(0x00) + c.read(echoes ? pattern : 0x00);
  return s;
}

// The identification: address cycle 51, AA 55 00, the length, then a 00 and a read for each
// character.
Sequence Identify(const Cycles& c, const std::string& text) {
  Sequence s = c.address(0x51) + c.data(0xAA) + c.data(0x55) + c.data(0x00) +
               c.read(static_cast<uint8_t>(text.size()));
  for (char ch : text)
    s = s + c.data(0x00) + c.read(static_cast<uint8_t>(ch));
  return s;
}

// The three attempts of the mode detection, in their order.
Sequence EppAttempt(bool echoes) {
  return Sequence{W(kEcr, 0x94)} + kResetEpp + Sequence{W(kControl, 0xC4)} + Echo(kEpp, echoes);
}
Sequence ByteAttempt(bool echoes) {
  return Sequence{W(kEcr, 0x35)} + kResetByte + Sequence{W(kControl, 0xC4)} + Echo(kByte, echoes);
}
Sequence StandardAttempt(bool echoes) {
  return Sequence{W(kEcr, 0x14)} + kResetStandard + Echo(kStandard, echoes);
}

// Giving the port back (its registers as found) and taking it again (reading them).
const Sequence kGiveBack = {W(kControl, kFoundControl), W(kEcr, kFoundEcr)};
const Sequence kTake = {R(kControl, kFoundControl), R(kEcr, kFoundEcr)};

class LptPortSequenceTest : public test::ScriptedLptTest {
 protected:
  LptPortSequenceTest() {
    kit.reads[kControl] = {kFoundControl};
    kit.reads[kEcr] = {kFoundEcr};
    lpt.Open();
  }
};

TEST_F(LptPortSequenceTest, EverySequenceTheLinkWritesIsTheBoxsOwnToTheMillisecond) {
  constexpr uint32_t kEppPlugin = 1;
  constexpr uint32_t kBytePlugin = 2;
  int mode = -1;
  const std::string r7pl = "Zentrix-R7PL";
  struct Row {
    const char* what;
    Sequence sequence;
    std::function<int()> run;
    int result;
    int mode;            // what the detection leaves in its output (-1: untouched)
    uint32_t bound = 0;  // the plug-in a connection binds (its handle), when it binds one
  };
  const std::vector<Row> rows = {
      {"ResetProgrammerEpp", kResetEpp, [&] { return lpt.ResetProgrammerEpp(), 1; }, 1, -1},
      {"PowerUpSequence", kResetEpp, [&] { return lpt.PowerUpSequence(), 1; }, 1, -1},
      {"ResetProgrammerByteMode", kResetByte, [&] { return lpt.ResetProgrammerByteMode(), 1; }, 1,
       -1},
      {"ResetProgrammerNibbleMode", kResetStandard,
       [&] { return lpt.ResetProgrammerNibbleMode(), 1; }, 1, -1},
      {"detection, a box that echoes in EPP mode", EppAttempt(true),
       [&] { return lpt.DetectPortMode(&mode); }, 1, kPortEpp},
      {"detection, a box that echoes in byte mode", EppAttempt(false) + ByteAttempt(true),
       [&] { return lpt.DetectPortMode(&mode); }, 1, kPortByte},
      {"detection, a box that echoes in standard mode",
       EppAttempt(false) + ByteAttempt(false) + StandardAttempt(true),
       [&] { return lpt.DetectPortMode(&mode); }, 1, kPortStandard},
      {"detection, no box", EppAttempt(false) + ByteAttempt(false) + StandardAttempt(false),
       [&] { return lpt.DetectPortMode(&mode); }, 0, -1},
      {"identification in EPP mode",
       Sequence{W(kEcr, 0x94), W(kControl, 0xC4)} + Identify(kEpp, r7pl),
       [&] { return lpt.IdentifyDirect(kPortEpp); }, kModelR7PL, -1},
      {"identification in byte mode",
       Sequence{W(kEcr, 0x35), W(kControl, 0xC4)} + Identify(kByte, "Zentrix-R9PLX"),
       [&] { return lpt.IdentifyDirect(kPortByte); }, kModelR9PLX, -1},
      {"identification in standard mode",
       Sequence{W(kEcr, 0x14)} + Identify(kStandard, "Zentrix-R5CM"),
       [&] { return lpt.IdentifyDirect(kPortStandard); }, kModelR5CM, -1},
      {"identification in a mode of no name: as in EPP mode",
       Sequence{W(kEcr, 0x94), W(kControl, 0xC4)} + Identify(kEpp, "Zentrix-R7USB"),
       [&] { return lpt.IdentifyDirect(3); }, kModelR7USB, -1},
      {"identification, a length of 0",
       Sequence{W(kEcr, 0x94), W(kControl, 0xC4)} + Identify(kEpp, ""),
       [&] { return lpt.IdentifyDirect(kPortEpp); }, kModelNone, -1},
      {"SelectPort: the port given back as found, then taken again", kGiveBack + kTake,
       [&] { return lpt.SelectPort(kBase); }, 1, -1},
      {"ConnectPort, a box that answers in byte mode",
       kGiveBack + kTake + EppAttempt(false) + ByteAttempt(true) +
           Sequence{W(kEcr, 0x35), W(kControl, 0xC4)} + Identify(kByte, r7pl),
       [&] { return lpt.ConnectPort(kBase); }, kModelR7PL, -1, kBytePlugin},
      {"ConnectPort, a box that answers in EPP mode",
       kGiveBack + kTake + EppAttempt(true) + Sequence{W(kEcr, 0x94), W(kControl, 0xC4)} +
           Identify(kEpp, r7pl),
       [&] { return lpt.ConnectPort(kBase); }, kModelR7PL, -1, kEppPlugin},
      {"ConnectPort, no box",
       kGiveBack + kTake + EppAttempt(false) + ByteAttempt(false) + StandardAttempt(false),
       [&] { return lpt.ConnectPort(kBase); }, kModelNone, -1},
      {"Open again: the port given back, then the first port taken", kGiveBack + kTake,
       [&] { return lpt.Open(), 1; }, 1, -1},
      {"Close: the port given back as found", kGiveBack, [&] { return lpt.Close(), 1; }, 1, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Answer(kit, row.sequence);
    kit.ClearTransfers();
    mode = -1;
    const uint64_t start = clock.NowUs();
    EXPECT_EQ(row.run(), row.result);
    EXPECT_EQ(Recorded(kit, start, clock.NowUs()), Timed(row.sequence));
    EXPECT_EQ(mode, row.mode);
    if (row.bound == kEppPlugin) {
      EXPECT_EQ(gKpCall.handle, gKpPluginE.handle);
    } else if (row.bound == kBytePlugin) {
      EXPECT_EQ(gKpCall.handle, gKpPluginB.handle);
    }
  }
}

}  // namespace
}  // namespace zx
