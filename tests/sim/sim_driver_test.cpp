// The simulated parallel-port driver's channel operations: each waits for the box's ready line
// before its first byte and after every byte whose answer it needs, and a box that stops
// answering makes it fail with a time-out, never report success.
#include "tests/support/drv_sim.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/link/deadlines.h"
#include "engine/link/engine_state.h"
#include "engine/link/prog_command.h"
#include "sim/sim_box.h"
#include "tests/support/test_support.h"

namespace zx {
namespace {

// One row of the tables below. The call makes its own arguments and hands back the driver's
// result, so operations of different signatures run through one loop, and a row keeps nothing from
// one run to the next.
struct Operation {
  const char* name;
  std::function<int(CDrvSim&)> call;
  // The result when the box stops answering once the operation's first byte is in: 1 for the
  // operations that need no answer after their last byte.
  int withoutAnswer;
};

// The lambdas below name this array without capturing it, which its static storage allows. Calls
// that take a length or a count from it give 2, its whole size.
const uint8_t kTwo[2] = {PC_ECHO, 0x5A};

std::vector<Operation> Operations() {
  return {
      {"WriteCommand", [](CDrvSim& d) { return d.WriteCommand(PC_ECHO); }, 1},
      {"WriteData", [](CDrvSim& d) { return d.WriteData(0x5A); }, 1},
      {"WriteCommandRead",
       [](CDrvSim& d) {
         // The value read goes unused: these rows check only the result and gLinkError.
         uint8_t out = 0;
         return d.WriteCommandRead(&out, PC_ECHO);
       },
       0},
      {"CommandZeroRead",
       [](CDrvSim& d) {
         uint8_t out = 0;
         return d.CommandZeroRead(&out);
       },
       0},
      {"WriteDataRead",
       [](CDrvSim& d) {
         uint8_t out = 0;
         return d.WriteDataRead(&out, 0x5A);
       },
       0},
      {"DataZeroRead",
       [](CDrvSim& d) {
         uint8_t out = 0;
         return d.DataZeroRead(&out);
       },
       0},
      {"WriteBlock", [](CDrvSim& d) { return d.WriteBlock(kTwo, 2); }, 0},
      {"ReadBlock",
       [](CDrvSim& d) {
         uint8_t buf[2] = {};
         return d.ReadBlock(buf, 2);
       },
       0},
      {"SendPacket", [](CDrvSim& d) { return d.SendPacket(kTwo, 2); }, 0},
      {"ReadReply",
       [](CDrvSim& d) {
         uint8_t buf[2] = {};
         return d.ReadReply(buf, 2);
       },
       0},
      {"ReadThenWriteData",
       [](CDrvSim& d) {
         // The read comes before the write here, so once the byte is in there is nothing left to
         // wait for: 1, where WriteDataRead, which reads after its byte, has 0.
         uint8_t out = 0;
         return d.ReadThenWriteData(&out, 0x5A);
       },
       1},
      {"ReadThenAck",
       [](CDrvSim& d) {
         uint8_t out = 0;
         return d.ReadThenAck(&out);
       },
       1},
      {"WriteCommandTestBit",
       [](CDrvSim& d) {
         int bit = 0;
         return d.WriteCommandTestBit(&bit, PC_ECHO);
       },
       0},
      {"WriteDataTestBit",
       [](CDrvSim& d) {
         int bit = 0;
         return d.WriteDataTestBit(&bit, 0x5A);
       },
       0},
      {"WriteCommandStatusBit",
       [](CDrvSim& d) {
         int bit = 0;
         return d.WriteCommandStatusBit(PC_ECHO, &bit);
       },
       0},
      {"WriteDataStatusBit",
       [](CDrvSim& d) {
         int bit = 0;
         return d.WriteDataStatusBit(0x5A, &bit);
       },
       0},
      {"WriteStreamEcho",
       [](CDrvSim& d) {
         // Passed by address, so both are made anew for each call; shared ones could carry what
         // one run left in them into the next.
         int16_t count = 2;
         int stopped = 0;
         return d.WriteStreamEcho(kTwo, 1, &count, &stopped);
       },
       0},
      {"WriteStream",
       [](CDrvSim& d) {
         int16_t count = 2;
         int stopped = 0;
         return d.WriteStream(kTwo, 1, &count, &stopped);
       },
       0},
      {"ReadBlockAck",
       [](CDrvSim& d) {
         uint8_t buf[2] = {};
         return d.ReadBlockAck(buf, 2);
       },
       0},
      {"WriteReadStatus",
       [](CDrvSim& d) {
         uint8_t out = 0;
         return d.WriteReadStatus(&out, 0x5A);
       },
       0},
  };
}

// The operations that send nothing: they only wait for ready and read.
std::vector<Operation> Reads() {
  // With no byte sent, a fault that begins after the first byte never begins, hence 1 in every
  // row.
  return {
      {"WaitReady", [](CDrvSim& d) { return d.WaitReady(); }, 1},
      {"ReadData",
       [](CDrvSim& d) {
         uint8_t out = 0;
         return d.ReadData(&out);
       },
       1},
      {"ReadStatus",
       [](CDrvSim& d) {
         uint8_t out = 0;
         return d.ReadStatus(&out);
       },
       1},
      {"StatusBit",
       [](CDrvSim& d) {
         int bit = 0;
         return d.StatusBit(&bit);
       },
       1},
  };
}

class SimDriver : public test::EngineTest {
 protected:
  // gLinkError outlives any one driver, so the link state is reset on both sides of a test: before
  // it, against what an earlier test left, and after it, against the time-outs provoked here.
  SimDriver() { ResetLinkState(); }
  ~SimDriver() override { ResetLinkState(); }

  // The operation's result on a fresh box with `fault`, and gLinkError after it.
  std::pair<int, int> Run(const Operation& op, std::optional<SimFault> fault) {
    SimBox box;
    if (fault) box.InjectFault(*fault);
    CDrvSim drv(box);
    // With a fault it starts at kLinkOk and has to become kLinkTimeout; without one, the other way
    // round. Only a late fault that still gives 1 expects the value it started with.
    gLinkError = fault ? kLinkOk : kLinkTimeout;  // each outcome must set it
    // Keeps the runs that must time out short.
    SetCommTimeoutMs(20);
    const int result = op.call(drv);
    return {result, gLinkError};
  }
};

TEST_F(SimDriver, EveryOperationSucceedsOnlyWhileTheBoxAnswers) {
  std::vector<Operation> all = Operations();
  for (const Operation& op : Reads())
    all.push_back(op);
  for (const Operation& op : all) {
    SCOPED_TRACE(op.name);
    // The braces turn the constant into an int, so that both sides are pairs of two ints.
    EXPECT_EQ(Run(op, std::nullopt), std::make_pair(1, int{kLinkOk})) << "a ready box";
    EXPECT_EQ(Run(op, SimFault::NeverReady()), std::make_pair(0, int{kLinkTimeout}))
        << "a box that never gets ready";
    EXPECT_EQ(Run(op, SimFault::Unplug()), std::make_pair(0, int{kLinkTimeout}))
        << "an unplugged box";
    // WriteData has 1 and so expects {1, kLinkOk}; WriteDataRead has 0 and expects {0,
    // kLinkTimeout}.
    const int late = op.withoutAnswer;
    EXPECT_EQ(Run(op, SimFault::NeverReady(1)),
              std::make_pair(late, int{late != 0 ? kLinkOk : kLinkTimeout}))
        << "a box that stops answering after the first byte";
  }
}

TEST_F(SimDriver, AnOperationOnAPortWithoutTheBoxTimesOut) {
  SimBox box;
  // The box is at 0x378 only. Connecting to 0x278 finds no model, and the operations that follow
  // run against that empty port.
  CDrvSim drv(box, {0x378});
  EXPECT_EQ(drv.ConnectPort(0x278), kModelNone);
  for (const Operation& op : Operations()) {
    SCOPED_TRACE(op.name);
    // Set back for each operation, or the time-out of the one before would pass for its own.
    gLinkError = kLinkOk;
    SetCommTimeoutMs(20);
    EXPECT_EQ(op.call(drv), 0);
    EXPECT_EQ(gLinkError, kLinkTimeout);
  }
  // Must come before the WriteCommand at the end, which does send PC_ECHO to the box.
  EXPECT_EQ(box.Stats().commands[PC_ECHO], 0u) << "nothing reached the box";
  // The failed connection is not final: the same driver finds the box at its own port and its next
  // command succeeds.
  EXPECT_NE(drv.ConnectPort(0x378), kModelNone);
  SetCommTimeoutMs(20);
  EXPECT_EQ(drv.WriteCommand(PC_ECHO), 1);
}

// A pin's level read into a variable answers 1 with the level the socket shows, driven low or
// high.
TEST_F(SimDriver, APinLevelReadIntoAVariableAnswersTheSocketsLevel) {
  SimBox box;
  CDrvSim drv(box);
  SetCommTimeoutMs(20);
  for (const int position : {5, 30}) {
    for (const int driven : {kPinLow, kPinHigh}) {
      SCOPED_TRACE(testing::Message() << "position " << position << ", state " << driven);
      ASSERT_EQ(drv.WriteData(SocketCode(position, driven)), 1);
      // The socket is asked directly first, so the driver's two reads are compared with a level
      // that did not come through them.
      const int shown = box.Socket().ReadLevel(position);
      ASSERT_EQ(shown, driven);
      // Neither a low nor a high level, so a call that answers 1 without storing anything is
      // noticed.
      uint8_t level = 9;
      // kPinUnchanged leaves the pin as the write above drove it, so the read does not disturb
      // what it measures.
      EXPECT_EQ(drv.ReadPinLevelTo(&level, SocketCode(position, kPinUnchanged)), 1);
      EXPECT_EQ(level, shown);
      // This one returns the level itself, not success: for a low pin it gives the low level where
      // ReadPinLevelTo gives 1.
      EXPECT_EQ(drv.ReadPinLevel(SocketCode(position, kPinUnchanged)), shown);
    }
  }
}

}  // namespace
}  // namespace zx
