// The end-to-end fixture of the algorithm groups: the sample database and group scripts the
// build assembled, the group factory, a headless shell and group UI, and the simulated
// programmer behind the direct adapter or the whole parallel-port chain.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "devicedb/vendor_list.h"
#include "engine/groups/dev_group.h"
#include "engine/groups/dev_group_factory.h"
#include "engine/groups/group_registry.h"
#include "engine/groups/headless_group_ui.h"
#include "engine/groups/mem_group.h"
#include "engine/kernel/kernel.h"
#include "engine/link/engine_state.h"
#include "formats/scripted_file_dialogs.h"
#include "sim/sim_box.h"
#include "streams/file_helpers.h"
#include "streams/resource_file.h"
#include "tests/support/sim_checks.h"
#include "tests/support/sim_programmer.h"
#include "tests/support/test_support.h"

namespace zx::test {

// The programmer's LEDs after a command that passed and after one that failed.
inline constexpr uint8_t kLedPass = 0x04;
inline constexpr uint8_t kLedFail = 0x02;

class GroupTest : public EngineTest {
 protected:
  explicit GroupTest(SimLink link = SimLink::kDirect)
      : link_(link), sim_(std::make_unique<SimProgrammer>(link)) {
    clock.SetStepPerReadUs(10);
    ResetEngineState();
    RegisterDevicedbTypes();
    RegisterKernelTypes();
    RegisterBuiltinGroups();
    std::strcpy(savedWorking_, gWorkingDirectory);
    std::strcpy(savedProgram_, gProgramDirectory);
    std::strcpy(gWorkingDirectory, dataDir.path().c_str());
    std::snprintf(gProgramDirectory, sizeof gProgramDirectory, "%s/", RuntimeDir().c_str());
  }
  ~GroupTest() override {
    ResetEngineState();
    UnregisterDevGroups();
    sim_.reset();
    std::strcpy(gWorkingDirectory, savedWorking_);
    std::strcpy(gProgramDirectory, savedProgram_);
  }

  SimBox& box() { return sim_->box; }
  // Connects to the simulated box (a test that selects a device of its own script).
  bool ConnectBox() { return sim_->Connect(); }

  // Connects to the simulated box and selects a sample device (from the build's database, or
  // from another one); the group may refuse it.
  void TrySelect(const char* name, const char* vendor = "Generic",
                 const std::string& database = std::string()) {
    ASSERT_TRUE(sim_->Connect()) << "the simulated programmer does not answer";
    TSelectedDevice device;
    ASSERT_TRUE(FindSampleDevice(vendor, name, &device, database)) << name;
    CreateDevGroup(device);
  }
  // The same; the group must come up.
  void Select(const char* name, const char* vendor = "Generic",
              const std::string& database = std::string()) {
    TrySelect(name, vendor, database);
    ASSERT_NE(gCurrentGroup, nullptr) << shell.LogText();
    shell.Clear();
    ui.calls.clear();
  }

  TMemGroup* mem() { return dynamic_cast<TMemGroup*>(gCurrentGroup); }

  // The operator switches the box off and on again: a fresh box with the same chip in its
  // socket, found again by the link.
  void PowerCycleBox() {
    std::unique_ptr<SimChip> chip = sim_->box.Remove();
    sim_.reset();
    sim_ = std::make_unique<SimProgrammer>(link_);
    if (chip) {
      ASSERT_TRUE(sim_->box.Insert(std::move(chip)));
    }
    ASSERT_TRUE(sim_->Connect());
  }

  // What a command leaves: a dead socket (every supply, ground and driver off, the converters
  // at 0 V) and a device its script reset before the power-off (SimChip::LeftInProgramMode,
  // counted over the command); a dead socket and a device perhaps left in its programming
  // mode, where the group ends a failed step without the device's reset as it is told to; or,
  // where the link stopped answering in the middle (the group then does not talk to the box
  // again), possibly a live socket.
  enum class SocketAfter { kDead, kDeadNotReset, kMayStayOn };

  // One device command as the shell runs it: the gate, the slot, the accounting. -1 when the
  // gate refused the command. Every pass the command announces as "Verifying at <level>V"
  // must have read the chip at that level, and the command must leave the socket as `after`
  // says.
  template <class Slot>
  int Command(Slot slot, SocketAfter after = SocketAfter::kDead) {
    TProgramableDevGroup* g = gCurrentGroup;
    if (SimChip* chip = box().Chip()) chip->ClearLeftInProgramMode();
    VerifyLevelCheck levels(shell, box());
    int result = -1;
    if (g->BeginOperation()) {
      result = (g->*slot)();
      g->FinishOperation(result, 0);
    }
    levels.Finish();
    verifyPassesChecked = levels.Passes();
    if (after != SocketAfter::kMayStayOn) ExpectSocketDead(box(), "after the command");
    const SimChip* chip = box().Chip();
    if (chip != nullptr && after == SocketAfter::kDead) {
      EXPECT_EQ(chip->LeftInProgramMode(), 0)
          << "the power-off found the " << chip->Name() << " in its programming mode: no reset";
    }
    return result;
  }

  // The main buffer's bytes.
  std::vector<uint8_t> BufferBytes(int from, int count) const {
    std::vector<uint8_t> out(static_cast<size_t>(count));
    gMainBuffer->Read(out.data(), from, count);
    return out;
  }

  // An Intel HEX file of four bytes (DE AD BE EF at 10h) loaded through the open and the
  // load-option dialogs: the buffer holds them and the pane names the file; the file's path.
  std::string LoadHexThroughDialogs(ScriptedFileDialogs& dialogs) {
    const std::string in = dataDir.File("in.hex");
    WriteFileText(in, ":04001000DEADBEEFB4\n:00000001FF\n");
    dialogs.openAnswers = {in};
    dialogs.loadAnswers.push_back({true, kFormatIntelHex});
    std::string name;
    EXPECT_EQ(gCurrentGroup->LoadFile(0, name), 1) << shell.LogText();
    EXPECT_EQ(name, in);
    EXPECT_EQ(BufferBytes(0x10, 4), (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF}));
    EXPECT_EQ(gDevView.fileName, in);
    EXPECT_EQ(gCurrentGroup->fileIO, nullptr);
    return in;
  }

  HeadlessGroupUi ui;
  ScopedGroupUi uiGuard{&ui};
  // The verify passes the last Command held to their read levels.
  int verifyPassesChecked = 0;

 private:
  SimLink link_;
  std::unique_ptr<SimProgrammer> sim_;
  char savedWorking_[1024] = {};
  char savedProgram_[1024] = {};
};

}  // namespace zx::test
