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
#include "sim/sim_box.h"
#include "streams/file_helpers.h"
#include "streams/resource_file.h"
#include "tests/support/sim_programmer.h"
#include "tests/support/test_support.h"

namespace zx::test {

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

  // Connects to the simulated box and selects a sample device (the group may refuse it).
  void TrySelect(const char* name, const char* vendor = "Generic") {
    ASSERT_TRUE(sim_->Connect()) << "the simulated programmer does not answer";
    TSelectedDevice device;
    ASSERT_TRUE(FindSampleDevice(vendor, name, &device)) << name;
    CreateDevGroup(device);
  }
  // The same; the group must come up.
  void Select(const char* name, const char* vendor = "Generic") {
    TrySelect(name, vendor);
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

  // One device command as the shell runs it: the gate, the slot, the accounting. -1 when the
  // gate refused the command.
  template <class Slot>
  int Command(Slot slot) {
    TProgramableDevGroup* g = gCurrentGroup;
    if (!g->BeginOperation()) return -1;
    const int result = (g->*slot)();
    g->FinishOperation(result, 0);
    return result;
  }

  // The main buffer's bytes.
  std::vector<uint8_t> BufferBytes(int from, int count) const {
    std::vector<uint8_t> out(static_cast<size_t>(count));
    gMainBuffer->Read(out.data(), from, count);
    return out;
  }

  HeadlessGroupUi ui;
  ScopedGroupUi uiGuard{&ui};

 private:
  SimLink link_;
  std::unique_ptr<SimProgrammer> sim_;
  char savedWorking_[1024] = {};
  char savedProgram_[1024] = {};
};

}  // namespace zx::test
