// What the device status pane shows when a Read ends, by table, on every group code: the buffer
// held a loaded file (its checksum the pane's baseline, its name shown) and the chip holds the
// same data, or data that differs in one byte; the Read passes, is cancelled after its first
// step, or times out before it read anything. The pane is held to what it showed at its last
// repaint: the checksum the group shows for the buffer as the Read left it (as a load of those
// bytes shows it), the changed mark set exactly when that differs from the baseline, the file
// name "Read From Device" where the family names the device, and the "Read Checksum" line of
// the families that print it. The families update the pane after every Read (the memory and
// flash groups, the POF fuse-map and translated POF groups) or only after one that changed the
// data (the JEDEC groups and the plain POF group, which keeps the file's name).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/groups/logic_group.h"
#include "engine/groups/pof_fuse_group.h"
#include "engine/groups/pof_group.h"
#include "engine/groups/qx_mem_group.h"
#include "tests/groups/code_ranges.h"

namespace zx::test::codes {
namespace {

// How a family shows a Read in the pane.
struct PaneRules {
  bool everyRead;     // also after a Read that changed nothing in the buffer
  bool namesDevice;   // the file name becomes "Read From Device"
  bool logsChecksum;  // "Read Checksum = %s " at level 2
};

PaneRules PaneRulesOf(const TProgramableDevGroup* g) {
  if (dynamic_cast<const TPofTrsGroup*>(g) != nullptr ||
      dynamic_cast<const TPofFuseGroup*>(g) != nullptr)
    return {true, true, false};
  if (dynamic_cast<const TPofGroup*>(g) != nullptr) return {false, false, false};
  if (dynamic_cast<const TLogicGroup*>(g) != nullptr) return {false, true, false};
  return {true, true, true};
}

// What the pane showed.
struct Shown {
  uint32_t checksum = 0;
  std::string text;
  int changed = 0;
  std::string fileName;
};

Shown PaneNow() {
  return {gDevView.checksum, gDevView.checksumText, gDevView.changed, gDevView.fileName};
}

// How the Read ends.
enum class Ending { kPasses, kCancelled, kTimedOut };

class ReadPane : public RangeTest {
 protected:
  void SetUp() override {
    StartWithData();
    rules = PaneRulesOf(gCurrentGroup);
    std::stringstream project;
    ASSERT_EQ(gCurrentGroup->SaveBufferToProject(project), 1);
    loaded = project.str();
  }

  // The loaded file back in the buffer (its checksum the baseline, its name shown) and a chip
  // that holds the same data, but for `differs`: its first byte of the range differs.
  void Load(bool differs) {
    std::stringstream project(loaded);
    ASSERT_EQ(gCurrentGroup->LoadBufferFromProject(project), 1) << shell.LogText();
    MarkChecksumBaseline();
    SetFileNameField("loaded.bin");
    RefreshDevView();
    baseline = PaneNow();
    const std::vector<uint8_t> held = Inside(Buffer());
    box().Remove();
    chip = GetParam().device.chip(box());
    ASSERT_NE(chip, nullptr);
    for (size_t i = 0; i < range.size(); ++i)
      chip->Poke(range[i], held[i]);
    if (differs) {
      chip->Poke(range[0], chip->Takes(range[0], static_cast<uint8_t>(~held[0])));
    }
  }

  // Read as the shell runs it; what the pane showed at its last repaint.
  Shown Read(Ending ending) {
    OneTimeOut link(box());
    CDrvBase* const previous = gDriver;
    gDriver = &link;
    link.afterSetUp = ending == Ending::kTimedOut;
    shell.Clear();
    if (ending == Ending::kCancelled) shell.cancelAtPoll = 1;
    Shown shown = PaneNow();
    int repaints = 0;
    shell.onEvent = [&](const ShellEvent& e) {
      if (e.kind != ShellEvent::kDevView) return;
      shown = PaneNow();
      ++repaints;
    };
    result =
        Command(&TProgramableDevGroup::Read,
                ending == Ending::kTimedOut ? SocketAfter::kMayStayOn : SocketAfter::kDeadNotReset);
    shell.onEvent = nullptr;
    shell.cancelAtPoll = 0;
    gDriver = previous;
    if (ending == Ending::kTimedOut) {
      EXPECT_EQ(link.timedOut, 1) << "no transfer of the read timed out";
      PowerCycleBox();
    }
    EXPECT_GE(repaints, 1) << "the pane was not repainted";
    const Shown now = PaneNow();
    EXPECT_EQ(now.text, shown.text) << "the pane was not repainted after its last change";
    EXPECT_EQ(now.changed, shown.changed) << "the pane was not repainted after its last change";
    EXPECT_EQ(now.fileName, shown.fileName) << "the pane was not repainted after its last change";
    return shown;
  }

  // The checksum the group shows for the buffer as it stands, as a load of its bytes shows it.
  uint32_t LoadedChecksum() {
    TakeBuffer();
    return gDevView.checksum;
  }

  // The pane after a Read that updated it: the buffer's checksum, the mark set when that differs
  // from the baseline, the family's file name and checksum line.
  void ExpectUpdated(const Shown& shown) {
    const uint32_t checksum = LoadedChecksum();
    EXPECT_EQ(shown.checksum, checksum);
    char text[16];
    FormatHex8(checksum, text);
    EXPECT_EQ(shown.text, text);
    EXPECT_EQ(shown.changed, checksum != baseline.checksum ? 1 : 0);
    EXPECT_EQ(shown.fileName, rules.namesDevice ? "Read From Device" : "loaded.bin");
  }
  void ExpectChecksumLine(const Shown& shown) const {
    const std::vector<std::string> results = shell.LogLines(kMsgResult);
    const std::string line = "Read Checksum = " + shown.text + " ";
    EXPECT_EQ(std::count(results.begin(), results.end(), line), rules.logsChecksum ? 1 : 0)
        << shell.LogText(true);
  }

  PaneRules rules{};
  std::string loaded;  // the buffer's part of a project
  Shown baseline;
  int result = -1;
};

INSTANTIATE_TEST_SUITE_P(Codes, ReadPane, ::testing::ValuesIn(kCodes), RowName);

TEST_P(ReadPane, ShowsTheChecksumAndTheChangedMarkOfWhatTheReadLeft) {
  struct Case {
    const char* name;
    bool differs;  // the chip's first byte of the range differs from the loaded data
    Ending ending;
  };
  // (The cancelled read's first step read the byte that differs.)
  const Case cases[] = {
      {"the chip holds the loaded data", false, Ending::kPasses},
      {"the chip holds other data", true, Ending::kPasses},
      {"a read of other data cancelled after its first step", true, Ending::kCancelled},
      {"a read of other data that timed out before it read anything", true, Ending::kTimedOut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load(c.differs);
    const Shown shown = Read(c.ending);
    EXPECT_EQ(result, c.ending == Ending::kPasses ? 1 : 0) << shell.LogText(true);
    ExpectChecksumLine(shown);
    const bool read = c.ending != Ending::kTimedOut;
    if (read || rules.everyRead) {
      ExpectUpdated(shown);
    } else {
      EXPECT_EQ(shown.text, baseline.text);
      EXPECT_EQ(shown.fileName, baseline.fileName);
    }
    const bool other = c.differs && read;
    EXPECT_EQ(shown.checksum != baseline.checksum, other);
    EXPECT_EQ(shown.changed, other ? 1 : 0);
  }
}

}  // namespace
}  // namespace zx::test::codes
