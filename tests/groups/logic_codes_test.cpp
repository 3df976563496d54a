// Every programmable-logic group code end to end on the simulated programmer: Program, Verify,
// Read, Secure and Erase of the device's whole map, each run as the shell runs a command, with
// what the fuse array holds afterwards, the closing lines of the log and the result checked.
// The JEDEC codes without a sample device run on variants of the GAL16V8's source, the POF
// fuse-map and translated codes on variants of the EPX64's.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "sim/sim_logic.h"
#include "tests/groups/code_devices.h"

namespace zx::test::codes {
namespace {

// ---- The codes ------------------------------------------------------------------------------

struct LogicCode {
  Device device;
  size_t bytes;                    // the device's data in the buffer
  bool erases = true;              // false: the group binds no erase function
  int verifyLevels = 0;            // the passes of a Verify at levels of their own
  bool resetsAfterCancel = false;  // the device is reset after a cancelled walk
};

void PrintTo(const LogicCode& c, std::ostream* out) {
  *out << c.device.code << " " << c.device.name;
}

// The XC95 family's program-verify pass reads what was programmed: its program function does
// not read the record back.
const Edits kXc95NoReadBack = {
    {"    PIN_PULSE       STB, _VAR_TPW, LOW\n    CALL            _FUN_LOAD\n",
     "    PIN_PULSE       STB, _VAR_TPW, LOW\n"}};

// clang-format off
const LogicCode kLogicCodes[] = {
    {LogicDevice(1019), SimGal16V8::kFuseCount},
    {LogicDevice(1020), SimGal16V8::kFuseCount},
    {LogicDevice(1021), SimGal16V8::kFuseCount},
    {LogicDevice(1022), SimGal16V8::kFuseCount},
    {LogicDevice(1023), SimGal16V8::kFuseCount},
    {LogicDevice(1024), SimGal16V8::kFuseCount, true, 2, true},
    {Variant(LogicDevice(1025), kXc95NoReadBack), SimGal16V8::kFuseCount},
    {LogicDevice(1026), 64, true, 0, true},
    {LogicDevice(1027), 8, true, 0, true},
    {LogicDevice(1028), 56, false},
};
// clang-format on

class LogicCodeTest : public CodeTest, public ::testing::WithParamInterface<LogicCode> {
 protected:
  void SetUp() override {
    Start(GetParam().device);
    for (size_t i = 0; i < GetParam().bytes; ++i)
      range.push_back(i);
  }
};

INSTANTIATE_TEST_SUITE_P(Codes, LogicCodeTest, ::testing::ValuesIn(kLogicCodes), DeviceCaseName());

TEST_P(LogicCodeTest, ProgramsVerifiesReadsSecuresAndErasesTheDevice) {
  const std::vector<uint8_t> blank = chip->Image();
  const std::vector<uint8_t> data = FillRange(GetParam().device.code, true);
  TakeBuffer();
  Passes(&TProgramableDevGroup::Program, {"Programming complete."});
  ProgramVerified();
  EXPECT_EQ(chip->Image(), data);

  Passes(&TProgramableDevGroup::Verify, {"Verify complete."});
  EXPECT_EQ(verifyPassesChecked, GetParam().verifyLevels);

  // A byte changed in the chip fails the verify.
  const size_t at = data.size() / 3;
  chip->Poke(at, static_cast<uint8_t>(~data[at]));
  shell.Clear();
  EXPECT_EQ(Command(&TProgramableDevGroup::Verify), 0);
  EXPECT_EQ(box().Leds(), kLedFail);
  EXPECT_TRUE(HasLine(shell.LogLines(kMsgError), "Verify error !")) << shell.LogText();
  EXPECT_FALSE(shell.Logged("Verify complete."));
  chip->Poke(at, data[at]);

  // Read brings the chip's data into the buffer.
  const std::vector<uint8_t> zeros(data.size(), 0);
  gMainBuffer->Write(zeros.data(), 0, static_cast<int>(zeros.size()));
  TakeBuffer();
  Passes(&TProgramableDevGroup::Read, {"Read complete."});
  EXPECT_EQ(Inside(Buffer()), data);

  chip->ChooseProtection();
  Passes(&TProgramableDevGroup::Secure, {"Secure complete."});
  EXPECT_TRUE(chip->Protected());

  if (GetParam().erases) {
    Passes(&TProgramableDevGroup::Erase, {"Erase complete."});
    EXPECT_EQ(chip->Image(), blank);
    EXPECT_FALSE(chip->Protected());
  } else {
    Missing(&TProgramableDevGroup::Erase, "Erase complete.");
  }
}

// A device whose script fails its pass set-up: every pass command fails and changes nothing.
TEST_P(LogicCodeTest, APassWhoseSetUpFailsFailsItsCommand) {
  SelectWithFailingSetUp(GetParam().device);
  FillRange(GetParam().device.code, true);
  TakeBuffer();
  FailChangingNothing(PassCommands());
}

// A script's data instructions reach the main buffer, a cell a byte where they give no width:
// here the device's reset copies buffer byte 1 into byte 0 at the end of a blank check.
TEST_P(LogicCodeTest, TheScriptsDataInstructionsReachTheBufferAByteACell) {
  SelectDevice(Variant(GetParam().device, {{"  function _FUN_DEVRESET {\n",
                                            "  function _FUN_DEVRESET {\n"
                                            "    BUF_READ_IMM    1, data, 0\n"
                                            "    BUF_WRITE_IMM   0, data, 0\n"}}));
  const std::vector<uint8_t> before = {0, 1, 0, 0};
  gMainBuffer->Write(before.data(), 0, 4);
  Passes(&TProgramableDevGroup::BlankCheck, {});
  EXPECT_EQ(BufferBytes(0, 4), (std::vector<uint8_t>{1, 1, 0, 0}));
}

// Program's post-programming step runs the device's post-programming function in that step's
// own mode, which the device's script reads (its set-up chooses what to do by the mode): here
// the function puts the mode into buffer byte 0. Only the POF group of 1026 binds the function
// (the other groups' step fails as a missing one, see the option effects).
class PostProgramming : public CodeTest {};

TEST_F(PostProgramming, RunsInItsOwnMode) {
  Start(Variant(LogicDevice(1026), {{"  function _FUN_DEVRESET {\n",
                                     "  function _FUN_POSTPROG {\n"
                                     "    BUF_WRITE_IMM   0, _BUF_Mode, 0\n"
                                     "  }\n\n"
                                     "  function _FUN_DEVRESET {\n"}}));
  gCurrentGroup->Options()->optionFlags |= LOGOPT_POST_PROGRAM | LOGOPT_PROGRAM | LOGOPT_VERIFY;
  gMainBuffer->SetByte(0, 0);
  Passes(&TProgramableDevGroup::Program, {"Programming complete."});
  EXPECT_TRUE(shell.Logged("Post Programming...")) << shell.LogText();
  EXPECT_EQ(BufferBytes(0, 1), std::vector<uint8_t>{kModePostProgram});
}

// Cancel in the progress dialog ends a Read after the first row of its walk. The extended
// JEDEC, POF and POF fuse-map groups reset the device after a walk that started; the others
// only after one that ran to its end, so the power-off finds the device in its programming mode.
TEST_P(LogicCodeTest, CancelEndsTheWalkAndTheDeviceIsResetWhereTheGroupDoes) {
  const bool resets = GetParam().resetsAfterCancel;
  shell.cancelAtPoll = shell.polls + 1;
  EXPECT_EQ(Command(&TProgramableDevGroup::Read,
                    resets ? SocketAfter::kDead : SocketAfter::kDeadNotReset),
            0);
  EXPECT_TRUE(shell.Logged("User break !")) << shell.LogText();
  EXPECT_FALSE(shell.Logged("Read complete."));
  EXPECT_EQ(box().Chip()->LeftInProgramMode(), resets ? 0 : 1);
}

}  // namespace
}  // namespace zx::test::codes
