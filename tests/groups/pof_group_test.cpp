// The POF groups: the sample POF device (1026) end to end, the translated map group (1028) on a
// variant of the sample's script, the address translations and exception routines, and the POF
// fuse-map group's data, fuses and row routines (1027).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <numeric>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "buffers/fuse_buffer.h"
#include "buffers/pof_core.h"
#include "engine/groups/pof_fuse_group.h"
#include "engine/groups/pof_group.h"
#include "engine/kernel/kernel.h"
#include "engine/link/engine_state.h"
#include "streams/le_bytes.h"
#include "tests/groups/list_ends.h"
#include "tests/groups/logic_fixture.h"
#include "tests/groups/packet_deadline_trace.h"

namespace zx::test {
namespace {

using Bytes = std::vector<uint8_t>;

// A POF image: the header, then each packet's tag, length and bytes.
struct Packet {
  uint16_t tag;
  Bytes bytes;
};
Bytes PofImage(const std::vector<Packet>& packets) {
  Bytes out = {'P', 'O', 'F', 0};
  const auto put32 = [&out](uint32_t v) {
    for (int i = 0; i < 4; ++i)
      out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put32(65536);
  put32(static_cast<uint32_t>(packets.size()));
  for (const Packet& p : packets) {
    out.push_back(static_cast<uint8_t>(p.tag));
    out.push_back(static_cast<uint8_t>(p.tag >> 8));
    put32(static_cast<uint32_t>(p.bytes.size()));
    out.insert(out.end(), p.bytes.begin(), p.bytes.end());
  }
  return out;
}
Bytes Text(const char* text) {
  return Bytes(text, text + std::strlen(text) + 1);
}
// A tag-17 packet: its 12-byte head and its data.
Packet Linear(uint32_t first, const Bytes& data) {
  Bytes b(12, 0);
  le::Put32(b.data(), first);
  le::Put32(b.data() + 6, static_cast<uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  return {17, b};
}

// The sample's data: 48 bytes from address 0, 16 from 100h.
Bytes SampleData() {
  Bytes data(64);
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<uint8_t>(i * 29 + 7);
  return data;
}
uint32_t AddressOf(size_t i) {
  return i < 48 ? static_cast<uint32_t>(i) : static_cast<uint32_t>(0x100 + i - 48);
}
std::vector<Packet> SamplePackets(const Bytes& data) {
  return {{2, Text("EPX64")},
          Linear(0, Bytes(data.begin(), data.begin() + 48)),
          Linear(0x100, Bytes(data.begin() + 48, data.end())),
          {8, {0, 0}}};
}

// A POF group's script whose cell functions take a fuse row's column and row in place of a
// linear byte's address.
std::string WithColumnAndRow(const std::string& script) {
  return Replaced(script, "    MOVE_BYTES      frame, 0, _BUF_Address, 0, 2\n",
                  "    MOVE_BYTES      frame, 0, _BUF_Col, 0, 1\n"
                  "    MOVE_BYTES      frame, 1, _BUF_Row, 0, 1\n");
}

// One session of the group's buffer editor. The editor, as it opens, sets byte `at` to
// `value` and marks the buffer modified when `edits`, and changes nothing otherwise; before it
// the status pane's checksum holds a mark that is also its baseline. The dialogs opened.
std::vector<std::string> EditSession(HeadlessGroupUi& ui, bool edits, int at, uint8_t value) {
  ui.calls.clear();
  ui.onOpen = [=](const std::string&) {
    if (!edits) return;
    gMainBuffer->SetByte(at, value);
    gMainBuffer->modified = 1;
  };
  ui.answers = {edits ? 1 : 0};
  SetChecksumField(0x5A5A);
  MarkChecksumBaseline();
  gCurrentGroup->EditBuffer();
  ui.onOpen = nullptr;
  return ui.calls;
}

// After an edit the status pane shows the buffer's checksum and marks it changed; after a
// session without one it keeps what it showed.
void ExpectSessionShown(bool edits) {
  EXPECT_EQ(gDevView.checksum, edits ? gMainBuffer->SumSelection() : 0x5A5Au);
  EXPECT_EQ(gDevView.changed, edits ? 1 : 0);
}

class PofTest : public VariantTest {
 protected:
  void SetUp() override {
    auto c = std::make_unique<SimFuseArray>("EPX64", 48, 2);
    chip = c.get();
    ASSERT_TRUE(box().Insert(std::move(c)));
    Select("EPX64");
  }
  TPofGroup* pof() { return dynamic_cast<TPofGroup*>(gCurrentGroup); }
  std::vector<int> Progress(const std::string& title) const { return ProgressOf(shell, title); }
  uint8_t DeviceByte(size_t i) const {
    const uint32_t a = AddressOf(i);
    return static_cast<uint8_t>(chip->Cell(static_cast<int>(a & 0xFF), static_cast<int>(a >> 8)));
  }
  void LoadImage(const Bytes& image) {
    const std::string path = dataDir.File("design.pof");
    WriteFileBytes(path, image);
    dialogs.openAnswers.push_back(path);
    std::string name;
    ASSERT_EQ(gCurrentGroup->LoadFile(0, name), 1) << shell.LogText();
  }

  ScriptedFileDialogs dialogs;
  ScopedFileDialogs dialogsGuard{&dialogs};
  SimFuseArray* chip = nullptr;
};

TEST_F(PofTest, APofFileIsLoadedProgrammedVerifiedAndExportedAgain) {
  const Bytes data = SampleData();
  std::vector<Packet> packets = SamplePackets(data);
  packets.insert(packets.begin(), {1, Text("made by a test")});
  LoadImage(PofImage(packets));
  EXPECT_TRUE(shell.Logged("made by a test"));
  EXPECT_EQ(BufferBytes(0, 64), data);

  ASSERT_EQ(Command(&TProgramableDevGroup::Program), 1) << shell.LogText();
  for (size_t i = 0; i < data.size(); ++i)
    ASSERT_EQ(DeviceByte(i), data[i]) << i;
  // The bar is given the address after each chunk of a linear packet: 48 of the 64 bytes,
  // then 110h (the bar keeps 425 % within its range; the data length's 100 % then shows the
  // same).
  EXPECT_EQ(Progress("Programming..."), (std::vector<int>{0, 75, 425}));
  ASSERT_EQ(Command(&TProgramableDevGroup::Verify), 1) << shell.LogText();

  const Bytes ones(64, 0xFF);
  gMainBuffer->Write(ones.data(), 0, 64);
  ASSERT_EQ(Command(&TProgramableDevGroup::Read), 1) << shell.LogText();
  EXPECT_EQ(BufferBytes(0, 64), data);

  // The export walks the template: the text packet of the file is not written again.
  const std::string saved = dataDir.File("saved.pof");
  dialogs.saveAnswers.push_back(saved);
  std::string name;
  ASSERT_EQ(gCurrentGroup->SaveFile(name), 1) << shell.LogText();
  EXPECT_EQ(ReadFileBytes(saved), PofImage(SamplePackets(data)));
}

TEST_F(PofTest, AVerifyErrorOfALinearByteNamesItsAddressAndBothBytes) {
  const Bytes data = SampleData();
  LoadImage(PofImage(SamplePackets(data)));
  ASSERT_EQ(Command(&TProgramableDevGroup::Program), 1) << shell.LogText();
  chip->StickBit(5, 0, 0, data[5] & 1 ? 0 : 1);
  shell.Clear();
  EXPECT_EQ(Command(&TProgramableDevGroup::Verify), 0);
  EXPECT_TRUE(shell.Logged("Verify error !"));
  char line[64];
  std::snprintf(line, sizeof line, "Tag17 BufData %xh", data[5]);
  EXPECT_TRUE(shell.Logged("Tag17 Address 5h")) << shell.LogText();
  EXPECT_TRUE(shell.Logged(line));
  std::snprintf(line, sizeof line, "Tag17 DevData %xh", data[5] ^ 1);
  EXPECT_TRUE(shell.Logged(line));
}

TEST_F(PofTest, TheBlankCheckStopsAtTheFirstByteThatIsNotBlank) {
  chip->SetCell(3, 0, 0xFFFFFF7F);
  chip->SetCell(9, 0, 0);
  const int before = chip->GetStats().reads;
  EXPECT_EQ(Command(&TProgramableDevGroup::BlankCheck), 0);
  EXPECT_TRUE(shell.Logged("Device is not blank !"));
  EXPECT_EQ(chip->GetStats().reads - before, 4);
}

// The cell actions' failure lines, by mode and by the kind of packet: a program that does not
// take, a verify that reads another value and a blank check that finds a programmed cell each
// end the pass with their own line at level 3; only a linear byte's verify error goes on to
// name its address and both values (level 2). Linear bytes: the sample's packets, failing at
// address 5; fuse rows: a packet of four columns of two byte cells from column 1, failing at
// column 2, row 1 (the buffer's fourth cell).
TEST_F(PofTest, EachModeFailsACellWithItsOwnLine) {
  struct Row {
    bool rows;
    int (TProgramableDevGroup::*command)();
    const char* error;
    std::vector<std::string> addressLines;
  };
  const Bytes data = SampleData();
  const Bytes cells = {0x3C, 0xA5, 0x5A, 0xC2, 0x96, 0x69, 0x0F, 0xF1};
  char buf[32];
  std::snprintf(buf, sizeof buf, "Tag17 BufData %xh", data[5]);
  const std::string bufLine = buf;
  std::snprintf(buf, sizeof buf, "Tag17 DevData %xh", data[5] ^ 1);
  const std::string devLine = buf;
  const Row table[] = {
      {false, &TProgramableDevGroup::Program, "Program Error !", {}},
      {false,
       &TProgramableDevGroup::Verify,
       "Verify error !",
       {"Tag17 Address 5h", bufLine, devLine}},
      {false, &TProgramableDevGroup::BlankCheck, "Device is not blank !", {}},
      {true, &TProgramableDevGroup::Program, "Program Error !", {}},
      {true, &TProgramableDevGroup::Verify, "Verify error !", {}},
      {true, &TProgramableDevGroup::BlankCheck, "Device is not blank !", {}},
  };
  std::string rowsScript = WithColumnAndRow(ReadFileText(SourceDir() + "/data/group_1026.zxs"));
  rowsScript = Replaced(rowsScript, "  linear 0x000, 48\n  linear 0x100, 16\n",
                        "  rows 1, 0, 4, 2, 0xFF, 0\n");
  for (const Row& row : table) {
    SCOPED_TRACE(std::string(row.rows ? "fuse rows, " : "linear bytes, ") + row.error);
    if (row.rows) {
      ASSERT_NE(SelectVariant<TPofGroup>(1026, rowsScript, "EPX64"), nullptr) << shell.LogText();
      gMainBuffer->Write(cells.data(), 0, static_cast<int>(cells.size()));
    } else {
      gMainBuffer->Write(data.data(), 0, static_cast<int>(data.size()));
    }
    // The failing cell: its place in the device. Its bit 0 should be 0 and sticks at 1, which
    // leaves the erased device blank, so Program gets as far as the cell.
    const int column = row.rows ? 2 : 5;
    const int line = row.rows ? 1 : 0;
    ASSERT_EQ((row.rows ? cells[3] : data[5]) & 1, 0);
    chip->Erase();
    chip->ClearStuckBits();
    if (row.command == &TProgramableDevGroup::Program) {
      chip->StickBit(column, line, 0, 1);
    } else if (row.command == &TProgramableDevGroup::Verify) {
      ASSERT_EQ(Command(&TProgramableDevGroup::Program), 1) << shell.LogText();
      chip->StickBit(column, line, 0, 1);
    } else {
      chip->SetCell(column, line, 0);
    }
    shell.Clear();
    EXPECT_EQ(Command(row.command), 0);
    EXPECT_EQ(shell.LogLines(kMsgError), std::vector<std::string>{row.error});
    std::vector<std::string> addressLines;
    for (const std::string& l : shell.LogLines(kMsgResult))
      if (l.rfind("Tag17", 0) == 0) addressLines.push_back(l);
    EXPECT_EQ(addressLines, row.addressLines);
    chip->ClearStuckBits();
  }
}

TEST_F(PofTest, AFileOfAnotherDeviceChangesNothing) {
  const Bytes data = SampleData();
  LoadImage(PofImage(SamplePackets(data)));
  std::vector<Packet> other = SamplePackets(data);
  other[2] = Linear(0x100, Bytes(8, 0x11));  // 56 bytes: another data length
  const std::string path = dataDir.File("other.pof");
  WriteFileBytes(path, PofImage(other));
  dialogs.openAnswers.push_back(path);
  std::string name;
  EXPECT_EQ(gCurrentGroup->LoadFile(0, name), 0);
  EXPECT_TRUE(shell.Logged("is not matched with current device !")) << shell.LogText();
  EXPECT_EQ(BufferBytes(0, 64), data);
}

// The exception routines of the POF scripts: each cell rule on its own.
TEST_F(PofTest, TheExceptionRoutinesChangeTheListedCells) {
  TPofGroup& g = *pof();
  struct Case {
    const char* name;
    uint32_t (TPofGroup::*routine)();
    uint16_t column, row, before, after;
  };
  const Case cases[] = {
      {"5016 column 28 row 18: bit 1", &TPofGroup::ExcCheck5016, 28, 18, 0xFFFF, 0x00FD},
      {"5016 column 33 row 7: bit 0", &TPofGroup::ExcCheck5016, 33, 7, 0xFFFF, 0x00FE},
      {"5016 row 173 column 30: the high nibble", &TPofGroup::ExcCheck5016, 30, 173, 0xFFFF,
       0x00F0},
      {"5016 row 254 column 255", &TPofGroup::ExcCheck5016, 255, 254, 0x1234, 0},
      {"5016 an ordinary cell", &TPofGroup::ExcCheck5016, 40, 40, 0x1234, 0x1234},
      // Each rule's cells and the cells just beside them.
      {"5016 column 28 row 2: bit 0", &TPofGroup::ExcCheck5016, 28, 2, 0xFFFF, 0x00FE},
      {"5016 column 31 row 62: bit 3", &TPofGroup::ExcCheck5016, 31, 62, 0xFFFF, 0x00F7},
      {"5016 column 35 row 63: bit 3", &TPofGroup::ExcCheck5016, 35, 63, 0xFFFF, 0x00F7},
      {"5016 column 28 row 66: no plane 4", &TPofGroup::ExcCheck5016, 28, 66, 0xFFFF, 0xFFFF},
      {"5016 column 28 row 3", &TPofGroup::ExcCheck5016, 28, 3, 0xFFFF, 0xFFFF},
      {"5016 column 32 row 2", &TPofGroup::ExcCheck5016, 32, 2, 0xFFFF, 0xFFFF},
      {"5016 column 36 row 19: no j = 4", &TPofGroup::ExcCheck5016, 36, 19, 0xFFFF, 0xFFFF},
      {"5016 column 27 row 2", &TPofGroup::ExcCheck5016, 27, 2, 0xFFFF, 0xFFFF},
      {"5016 row 189 column 0", &TPofGroup::ExcCheck5016, 0, 189, 0xFFFF, 0x00F0},
      {"5016 row 173 column 15", &TPofGroup::ExcCheck5016, 15, 173, 0xFFFF, 0x00F0},
      {"5016 row 173 column 16", &TPofGroup::ExcCheck5016, 16, 173, 0xFFFF, 0xFFFF},
      {"5016 row 173 column 23", &TPofGroup::ExcCheck5016, 23, 173, 0xFFFF, 0xFFFF},
      {"5016 row 173 column 24", &TPofGroup::ExcCheck5016, 24, 173, 0xFFFF, 0x00F0},
      {"5016 row 189 column 39", &TPofGroup::ExcCheck5016, 39, 189, 0xFFFF, 0x00F0},
      {"5016 row 189 column 40", &TPofGroup::ExcCheck5016, 40, 189, 0xFFFF, 0xFFFF},
      {"5016 row 172 column 3", &TPofGroup::ExcCheck5016, 3, 172, 0xFFFF, 0xFFFF},
      {"5016 row 174 column 3", &TPofGroup::ExcCheck5016, 3, 174, 0xFFFF, 0xFFFF},
      {"5016 row 254 column 254", &TPofGroup::ExcCheck5016, 254, 254, 0x1234, 0x1234},
      {"5016 row 253 column 255", &TPofGroup::ExcCheck5016, 255, 253, 0x1234, 0x1234},
      {"5016 row 254 column 40", &TPofGroup::ExcCheck5016, 40, 254, 0x1234, 0x1234},
      {"5016 row 40 column 255", &TPofGroup::ExcCheck5016, 255, 40, 0x1234, 0x1234},
      {"5032 column 31 row 126: bit 7", &TPofGroup::ExcCheck5032, 31, 126, 0xFFFF, 0x007F},
      {"5032 column 28 row 66: bit 4", &TPofGroup::ExcCheck5032, 28, 66, 0xFFFF, 0x00EF},
      {"5032 column 32 row 131: no plane 8", &TPofGroup::ExcCheck5032, 32, 131, 0xFFFF, 0xFFFF},
      {"5032 row 189 column 3", &TPofGroup::ExcCheck5032, 3, 189, 0xFFFF, 0},
      {"5032 row 173 column 24", &TPofGroup::ExcCheck5032, 24, 173, 0xFFFF, 0},
      {"5032 row 173 column 20", &TPofGroup::ExcCheck5032, 20, 173, 0xFFFF, 0xFFFF},
      {"5032 row 254 column 255", &TPofGroup::ExcCheck5032, 255, 254, 0x1234, 0},
      {"5032 row 254 column 40", &TPofGroup::ExcCheck5032, 40, 254, 0x1234, 0x1234},
      {"5032 row 40 column 255", &TPofGroup::ExcCheck5032, 255, 40, 0x1234, 0x1234},
      {"5128 column 23 row 92", &TPofGroup::ExcCheck5128, 23, 92, 0xFFFF, 0},
      {"5128 column 7 row 94", &TPofGroup::ExcCheck5128, 7, 94, 0xFFFF, 0},
      {"5128 column 8 row 95", &TPofGroup::ExcCheck5128, 8, 95, 0xFFFF, 0},
      {"5128 column 247 row 64", &TPofGroup::ExcCheck5128, 247, 64, 0xFFFF, 0},
      {"5128 column 248 row 65", &TPofGroup::ExcCheck5128, 248, 65, 0xFFFF, 0},
      {"5128 column 263 row 62: no k = 16", &TPofGroup::ExcCheck5128, 263, 62, 0xFFFF, 0xFFFF},
      {"5128 column 7 row 95", &TPofGroup::ExcCheck5128, 7, 95, 0xFFFF, 0xFFFF},
      {"5128 column 8 row 94", &TPofGroup::ExcCheck5128, 8, 94, 0xFFFF, 0xFFFF},
      {"5128 column 25 row 70", &TPofGroup::ExcCheck5128, 25, 70, 0xFFFF, 0x0099},
      {"5128 column 9 row 0", &TPofGroup::ExcCheck5128, 9, 0, 0xFFFF, 0x0099},
      {"5128 column 73 row 47", &TPofGroup::ExcCheck5128, 73, 47, 0xFFFF, 0x0099},
      {"5128 column 73 row 48", &TPofGroup::ExcCheck5128, 73, 48, 0xFFFF, 0xFFFF},
      {"5128 column 9 row 63", &TPofGroup::ExcCheck5128, 9, 63, 0xFFFF, 0xFFFF},
      {"5128 column 9 row 64", &TPofGroup::ExcCheck5128, 9, 64, 0xFFFF, 0x0099},
      {"5128 column 25 row 95", &TPofGroup::ExcCheck5128, 25, 95, 0xFFFF, 0x0099},
      {"5128 column 25 row 96", &TPofGroup::ExcCheck5128, 25, 96, 0xFFFF, 0xFFFF},
      {"5128 column 25 row 127", &TPofGroup::ExcCheck5128, 25, 127, 0xFFFF, 0xFFFF},
      {"5128 column 25 row 128", &TPofGroup::ExcCheck5128, 25, 128, 0xFFFF, 0x0099},
      {"5128 column 73 row 175", &TPofGroup::ExcCheck5128, 73, 175, 0xFFFF, 0x0099},
      {"5128 column 73 row 176", &TPofGroup::ExcCheck5128, 73, 176, 0xFFFF, 0xFFFF},
      {"5128 column 41 row 10", &TPofGroup::ExcCheck5128, 41, 10, 0xFFFF, 0xFFFF},
      {"5128 column 321 row 140", &TPofGroup::ExcCheck5128, 321, 140, 0xFFFF, 0x0004},
      {"5128 column 321 row 0", &TPofGroup::ExcCheck5128, 321, 0, 0xFFFF, 0x0004},
      {"5128 column 321 row 50", &TPofGroup::ExcCheck5128, 321, 50, 0xFFFF, 0xFFFF},
      {"5128 column 320 row 140", &TPofGroup::ExcCheck5128, 320, 140, 0xFFFF, 0xFFFF},
      {"5128 column 25 row 50", &TPofGroup::ExcCheck5128, 25, 50, 0xFFFF, 0xFFFF},
      {"464 column 58 row 294", &TPofGroup::ExcCheck464, 58, 294, 0xFFFF, 0x00E1},
      {"464 column 58 row 290", &TPofGroup::ExcCheck464, 58, 290, 0xFFFF, 0x00E1},
      {"464 column 58 row 291", &TPofGroup::ExcCheck464, 58, 291, 0xFFFF, 0x00E1},
      {"464 column 58 row 295", &TPofGroup::ExcCheck464, 58, 295, 0xFFFF, 0x00E1},
      {"464 column 58 row 289", &TPofGroup::ExcCheck464, 58, 289, 0xFFFF, 0xFFFF},
      {"464 column 58 row 292", &TPofGroup::ExcCheck464, 58, 292, 0xFFFF, 0xFFFF},
      {"464 column 58 row 293", &TPofGroup::ExcCheck464, 58, 293, 0xFFFF, 0xFFFF},
      {"464 column 58 row 296", &TPofGroup::ExcCheck464, 58, 296, 0xFFFF, 0xFFFF},
      {"464 column 57 row 290", &TPofGroup::ExcCheck464, 57, 290, 0xFFFF, 0xFFFF},
      {"464 column 59 row 294", &TPofGroup::ExcCheck464, 59, 294, 0xFFFF, 0xFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g.bufCol->SetValue(c.column);
    g.bufRow->SetValue(c.row);
    g.bufDataIn->SetValue(c.before);
    EXPECT_EQ((g.*c.routine)(), 1u);
    EXPECT_EQ(g.bufDataIn->U16(), c.after);
  }
}

// Packets that carry no cells walk nothing: a template without data, an empty linear packet,
// one whose head counts bytes it does not carry, and an empty fuse-row packet, alone or after
// the sample's data. Each command over them succeeds.
TEST_F(PofTest, PacketsWithoutCellsWalkNothingAndSucceed) {
  struct Case {
    const char* packets;
    uint32_t length;
    bool rows;  // fuse-row packets: the cell functions take the cell's column and row
  };
  const Case cases[] = {
      {"", 0, false},
      {"  linear 0x000, 0\n", 0, false},
      {"  linear 0x000, 8 bytes 0\n", 0, false},
      {"  linear 0x000, 48\n  linear 0x100, 16\n  linear 0x200, 0\n", 64, false},
      {"  rows 0, 0, 0, 8, 0xFF\n", 0, true},
      {"  rows 0, 0, 2, 8, 0xFF\n  rows 0, 0, 0, 8, 0xFF\n", 16, true},
  };
  const std::string source = ReadFileText(SourceDir() + "/data/group_1026.zxs");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.packets);
    std::string text = Replaced(source, "  linear 0x000, 48\n  linear 0x100, 16\n", c.packets);
    if (c.rows) {
      text = WithColumnAndRow(text);
    }
    ASSERT_NE(SelectVariant<TPofGroup>(1026, text, "EPX64"), nullptr) << shell.LogText();
    EXPECT_EQ(pof()->dataLength, c.length);
    for (auto slot : {&TProgramableDevGroup::BlankCheck, &TProgramableDevGroup::Read,
                      &TProgramableDevGroup::Verify}) {
      shell.Clear();
      EXPECT_EQ(Command(slot), 1) << shell.LogText();
      EXPECT_EQ(shell.LogLines(kMsgError), std::vector<std::string>{});
      EXPECT_EQ(gWorkDialog, nullptr);
    }
    EXPECT_EQ(BufferBytes(0, static_cast<int>(c.length)), Bytes(c.length, 0xFF));
  }
}

// A fuse-row packet of 16-bit cells: an erased device reads every bit of a cell as 1, so the
// blank value is compared widened to the cell.
TEST_F(PofTest, TheBlankCheckOfSixteenBitCellsComparesTheWidenedBlankValue) {
  std::string text = ReadFileText(SourceDir() + "/data/group_1026.zxs");
  text = WithColumnAndRow(text);
  text = Replaced(text, "    LOGIC_BYTES_IMM 1, _BUF_DataIn, 0xFF, 4\n",
                  "    LOGIC_BYTES_IMM 1, _BUF_DataIn, 0xFFFF, 4\n");
  text =
      Replaced(text, "  linear 0x000, 48\n  linear 0x100, 16\n", "  rows 0, 0, 4, 4, 0xFFFF, 1\n");
  ASSERT_NE(SelectVariant<TPofGroup>(1026, text, "EPX64"), nullptr) << shell.LogText();
  ASSERT_EQ(pof()->dataLength, 32u);
  EXPECT_EQ(Command(&TProgramableDevGroup::BlankCheck), 1) << shell.LogText();
  chip->SetCell(2, 1, 0xFFFF7FFF);  // bit 15 of the cell at column 2, row 1
  EXPECT_EQ(Command(&TProgramableDevGroup::BlankCheck), 0);
  EXPECT_TRUE(shell.Logged("Device is not blank !"));
}

// A fuse-row packet (tag 7): the cells lie in the buffer column by column, one byte or one
// little-endian word each; Read stores every cell there and Program takes each from there.
TEST_F(PofTest, AFuseRowPacketIsReadIntoTheBufferAndProgrammedFromIt) {
  struct Case {
    const char* name;
    int bytes;
    const char* mask;
    uint32_t maskValue;
  };
  for (const Case& c :
       {Case{"byte cells", 1, "0xFF", 0xFF}, Case{"word cells", 2, "0xFFFF", 0xFFFF},
        Case{"two bits of byte cells", 1, "0x11", 0x11}}) {
    SCOPED_TRACE(c.name);
    std::string text = ReadFileText(SourceDir() + "/data/group_1026.zxs");
    text = WithColumnAndRow(text);
    text = Replaced(text, "    LOGIC_BYTES_IMM 1, _BUF_DataIn, 0xFF, 4\n",
                    std::string("    LOGIC_BYTES_IMM 1, _BUF_DataIn, ") + c.mask + ", 4\n");
    // Four columns of two rows from column 1, row 0.
    text = Replaced(
        text, "  linear 0x000, 48\n  linear 0x100, 16\n",
        std::string("  rows 1, 0, 4, 2, ") + c.mask + ", " + (c.bytes == 2 ? "1" : "0") + "\n");
    ASSERT_NE(SelectVariant<TPofGroup>(1026, text, "EPX64"), nullptr) << shell.LogText();
    ASSERT_EQ(pof()->dataLength, static_cast<uint32_t>(8 * c.bytes));
    const auto value = [&c](int column, int row, int seed) {
      return static_cast<uint32_t>((column * 0x3B + row * 0x1D1 + seed * 0x97) & c.maskValue);
    };
    // The cell of column k, row r at buffer position (k x 2 + r) x bytes.
    const auto bufferCell = [&c](int k, int r) {
      uint32_t v = 0;
      for (int i = 0; i < c.bytes; ++i)
        v |= static_cast<uint32_t>(gMainBuffer->GetByte((k * 2 + r) * c.bytes + i)) << (8 * i);
      return v;
    };
    chip->Erase();
    // Blank: every bit the mask keeps is 1.
    shell.Clear();
    ASSERT_EQ(Command(&TProgramableDevGroup::BlankCheck), 1) << shell.LogText();
    // The bar moves after each column: two cells of the eight.
    EXPECT_EQ(Progress("Blank checking..."), (std::vector<int>{0, 25, 50, 75, 100}));
    for (int k = 0; k < 4; ++k)
      for (int r = 0; r < 2; ++r)
        chip->SetCell(1 + k, r, 0xFFFF0000u | value(1 + k, r, 1));
    const Bytes zeros(16, 0);
    gMainBuffer->Write(zeros.data(), 0, 8 * c.bytes);
    SetChecksumField(0);
    MarkChecksumBaseline();
    shell.Clear();
    ASSERT_EQ(Command(&TProgramableDevGroup::Read), 1) << shell.LogText();
    // The pane's checksum is the one of what was read, marked as changed, and the pane is
    // repainted after the read.
    uint32_t sum = 0;
    for (int i = 0; i < 8 * c.bytes; ++i)
      sum += gMainBuffer->GetByte(i);
    EXPECT_EQ(gDevView.checksum, sum);
    EXPECT_EQ(gDevView.changed, 1);
    ASSERT_FALSE(shell.events.empty());
    EXPECT_EQ(shell.events.back().kind, ShellEvent::kDevView);
    for (int k = 0; k < 4; ++k)
      for (int r = 0; r < 2; ++r)
        EXPECT_EQ(bufferCell(k, r), value(1 + k, r, 1)) << k << " " << r;

    // What was read verifies against the chip, a word cell as a whole word.
    shell.Clear();
    EXPECT_EQ(Command(&TProgramableDevGroup::Verify), 1) << shell.LogText();

    if (c.bytes != 1) continue;  // the script programs the low byte of a cell only
    for (int k = 0; k < 4; ++k)
      for (int r = 0; r < 2; ++r)
        gMainBuffer->SetByte(k * 2 + r, static_cast<uint8_t>(value(1 + k, r, 2)));
    chip->Erase();
    shell.Clear();
    ASSERT_EQ(Command(&TProgramableDevGroup::Program), 1) << shell.LogText();
    for (int k = 0; k < 4; ++k)
      for (int r = 0; r < 2; ++r)
        EXPECT_EQ(chip->Cell(1 + k, r) & 0xFF, value(1 + k, r, 2)) << k << " " << r;
  }
}

// A script step that fails stops the pass there with the script's error: the cells before it
// are done, the rest are left as they were, and the pass is neither a verify error nor a
// blank-check failure. Both walks: the linear packets (the step fails at address 5) and a
// fuse-row packet (at row 1 of the first column, the buffer's second cell); the read step
// fails the blank check, verify and read, the program step the program.
TEST_F(PofTest, AFailedScriptStepStopsEachPassWhereItFailed) {
  for (const bool rows : {false, true}) {
    for (const char* step : {"_FUN_LOAD", "_FUN_PROGRAM"}) {
      SCOPED_TRACE(std::string(rows ? "fuse rows, " : "linear packets, ") + step);
      std::string text = ReadFileText(SourceDir() + "/data/group_1026.zxs");
      text = Replaced(text, std::string("  function ") + step + " {\n",
                      std::string("  function ") + step + " {\n    IF " +
                          (rows ? "_BUF_Row == 1" : "_BUF_Address == 5") +
                          "\n      SET_ERROR 6, 1\n      RETURN 0\n    ENDIF\n");
      if (rows) {
        text = WithColumnAndRow(text);
        text =
            Replaced(text, "  linear 0x000, 48\n  linear 0x100, 16\n", "  rows 0, 0, 4, 2, 0xFF\n");
      }
      ASSERT_NE(SelectVariant<TPofGroup>(1026, text, "EPX64"), nullptr) << shell.LogText();
      const int failedAt = rows ? 1 : 5;
      const int length = static_cast<int>(pof()->dataLength);
      // Where buffer byte i lies on the chip: row, column.
      const auto place = [&](int i) {
        const uint32_t a = rows ? static_cast<uint32_t>((i % 2) << 8 | (i / 2)) : AddressOf(i);
        return std::pair<int, int>(static_cast<int>(a & 0xFF), static_cast<int>(a >> 8));
      };
      const auto cell = [&](int i) {
        const auto [r, c] = place(i);
        return chip->Cell(r, c) & 0xFF;
      };
      const auto fails = [&](auto slot) {
        shell.Clear();
        EXPECT_EQ(Command(slot, SocketAfter::kDeadNotReset), 0);
        EXPECT_TRUE(shell.Logged("Device code unmatched !")) << shell.LogText();
        EXPECT_FALSE(shell.Logged("Verify error !"));
        EXPECT_FALSE(shell.Logged("Program Error !"));
        EXPECT_FALSE(shell.Logged("Device is not blank !"));
        EXPECT_FALSE(shell.Logged("complete."));
      };
      Bytes data(static_cast<size_t>(length));
      for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 41 + 3);
      gMainBuffer->Write(data.data(), 0, length);
      chip->Erase();
      if (std::string(step) == "_FUN_PROGRAM") {
        fails(&TProgramableDevGroup::Program);
        for (int i = 0; i < length; ++i)
          EXPECT_EQ(cell(i), i < failedAt ? data[static_cast<size_t>(i)] : 0xFFu) << i;
        continue;
      }
      fails(&TProgramableDevGroup::BlankCheck);
      for (int i = 0; i < length; ++i) {
        const auto [r, c] = place(i);
        chip->SetCell(r, c, 0xFFFFFF00u | data[static_cast<size_t>(i)]);
      }
      fails(&TProgramableDevGroup::Verify);
      const Bytes zeros(static_cast<size_t>(length), 0);
      gMainBuffer->Write(zeros.data(), 0, length);
      fails(&TProgramableDevGroup::Read);
      for (int i = 0; i < length; ++i)
        EXPECT_EQ(gMainBuffer->GetByte(i), i < failedAt ? data[static_cast<size_t>(i)] : 0) << i;
    }
  }
}

// A power-off that fails fails a read whose pass went through: the buffer holds the device's
// cells, but the command shows the script's error instead of its success line.
TEST_F(PofTest, APowerOffThatFailsFailsARead) {
  std::string text = ReadFileText(SourceDir() + "/data/group_1026.zxs");
  text = Replaced(text, "    POWER_DOWN\n    IDLE\n",
                  "    POWER_DOWN\n    IDLE\n    SET_ERROR 6, 1\n    RETURN 0\n");
  ASSERT_NE(SelectVariant<TPofGroup>(1026, text, "EPX64"), nullptr) << shell.LogText();
  const int length = static_cast<int>(pof()->dataLength);
  Bytes data(static_cast<size_t>(length));
  for (int i = 0; i < length; ++i) {
    data[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 29 + 7);
    const uint32_t a = AddressOf(static_cast<size_t>(i));
    chip->SetCell(static_cast<int>(a & 0xFF), static_cast<int>(a >> 8),
                  0xFFFFFF00u | data[static_cast<size_t>(i)]);
  }
  EXPECT_EQ(Command(&TProgramableDevGroup::Read, SocketAfter::kDeadNotReset), 0);
  EXPECT_TRUE(shell.Logged("Device code unmatched !")) << shell.LogText();
  EXPECT_FALSE(shell.Logged("Read complete."));
  EXPECT_EQ(BufferBytes(0, length), data) << "the pass itself went through";
}

// A packet the walk does not know (tag 6) fails the pass before it touches the device.
TEST_F(PofTest, APacketTheWalkDoesNotKnowFailsThePass) {
  std::string text = ReadFileText(SourceDir() + "/data/group_1026.zxs");
  text = Replaced(text, "  linear 0x000, 48\n  linear 0x100, 16\n", "  linear6 0, 10, 1\n");
  ASSERT_NE(SelectVariant<TPofGroup>(1026, text, "EPX64"), nullptr) << shell.LogText();
  const int reads = chip->GetStats().reads;
  EXPECT_EQ(Command(&TProgramableDevGroup::BlankCheck), 0);
  EXPECT_TRUE(shell.Logged("Unexpected code reached !")) << shell.LogText();
  EXPECT_FALSE(shell.Logged("Blank check complete."));
  EXPECT_EQ(chip->GetStats().reads, reads);
}

// The byte editor of the POF group: an edit shows the new checksum, no edit leaves the pane.
TEST_F(PofTest, TheBufferEditorsChangeIsShownInTheStatusPane) {
  ASSERT_NE(pof(), nullptr) << shell.LogText();
  for (bool edits : {true, false}) {
    SCOPED_TRACE(edits);
    EXPECT_EQ(EditSession(ui, edits, 5, 0x3C), std::vector<std::string>{"EditBuffer"});
    ExpectSessionShown(edits);
  }
}

// A checksum range set in the editor decides the checksum shown after it: the sum of the
// range's bytes while the range is on, of the whole buffer while it is off.
TEST_F(PofTest, TheChecksumRangeSetInTheEditorDecidesTheSumShown) {
  ASSERT_NE(pof(), nullptr) << shell.LogText();
  const int size = gMainBuffer->Size();
  for (int i = 0; i < size; ++i)
    gMainBuffer->SetByte(i, static_cast<uint8_t>(i * 29 + 7));
  for (const int flags : {3, 2}) {
    SCOPED_TRACE(flags);
    ui.onOpen = [&](const std::string&) {
      pof()->SetChecksumRange({0x10, 0x1F, flags});
      gMainBuffer->SetByte(0x12, 0x3C);
      gMainBuffer->modified = 1;
    };
    ui.answers = {1};
    gCurrentGroup->EditBuffer();
    ui.onOpen = nullptr;
    EXPECT_EQ(gDevView.checksum,
              (flags & 1) != 0 ? gMainBuffer->Sum(0x10, 0x1F) : gMainBuffer->Sum(0, size - 1));
  }
}

// ---- The translated map group ----------------------------------------------------------------

// The sample's script as a group 1028 device with a fuse-row template: 7 columns of 8 rows of
// bytes whose bits 0 and 4 count, where translation 0 knows every place.
std::string TrsScript(int translation, int rows, const std::string& moreUnits = "") {
  std::string text = ReadFileText(SourceDir() + "/data/group_1026.zxs");
  text = Replaced(text, "group 1026", "group 1028");
  text = Replaced(text, "setting  _VAR_TSTB \"Read strobe\", _VAR_TVS \"Edit setup\"",
                  "setting  _VAR_TSTB \"Read strobe\", _VAR_TVS \"Edit setup\", _VAR_POFTrsIndex");
  text = Replaced(text, "  setting _VAR_TVS  = 1.0ms\n",
                  "  setting _VAR_TVS  = 1.0ms\n  setting _VAR_POFTrsIndex = " +
                      std::to_string(translation) + "\n");
  // The map row is in _BUF_Col, the map column in _BUF_Row.
  text = WithColumnAndRow(text);
  text = Replaced(text, "  linear 0x000, 48\n  linear 0x100, 16\n",
                  "  rows 0, 0, 7, " + std::to_string(rows) + ", 0x11\n" + moreUnits);
  return text;
}

class PofTrsTest : public VariantTest {
 protected:
  void Start(int translation, int rows, const std::string& moreUnits = "") {
    auto c = std::make_unique<SimFuseArray>("TRS", 101, 46);
    chip = c.get();
    ASSERT_TRUE(box().Insert(std::move(c)));
    SelectVariant<TPofTrsGroup>(1028, TrsScript(translation, rows, moreUnits), "EPX64");
  }
  TPofTrsGroup* trs() { return dynamic_cast<TPofTrsGroup*>(gCurrentGroup); }
  // Translation 0 over 8 rows, a pattern of the cells' two bits in the buffer (cell (column 5,
  // row 3) has bit 4 set); empty when the group did not come up.
  Bytes StartWithPattern() {
    Start(0, 8);
    if (trs() == nullptr) return {};
    Bytes data(56);
    for (size_t i = 0; i < data.size(); ++i)
      data[i] = static_cast<uint8_t>((i * 37 + 3) & 0x11);
    gMainBuffer->Write(data.data(), 0, 56);
    return data;
  }
  SimFuseArray* chip = nullptr;
  ScriptedFileDialogs dialogs;
  ScopedFileDialogs dialogsGuard{&dialogs};
};

TEST_F(PofTrsTest, TheBufferIsProgrammedThroughTheTranslatedMapAndReadBack) {
  const Bytes data = StartWithPattern();
  ASSERT_NE(trs(), nullptr) << shell.LogText();
  trs()->fuseMap->LinearToMap();
  ASSERT_EQ(Command(&TProgramableDevGroup::Program), 1) << shell.LogText();
  // The bar moves a step per map row: past every percent of the map's rows.
  std::vector<int> percents(101);
  std::iota(percents.begin(), percents.end(), 0);
  EXPECT_EQ(ProgressOf(shell, "Programming..."), percents);
  // Cell (column 5, row 3), bit 4: map row T1[5] x 16 + 4 = 68, map column T2[3] = 40.
  EXPECT_EQ(chip->Cell(68, 40) & 1, (data[5 * 8 + 3] >> 4) & 1u);
  const Bytes zeros(56, 0);
  gMainBuffer->Write(zeros.data(), 0, 56);
  SetChecksumField(0);
  MarkChecksumBaseline();
  ASSERT_EQ(Command(&TProgramableDevGroup::Read), 1) << shell.LogText();
  EXPECT_EQ(BufferBytes(0, 56), data);
  // The pane: the file name, the checksum of what was read (changed), repainted last.
  EXPECT_EQ(gDevView.fileName, "Read From Device");
  EXPECT_EQ(gDevView.checksum, static_cast<uint32_t>(std::accumulate(data.begin(), data.end(), 0)));
  EXPECT_EQ(gDevView.changed, 1);
  ASSERT_FALSE(shell.events.empty());
  EXPECT_EQ(shell.events.back().kind, ShellEvent::kDevView);
}

// A POF file saved from the buffer comes back through the open dialog and by its name (the
// recent-file list): the buffer, the map the device is programmed from, the pane's file name;
// a cancelled dialog and a file that is gone change nothing.
TEST_F(PofTrsTest, AFileIsLoadedThroughTheDialogAndByNameIntoTheMap) {
  const Bytes data = StartWithPattern();
  ASSERT_NE(trs(), nullptr) << shell.LogText();
  const std::string path = dataDir.File("design.pof");
  dialogs.saveAnswers.push_back(path);
  std::string name;
  ASSERT_EQ(gCurrentGroup->SaveFile(name), 1) << shell.LogText();

  const Bytes zeros(56, 0);
  const auto clear = [this, &zeros] {
    gMainBuffer->Write(zeros.data(), 0, 56);
    trs()->fuseMap->LinearToMap();
    SetFileNameField("");
  };
  struct Load {
    const char* how;
    std::function<int()> load;
    bool loads;
  };
  const Load loads[] = {
      {"the dialog",
       [&] {
         dialogs.openAnswers.push_back(path);
         name.clear();
         return gCurrentGroup->LoadFile(0, name);
       },
       true},
      {"its name", [&] { return trs()->ReloadPof(path); }, true},
      {"a cancelled dialog",
       [&] {
         name.clear();
         return gCurrentGroup->LoadFile(0, name);
       },
       false},
      {"a name that is gone", [&] { return trs()->ReloadPof(path + ".gone"); }, false},
  };
  for (const Load& l : loads) {
    SCOPED_TRACE(l.how);
    clear();
    shell.Clear();
    ASSERT_EQ(l.load(), l.loads ? 1 : 0) << shell.LogText();
    EXPECT_EQ(BufferBytes(0, 56), l.loads ? data : zeros);
    EXPECT_EQ(gDevView.fileName, l.loads ? path : "");
    if (&l == &loads[0]) {
      EXPECT_EQ(name, path);
    }
    if (!l.loads) continue;
    // The map follows the file: cell (column 5, row 3), bit 4 is map row 68, map column 40.
    chip->Erase();
    ASSERT_EQ(Command(&TProgramableDevGroup::Program), 1) << shell.LogText();
    EXPECT_EQ(chip->Cell(68, 40) & 1, (data[5 * 8 + 3] >> 4) & 1u);
  }
}

TEST_F(PofTrsTest, ATranslationOutsideZeroAndOneIsRefused) {
  Start(2, 8);
  EXPECT_EQ(gCurrentGroup, nullptr);
  EXPECT_EQ(
      shell.Boxes(),
      (std::vector<std::string>{"The address translation 2 of EPX64 does not exist (0 or 1) !"}));
}

TEST_F(PofTrsTest, ACellWhoseTableEntryIsNotKnownIsRefused) {
  Start(0, 9);  // row 8 needs entry 8 of the column table
  EXPECT_EQ(gCurrentGroup, nullptr);
  ASSERT_EQ(shell.Boxes().size(), 1u);
  EXPECT_EQ(shell.Boxes()[0],
            "The address translation 0 does not place column 0, row 8, bit 0 of EPX64: its table "
            "entries there are not known to this program !");
}

// Only the cells of fuse-row packets are placed: a row-head packet, whose fourteen bytes read
// as a row packet would name column FFFFh, which no translation places, is no cell.
TEST_F(PofTrsTest, OnlyFuseRowPacketsArePlaced) {
  Start(0, 8, "  rowhead 0xFF, 0xFF, 0, 0, 1, 0, 1, 0, 0x11, 0, 0, 0, 0, 0\n");
  EXPECT_NE(trs(), nullptr) << shell.LogText();
  EXPECT_EQ(shell.Boxes(), std::vector<std::string>{});
}

TEST_F(PofTrsTest, TheExceptionRoutinesOfTheTranslatedFamilies) {
  Start(0, 8);
  TPofTrsGroup& g = *trs();
  struct Case {
    const char* name;
    uint32_t (TPofTrsGroup::*routine)();
    uint16_t column, row;
    uint16_t in, out;              // _BUF_DataIn before and after
    uint16_t programmed = 0xFFFF;  // _BUF_DataOut and _BUF_Mask after (0xFFFF: unchanged 0)
  };
  const Case cases[] = {
      {"5128A row 10, column 113: bit 1", &TPofTrsGroup::ExcCheck5128A, 113, 10, 0xFFFF, 0x00FD},
      {"5128A row 14, column 127: bit 1", &TPofTrsGroup::ExcCheck5128A, 127, 14, 0xFFFF, 0x00FD},
      {"5128A columns 145 to 150", &TPofTrsGroup::ExcCheck5128A, 149, 100, 0xFFFF, 0x00F4},
      {"5128A row 70 is not listed", &TPofTrsGroup::ExcCheck5128A, 149, 70, 0xFFFF, 0xFFFF},
      {"Prog5128A row 11, column 130", &TPofTrsGroup::ProgExcCheck5128A, 130, 11, 0, 0x0002, 2},
      {"Prog5128A the last rule", &TPofTrsGroup::ProgExcCheck5128A, 145, 0, 0, 0x000B, 0x0B},
      {"5192A row 58, column 233: bit 7", &TPofTrsGroup::ExcCheck5192A, 233, 58, 0xFFFF, 0x007F},
      {"5192A columns 289 to 298", &TPofTrsGroup::ExcCheck5192A, 297, 5, 0xFFFF, 0x00F0},
      {"Prog5192A the last rule", &TPofTrsGroup::ProgExcCheck5192A, 290, 153, 0, 0x000F, 0x0F},
      // Each rule's cells and the cells just beside them.
      {"5128A row 2, column 112: bit 0", &TPofTrsGroup::ExcCheck5128A, 112, 2, 0xFFFF, 0x00FE},
      {"5128A row 2, column 111", &TPofTrsGroup::ExcCheck5128A, 111, 2, 0xFFFF, 0xFFFF},
      {"5128A row 2, column 120", &TPofTrsGroup::ExcCheck5128A, 120, 2, 0xFFFF, 0xFFFF},
      {"5128A row 58, column 119: bit 7", &TPofTrsGroup::ExcCheck5128A, 119, 58, 0xFFFF, 0x007F},
      {"5128A row 66, column 112: no k = 8", &TPofTrsGroup::ExcCheck5128A, 112, 66, 0xFFFF, 0xFFFF},
      {"5128A row 3, column 128: bit 0", &TPofTrsGroup::ExcCheck5128A, 128, 3, 0xFFFF, 0x00FE},
      {"5128A row 7, column 143: bit 0", &TPofTrsGroup::ExcCheck5128A, 143, 7, 0xFFFF, 0x00FE},
      {"5128A row 7, column 144", &TPofTrsGroup::ExcCheck5128A, 144, 7, 0xFFFF, 0xFFFF},
      {"5128A row 3, column 136", &TPofTrsGroup::ExcCheck5128A, 136, 3, 0xFFFF, 0xFFFF},
      {"5128A column 145, row 0", &TPofTrsGroup::ExcCheck5128A, 145, 0, 0xFFFF, 0x00F4},
      {"5128A column 145, row 63", &TPofTrsGroup::ExcCheck5128A, 145, 63, 0xFFFF, 0x00F4},
      {"5128A column 145, row 64", &TPofTrsGroup::ExcCheck5128A, 145, 64, 0xFFFF, 0xFFFF},
      {"5128A column 145, row 79", &TPofTrsGroup::ExcCheck5128A, 145, 79, 0xFFFF, 0xFFFF},
      {"5128A column 145, row 80", &TPofTrsGroup::ExcCheck5128A, 145, 80, 0xFFFF, 0x00F4},
      {"5128A column 145, row 131", &TPofTrsGroup::ExcCheck5128A, 145, 131, 0xFFFF, 0x00F4},
      {"5128A column 145, row 132", &TPofTrsGroup::ExcCheck5128A, 145, 132, 0xFFFF, 0xFFFF},
      {"5128A column 145, row 135", &TPofTrsGroup::ExcCheck5128A, 145, 135, 0xFFFF, 0xFFFF},
      {"5128A column 145, row 136", &TPofTrsGroup::ExcCheck5128A, 145, 136, 0xFFFF, 0x00F4},
      {"5128A column 145, row 139", &TPofTrsGroup::ExcCheck5128A, 145, 139, 0xFFFF, 0x00F4},
      {"5128A column 145, row 140", &TPofTrsGroup::ExcCheck5128A, 145, 140, 0xFFFF, 0xFFFF},
      {"5128A column 145, row 143", &TPofTrsGroup::ExcCheck5128A, 145, 143, 0xFFFF, 0xFFFF},
      {"5128A column 145, row 144", &TPofTrsGroup::ExcCheck5128A, 145, 144, 0xFFFF, 0x00F4},
      {"5128A column 145, row 147", &TPofTrsGroup::ExcCheck5128A, 145, 147, 0xFFFF, 0x00F4},
      {"5128A column 145, row 148", &TPofTrsGroup::ExcCheck5128A, 145, 148, 0xFFFF, 0xFFFF},
      {"5128A column 145, row 151", &TPofTrsGroup::ExcCheck5128A, 145, 151, 0xFFFF, 0xFFFF},
      {"5128A column 145, row 152", &TPofTrsGroup::ExcCheck5128A, 145, 152, 0xFFFF, 0x00F4},
      {"5128A column 145, row 155", &TPofTrsGroup::ExcCheck5128A, 145, 155, 0xFFFF, 0x00F4},
      {"5128A column 145, row 156", &TPofTrsGroup::ExcCheck5128A, 145, 156, 0xFFFF, 0xFFFF},
      {"5128A column 144, row 100", &TPofTrsGroup::ExcCheck5128A, 144, 100, 0xFFFF, 0xFFFF},
      {"5128A column 146, row 100", &TPofTrsGroup::ExcCheck5128A, 146, 100, 0xFFFF, 0x00F4},
      {"5128A column 147, row 100", &TPofTrsGroup::ExcCheck5128A, 147, 100, 0xFFFF, 0xFFFF},
      {"5128A column 148, row 100", &TPofTrsGroup::ExcCheck5128A, 148, 100, 0xFFFF, 0xFFFF},
      {"5128A column 149, row 100", &TPofTrsGroup::ExcCheck5128A, 149, 100, 0xFFFF, 0x00F4},
      {"5128A column 150, row 100", &TPofTrsGroup::ExcCheck5128A, 150, 100, 0xFFFF, 0x00F4},
      {"5128A column 151, row 100", &TPofTrsGroup::ExcCheck5128A, 151, 100, 0xFFFF, 0xFFFF},
      {"5192A row 2, column 224: bit 0", &TPofTrsGroup::ExcCheck5192A, 224, 2, 0xFFFF, 0x00FE},
      {"5192A row 2, column 235: bit 0", &TPofTrsGroup::ExcCheck5192A, 235, 2, 0xFFFF, 0x00FE},
      {"5192A row 2, column 236", &TPofTrsGroup::ExcCheck5192A, 236, 2, 0xFFFF, 0xFFFF},
      {"5192A row 6, column 240: bit 0", &TPofTrsGroup::ExcCheck5192A, 240, 6, 0xFFFF, 0x00FE},
      {"5192A row 11, column 267: bit 1", &TPofTrsGroup::ExcCheck5192A, 267, 11, 0xFFFF, 0x00FD},
      {"5192A row 7, column 272: bit 0", &TPofTrsGroup::ExcCheck5192A, 272, 7, 0xFFFF, 0x00FE},
      {"5192A row 7, column 283: bit 0", &TPofTrsGroup::ExcCheck5192A, 283, 7, 0xFFFF, 0x00FE},
      {"5192A row 7, column 284", &TPofTrsGroup::ExcCheck5192A, 284, 7, 0xFFFF, 0xFFFF},
      {"5192A column 288, row 5", &TPofTrsGroup::ExcCheck5192A, 288, 5, 0xFFFF, 0xFFFF},
      {"5192A column 289, row 5", &TPofTrsGroup::ExcCheck5192A, 289, 5, 0xFFFF, 0x00F0},
      {"5192A column 292, row 5", &TPofTrsGroup::ExcCheck5192A, 292, 5, 0xFFFF, 0x00F0},
      {"5192A column 293, row 5", &TPofTrsGroup::ExcCheck5192A, 293, 5, 0xFFFF, 0xFFFF},
      {"5192A column 294, row 5", &TPofTrsGroup::ExcCheck5192A, 294, 5, 0xFFFF, 0xFFFF},
      {"5192A column 295, row 5", &TPofTrsGroup::ExcCheck5192A, 295, 5, 0xFFFF, 0x00F0},
      {"5192A column 298, row 5", &TPofTrsGroup::ExcCheck5192A, 298, 5, 0xFFFF, 0x00F0},
      {"5192A column 299, row 5", &TPofTrsGroup::ExcCheck5192A, 299, 5, 0xFFFF, 0xFFFF},
      {"Prog5128A row 2, column 112", &TPofTrsGroup::ProgExcCheck5128A, 112, 2, 0x0000, 0x0001,
       0x01},
      {"Prog5128A row 58, column 119", &TPofTrsGroup::ProgExcCheck5128A, 119, 58, 0x0000, 0x0080,
       0x80},
      {"Prog5128A column 150, row 136", &TPofTrsGroup::ProgExcCheck5128A, 150, 136, 0x0000, 0x000B,
       0x0B},
      {"Prog5128A column 150, row 70", &TPofTrsGroup::ProgExcCheck5128A, 150, 70, 0x0000, 0x0000},
      {"Prog5192A row 7, column 283", &TPofTrsGroup::ProgExcCheck5192A, 283, 7, 0x0000, 0x0001,
       0x01},
      {"Prog5192A column 289, row 0", &TPofTrsGroup::ProgExcCheck5192A, 289, 0, 0x0000, 0x000F,
       0x0F},
      {"Prog5192A column 293, row 0", &TPofTrsGroup::ProgExcCheck5192A, 293, 0, 0x0000, 0x0000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g.bufCol->SetValue(c.column);
    g.bufRow->SetValue(c.row);
    g.bufDataIn->SetValue(c.in);
    g.bufDataOut->SetValue(0);
    g.bufMask->SetValue(0);
    EXPECT_EQ((g.*c.routine)(), 1u);
    EXPECT_EQ(g.bufDataIn->U16(), c.out);
    const uint16_t set = c.programmed == 0xFFFF ? 0 : c.programmed;
    EXPECT_EQ(g.bufDataOut->U16(), set);
    EXPECT_EQ(g.bufMask->U16(), set);
  }
  // The last rule's columns, every one of them and every column around them, checked and
  // programmed.
  const struct {
    const char* name;
    uint32_t (TPofTrsGroup::*check)();
    uint32_t (TPofTrsGroup::*program)();
    uint16_t first, last;
    std::vector<uint16_t> listed;
    uint16_t checkedOut, programmed;
  } lastRules[] = {
      {"5128A",
       &TPofTrsGroup::ExcCheck5128A,
       &TPofTrsGroup::ProgExcCheck5128A,
       140,
       155,
       {145, 146, 149, 150},
       0x00F4,
       0x0B},
      {"5192A",
       &TPofTrsGroup::ExcCheck5192A,
       &TPofTrsGroup::ProgExcCheck5192A,
       284,
       303,
       {289, 290, 291, 292, 295, 296, 297, 298},
       0x00F0,
       0x0F},
  };
  for (const auto& r : lastRules) {
    for (uint16_t column = r.first; column <= r.last; ++column) {
      SCOPED_TRACE(testing::Message() << r.name << " column " << column << ", row 5");
      const bool listed = std::find(r.listed.begin(), r.listed.end(), column) != r.listed.end();
      g.bufCol->SetValue(column);
      g.bufRow->SetValue(5);
      g.bufDataIn->SetValue(0xFFFF);
      EXPECT_EQ((g.*r.check)(), 1u);
      EXPECT_EQ(g.bufDataIn->U16(), listed ? r.checkedOut : 0xFFFF);
      g.bufDataIn->SetValue(0);
      g.bufDataOut->SetValue(0);
      g.bufMask->SetValue(0);
      EXPECT_EQ((g.*r.program)(), 1u);
      EXPECT_EQ(g.bufDataOut->U16(), listed ? r.programmed : 0);
      EXPECT_EQ(g.bufMask->U16(), listed ? r.programmed : 0);
    }
  }
}

// The translated group edits the buffer as words: an edit is carried into the map (the map
// written back to the buffer keeps it) and shown in the status pane.
TEST_F(PofTrsTest, AWordEditorsChangeReachesTheMapAndTheStatusPane) {
  Bytes data = StartWithPattern();
  ASSERT_NE(trs(), nullptr) << shell.LogText();
  trs()->fuseMap->LinearToMap();
  for (bool edits : {true, false}) {
    SCOPED_TRACE(edits);
    EXPECT_EQ(EditSession(ui, edits, 9, static_cast<uint8_t>(data[9] ^ 0x11)),
              std::vector<std::string>{"EditMainBufferWords"});
    ExpectSessionShown(edits);
    if (edits) data[9] ^= 0x11;
    trs()->fuseMap->MapToLinear();
    EXPECT_EQ(BufferBytes(0, 56), data);
  }
}

TEST(PofTranslation, TheKnownEntriesPlaceCellsAndTheOthersAreRefused) {
  struct Case {
    int translation;
    uint32_t column, row, bit;
    bool placed;
    TPofFusePos at;
  };
  const Case cases[] = {
      {0, 0, 0, 0, true, {0, 33, 0}},
      {0, 5, 3, 4, true, {68, 40, 0}},    // row T1[5] x 16 + 4, column T2[3]
      {0, 16, 2, 0, true, {0, 41, 1}},    // T0[1] = 1: bit T3[1]
      {0, 33, 2, 0, true, {24, 41, 0}},   // T0[2] = 8: row bit 3
      {0, 2, 40, 0, true, {32, 131, 0}},  // T2 entries 32 to 47 of group 0
      {0, 2, 50, 0, true, {32, 0, 0}},    // entries 48 to 63 of every group are 0
      {0, 322, 7, 5, true, {256, 0x65, 0}},
      {1, 322, 7, 5, true, {512, 0x65, 0}},
      {0, 330, 0, 0, true, {0xB7, 64, 0}},  // e = 2: row (2 shl 3) OR 7 OR A0h, T4[0]
      {0, 330, 4, 0, false, {}},            // T4 entry 4 is not known
      {0, 0, 8, 0, false, {}},              // T2 entry 8 is not known
      {0, 0, 0, 1, false, {}},              // q = 1: group 1's entry 0 is not known
      {0, 10, 0, 0, false, {}},             // T1 has 10 entries
      {0, 0, 176, 0, false, {}},            // rows below 176
      {2, 0, 0, 0, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.translation) + ":" + std::to_string(c.column) + "," +
                 std::to_string(c.row) + "," + std::to_string(c.bit));
    TPofFusePos at{};
    ASSERT_EQ(PofTranslate(c.translation, c.column, c.row, c.bit, &at), c.placed);
    if (!c.placed) continue;
    EXPECT_EQ(at.row, c.at.row);
    EXPECT_EQ(at.column, c.at.column);
    EXPECT_EQ(at.bit, c.at.bit);
  }
}

// Right of column 322 a cell's map column is the entry of the last-column table its row picks
// (translation 0: the row's low byte, translation 1: the row less 256): the table's first four
// entries, its runs of 0, and no entry just outside a run or past the table's end.
TEST(PofTranslation, TheColumnsRightOfColumn322AreTheLastTablesEntries) {
  struct Case {
    int translation;
    uint32_t firstRow;  // the row of entry 0
    uint32_t entries;
    std::vector<uint32_t> begin;
    std::vector<std::pair<uint32_t, uint32_t>> zeros;
  };
  const Case cases[] = {
      {0, 0, 240, {64, 80, 88, 72}, {{48, 63}, {106, 127}, {170, 191}}},
      {1,
       256,
       368,
       {160, 128, 144, 176},
       {{48, 63}, {104, 127}, {168, 191}, {232, 255}, {296, 319}}},
  };
  for (const Case& c : cases) {
    const auto column = [&c](uint32_t entry) -> std::optional<uint32_t> {
      TPofFusePos at{};
      if (!PofTranslate(c.translation, 323, c.firstRow + entry, 0, &at)) return std::nullopt;
      return at.column;
    };
    for (uint32_t i = 0; i < c.begin.size(); ++i) {
      SCOPED_TRACE(std::to_string(c.translation) + ": entry " + std::to_string(i));
      EXPECT_EQ(column(i), c.begin[i]);
    }
    for (const auto& [from, to] : c.zeros) {
      SCOPED_TRACE(std::to_string(c.translation) + ": entries " + std::to_string(from) + " to " +
                   std::to_string(to));
      for (uint32_t i = from; i <= to; ++i)
        EXPECT_EQ(column(i), 0u) << i;
      EXPECT_EQ(column(from - 1), std::nullopt);
      EXPECT_EQ(column(to + 1), std::nullopt);
    }
    EXPECT_EQ(column(c.entries), std::nullopt) << c.translation;
  }
}

// ---- The POF fuse-map group --------------------------------------------------------------------

// A group 1027 device: a packed tag-6 packet of 10 fuses and an unpacked tag-17 packet of 6
// (8 data bytes), a 16-fuse map of 2 rows by 8 columns, and row-routine functions that take
// their columns from a table (a data line of words, in the order the loaders take them) and
// count them.
std::string PofFuseScript(const std::string& table = "fill 160, 0", int fuses = 10, int width = 4,
                          std::string packets = std::string()) {
  if (packets.empty()) packets = "  linear6 0, " + std::to_string(fuses) + ", 1\n  linear  10, 6\n";
  return R"(group 1027
buffer   _BUF_PLine, _BUF_ILine, _BUF_DataIn, _BUF_DataOut, _BUF_DataMask, _BUF_FuseType
buffer   _BUF_Mode, count, taken, log, spare = 20, mark
setting  _VAR_VCC "VCC", _VAR_tBE, _VAR_tPG, _VAR_VPG, _VAR_PIAbitCnt
function _FUN_POWERON, _FUN_POWEROFF, _FUN_DEVINIT, _FUN_DEVRESET, _FUN_LOAD, _FUN_PROGRAM
function _FUN_ERASE, _FUN_SECU, _FUN_LoadStartAnd, _FUN_LoadStartArch, _FUN_GETaCOL
function _FUN_ShortPulse, _FUN_SSlow, _FUN_Next, _FUN_PUTaCOL, ENTRIES
builtin  _CFUN_7032MemAlloc, _CFUN_7032MemFree, _CFUN_7032LOADidROW, _CFUN_7032LOADaROW
pinlist  OTHERS = 0, GROUNDS, SUPPLIES

routine Nothing {
  NOP
}

routine Entries type 1 {
  )" + table +
         R"(
}

family F {
  setting _VAR_VCC = 5.00V channel VCC
  setting _VAR_tBE = 0
  setting _VAR_tPG = 0
  setting _VAR_VPG = 0
  setting _VAR_PIAbitCnt = )" +
         std::to_string(width) + R"(
  bind ENTRIES = Entries
  function _FUN_GETaCOL {
    FILL_BYTES   _BUF_DataIn, 0, 4
    MOVE_BYTES   _BUF_DataIn, 0, count, 0, 2
    TABLE_LOOKUP _BUF_DataIn, ENTRIES
    INC          count
  }
  function _FUN_ShortPulse {
    INC          taken
  }
  bind _FUN_LoadStartAnd = Nothing
  bind _FUN_LoadStartArch = Nothing
  bind _FUN_SSlow = Nothing
  bind _FUN_Next = Nothing
  bind _FUN_PUTaCOL = Nothing
}
)" + kTestPins +
         TestFuseCode(2, 8) + R"(pof A {
  name    "P"
)" + packets +
         R"(  end
}
device "POFFUSE" {
  record   poffuse
  family   F
  pins     P
  template A
  fusecode C
  list "Test"
}
)";
}

class PofFuseTest : public VariantTest {
 protected:
  TPofFuseGroup* Start(const std::string& script) {
    return SelectVariant<TPofFuseGroup>(1027, script, "POFFUSE");
  }
  static Bytes LinearFuses(TPofFuseGroup& g) {
    Bytes fuses(static_cast<size_t>(g.linearFuses->Size()));
    g.linearFuses->Read(fuses.data(), 0, static_cast<int>(fuses.size()));
    return fuses;
  }
  // The row loaders' order of taking the columns of an AND row.
  static std::vector<int> AndRowOrder() {
    std::vector<int> order;
    for (int g = 0; g < 5; ++g) {
      for (int e = 75 + g; e >= g; e -= 5)
        order.push_back(e);
    }
    return order;
  }
};

TEST_F(PofFuseTest, PackedAndUnpackedPacketsBecomeFusesAndBack) {
  TPofFuseGroup* g = Start(PofFuseScript());
  ASSERT_NE(g, nullptr) << shell.LogText();
  const Bytes data = {0xA5, 0xFE, '1', '0', '1', '1', '0', '0'};
  gMainBuffer->Write(data.data(), 0, 8);
  ASSERT_EQ(g->DataToFuses(), 1);
  EXPECT_EQ(LinearFuses(*g), (Bytes{1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 1, 0, 1, 1, 0, 0}));
  // Packing writes the second byte's six upper bits 0, the unpacked fuses as "0" and "1".
  g->linearFuses->SetByte(9, 0);
  g->linearFuses->SetByte(15, 1);
  ASSERT_EQ(g->FusesToData(), 1);
  EXPECT_EQ(BufferBytes(0, 8), (Bytes{0xA5, 0x00, '1', '0', '1', '1', '0', '1'}));
}

// Each kind of packet (16-bit head, tag 6; 32-bit head, tag 17; packed eight fuses a byte, or
// one fuse a byte as "0" and "1") places its fuses from the first fuse its head names.
TEST_F(PofFuseTest, EachPacketPlacesItsFusesFromTheFirstFuseItNames) {
  struct Case {
    const char* name;
    std::string packets;
    Bytes data;
    std::vector<std::pair<int, uint8_t>> fuses;  // fuse, value
    int size;                                    // of the linear fuses
  };
  const auto run = [](int first, std::initializer_list<uint8_t> values) {
    std::vector<std::pair<int, uint8_t>> out;
    for (uint8_t v : values)
      out.push_back({first++, v});
    return out;
  };
  std::vector<Case> cases = {
      {"unpacked tag 17 at 0, packed tag 6 at 6",
       "  linear  0, 6\n  linear6 6, 10, 1\n",
       {'1', '0', '1', '1', '0', '0', 0xA5, 0xFE},
       run(0, {1, 0, 1, 1, 0, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1}),
       16},
      {"unpacked tag 6 at 3, packed tag 17 at 8",
       "  linear6 3, 4\n  linear  8, 8, 1\n",
       {'1', '1', '0', '1', 0x5A},
       run(3, {1, 1, 0, 1}),
       16},
  };
  for (auto& [fuse, value] : run(8, {0, 1, 0, 1, 1, 0, 1, 0}))
    cases[1].fuses.push_back({fuse, value});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPofFuseGroup* g = Start(PofFuseScript("fill 160, 0", 10, 4, c.packets));
    ASSERT_NE(g, nullptr) << shell.LogText();
    ASSERT_EQ(gMainBuffer->Size(), static_cast<int>(c.data.size()));
    gMainBuffer->Write(c.data.data(), 0, static_cast<int>(c.data.size()));
    ASSERT_EQ(g->DataToFuses(), 1);
    const Bytes fuses = LinearFuses(*g);
    ASSERT_EQ(fuses.size(), static_cast<size_t>(c.size));
    for (const auto& [fuse, value] : c.fuses)
      EXPECT_EQ(fuses[static_cast<size_t>(fuse)], value) << "fuse " << fuse;
    // And back: each fuse flipped comes back in its place of the data.
    for (const auto& [fuse, value] : c.fuses)
      g->linearFuses->SetByte(fuse, static_cast<uint8_t>(value ^ 1));
    ASSERT_EQ(g->FusesToData(), 1);
    ASSERT_EQ(g->DataToFuses(), 1);
    const Bytes flipped = LinearFuses(*g);
    for (const auto& [fuse, value] : c.fuses)
      EXPECT_EQ(flipped[static_cast<size_t>(fuse)], value ^ 1) << "fuse " << fuse;
  }
}

// The fuse-map group edits the buffer as words: an edit becomes the fuses and the map, and is
// shown in the status pane.
TEST_F(PofFuseTest, AWordEditorsChangeBecomesTheFusesAndTheMap) {
  TPofFuseGroup* g = Start(PofFuseScript());
  ASSERT_NE(g, nullptr) << shell.LogText();
  const Bytes data = {0xA5, 0xFE, '1', '0', '1', '1', '0', '0'};
  gMainBuffer->Write(data.data(), 0, 8);
  ASSERT_EQ(g->DataToFuses(), 1);
  g->fuseMap->LinearToMap();
  const Bytes before = LinearFuses(*g);
  for (bool edits : {false, true}) {
    SCOPED_TRACE(edits);
    EXPECT_EQ(EditSession(ui, edits, 2, '0'), std::vector<std::string>{"EditMainBufferWords"});
    ExpectSessionShown(edits);
    Bytes fuses = before;
    if (edits) fuses[10] = 0;
    EXPECT_EQ(LinearFuses(*g), fuses);
    // The map holds the fuses: written back, they are the same.
    g->fuseMap->MapToLinear();
    EXPECT_EQ(LinearFuses(*g), fuses);
  }
}

// A file opened by its name (from the recent-files list, or reloaded) becomes the buffer, the
// fuses and the status pane's file; a name that is gone changes nothing.
TEST_F(PofFuseTest, AFileOpenedByItsNameBecomesTheFuses) {
  ScriptedFileDialogs dialogs;
  ScopedFileDialogs dialogsGuard{&dialogs};
  TPofFuseGroup* g = Start(PofFuseScript());
  ASSERT_NE(g, nullptr) << shell.LogText();
  const Bytes data = {0xA5, 0x02, '1', '0', '1', '1', '0', '0'};
  gMainBuffer->Write(data.data(), 0, 8);
  const std::string path = dataDir.File("fuses.pof");
  dialogs.saveAnswers.push_back(path);
  std::string saved;
  ASSERT_EQ(g->SaveFile(saved), 1) << shell.LogText();
  ASSERT_EQ(g->DataToFuses(), 1);
  const Bytes fuses = LinearFuses(*g);
  const Bytes zeros(8, 0);
  struct Load {
    const char* how;
    std::function<int()> load;
    bool loads;
  };
  const Load loads[] = {
      {"the recent-files list",
       [&] {
         std::string name = path;
         return g->LoadFile(1, name);
       },
       true},
      {"a reload", [&] { return g->ReloadPof(path); }, true},
      {"a name that is gone", [&] { return g->ReloadPof(path + ".gone"); }, false},
  };
  for (const Load& l : loads) {
    SCOPED_TRACE(l.how);
    gMainBuffer->Write(zeros.data(), 0, 8);
    ASSERT_EQ(g->DataToFuses(), 1);
    const Bytes cleared = LinearFuses(*g);
    SetFileNameField("");
    EXPECT_EQ(l.load(), l.loads ? 1 : 0) << shell.LogText();
    EXPECT_EQ(BufferBytes(0, 8), l.loads ? data : zeros);
    EXPECT_EQ(LinearFuses(*g), l.loads ? fuses : cleared);
    EXPECT_EQ(gDevView.fileName, l.loads ? path : "");
  }
}

TEST_F(PofFuseTest, DataReachingPastTheDevicesFusesRefuseTheDevice) {
  EXPECT_EQ(Start(PofFuseScript("fill 160, 0", 20)), nullptr);
  EXPECT_TRUE(shell.Logged("The POF data of POFFUSE reaches beyond its 16 fuses !"))
      << shell.LogText();
  EXPECT_EQ(gLinkError, 4);
}

// The fuse-map group takes its fuses from linear packets only: a fuse-row packet refuses the
// device.
TEST_F(PofFuseTest, AFuseRowPacketRefusesTheDevice) {
  EXPECT_EQ(Start(PofFuseScript("fill 160, 0", 10, 4, "  rows 0, 0, 2, 2, 0xFF\n")), nullptr);
  EXPECT_TRUE(shell.Logged("The POF template of POFFUSE holds a packet of tag 7 !"))
      << shell.LogText();
}

TEST_F(PofFuseTest, ACountedFieldWidthOfZeroRefusesTheDevice) {
  EXPECT_EQ(Start(PofFuseScript("fill 160, 0", 10, 0)), nullptr);
  EXPECT_EQ(shell.Boxes(),
            (std::vector<std::string>{
                "The counted-field width of POFFUSE (_VAR_PIAbitCnt) must be 1 to 65535 !"}));
}

TEST_F(PofFuseTest, TheStoresMustBeAllocatedAndTheirColumnsBelowOneHundred) {
  TPofFuseGroup* g = Start(PofFuseScript());
  ASSERT_NE(g, nullptr) << shell.LogText();
  EXPECT_EQ(g->GetDataIn(), 0u);
  EXPECT_EQ(gLinkError, 4);
  EXPECT_EQ(g->LoadARow7032(), 0u);
  ASSERT_EQ(g->MemAlloc(), 1u);
  g->bufILine->SetValue(99);
  g->bufDataOut->SetValue(0x1234);
  EXPECT_EQ(g->CookARow(), 1u);
  EXPECT_EQ(g->GetDataIn(), 1u);
  EXPECT_EQ(g->bufDataIn->Value(), 0x1234u);
  g->bufILine->SetValue(100);
  EXPECT_EQ(g->GetDataIn(), 0u);
  EXPECT_EQ(gLinkError, 4);
  EXPECT_EQ(g->CookARow(), 0u);
  ASSERT_EQ(g->MemFree(), 1u);
  g->bufILine->SetValue(5);
  EXPECT_EQ(g->CookARow(), 0u);
  EXPECT_EQ(gLinkError, 4);
  // Stores a group allocated go with it: the next device's group starts without them.
  ASSERT_EQ(g->MemAlloc(), 1u);
  g = Start(PofFuseScript());
  ASSERT_NE(g, nullptr) << shell.LogText();
  gLinkError = 0;
  EXPECT_EQ(g->LoadARow7032(), 0u);
  EXPECT_EQ(gLinkError, 4);
}

// The row routines' steps on a script whose step functions note a mark each in `log` (the
// variables after it hold the rest): g _FUN_GETaCOL (which hands over the number of the entry
// taken, from 1), p _FUN_ShortPulse, a _FUN_LoadStartAnd, r _FUN_LoadStartArch, s _FUN_SSlow,
// n _FUN_Next; _FUN_PUTaCOL notes the low byte of _BUF_DataOut.
std::string MarkingSteps() {
  const auto mark = [](char m) {
    return "    FILL_BYTES   mark, " + std::to_string(int{m}) +
           ", 1\n    MOVE_BYTES_DV log, count, mark, 0, 1\n    INC          count\n";
  };
  return "  function _FUN_GETaCOL {\n    FILL_BYTES   _BUF_DataIn, 0, 4\n"
         "    MOVE_BYTES   _BUF_DataIn, 0, taken, 0, 2\n" +
         mark('g') + "  }\n  function _FUN_ShortPulse {\n    INC          taken\n" + mark('p') +
         "  }\n  function _FUN_LoadStartAnd {\n" + mark('a') +
         "  }\n  function _FUN_LoadStartArch {\n" + mark('r') + "  }\n  function _FUN_SSlow {\n" +
         mark('s') + "  }\n  function _FUN_Next {\n" + mark('n') +
         "  }\n  function _FUN_PUTaCOL {\n    MOVE_BYTES_DV log, count, _BUF_DataOut, 0, 1\n"
         "    INC          count\n  }\n";
}

// Each command starts its walk with its own mode in _BUF_Mode (the script's device routines
// choose their supplies and pulses by it) and the other variables cleared.
TEST_F(PofFuseTest, EachCommandStartsWithClearedVariablesAndItsMode) {
  TPofFuseGroup* g = Start(PofFuseScript());
  ASSERT_NE(g, nullptr) << shell.LogText();
  struct Step {
    int (TPofFuseGroup::*command)();
    int16_t mode;
  };
  std::vector<std::pair<uint32_t, uint32_t>> seen;  // mode, count
  for (const Step& s :
       {Step{&TPofFuseGroup::Read, kModeRead}, Step{&TPofFuseGroup::BlankCheck, kModeBlankCheck},
        Step{&TPofFuseGroup::Read, kModeRead}}) {
    (g->*s.command)();
    seen.emplace_back(TKernel::BufVar(6)->Value(), TKernel::BufVar(7)->Value());
  }
  EXPECT_EQ(seen[0].first, uint32_t{kModeRead});
  EXPECT_EQ(seen[1].first, uint32_t{kModeBlankCheck});
  EXPECT_EQ(seen[2], seen[0]);
}

// The fuse-map script with the marking step functions.
std::string MarkingScript() {
  std::string script = PofFuseScript();
  script = Replaced(script, R"(  function _FUN_GETaCOL {
    FILL_BYTES   _BUF_DataIn, 0, 4
    MOVE_BYTES   _BUF_DataIn, 0, count, 0, 2
    TABLE_LOOKUP _BUF_DataIn, ENTRIES
    INC          count
  }
  function _FUN_ShortPulse {
    INC          taken
  }
  bind _FUN_LoadStartAnd = Nothing
  bind _FUN_LoadStartArch = Nothing
  bind _FUN_SSlow = Nothing
  bind _FUN_Next = Nothing
  bind _FUN_PUTaCOL = Nothing
)",
                    MarkingSteps());
  return script;
}

// Cooks a row of 80 entries (entry e holding value(e)), puts it out with 0xBEEF in _BUF_DataOut
// and answers what _FUN_PUTaCOL logged; _BUF_DataOut must come back as it was.
std::string PutRowLog(TPofFuseGroup* g, uint32_t (*value)(uint32_t)) {
  for (uint32_t e = 0; e < 80; ++e) {
    g->bufILine->SetValue(e);
    g->bufDataOut->SetValue(value(e));
    EXPECT_EQ(g->CookARow(), 1u) << e;
  }
  TKernelBuf* count = TKernel::BufVar(7);
  count->SetValue(0);
  g->bufDataOut->SetValue(0xBEEF);
  EXPECT_EQ(g->PutARow(), 1u);
  EXPECT_EQ(g->bufDataOut->U16(), 0xBEEF);
  const uint8_t* log = TKernel::BufVar(9)->bytes;
  return std::string(log, log + count->Value());
}

// The marks of a row of entries 1 to 80 put out: the last entry first.
std::string RowMarks() {
  std::string out;
  for (int e = 79; e >= 0; --e)
    out += static_cast<char>(e + 1);
  return out;
}

TEST_F(PofFuseTest, TheRowLoadersTakeTheirEntriesStepByStepInOrder) {
  const std::string script = MarkingScript();
  TPofFuseGroup* g = Start(script);
  ASSERT_NE(g, nullptr) << shell.LogText();
  TKernelBuf* count = TKernel::BufVar(7);
  TKernelBuf* taken = TKernel::BufVar(8);
  const auto marks = [count] {
    const uint8_t* log = TKernel::BufVar(9)->bytes;
    return std::string(log, log + count->Value());
  };
  // The AND row: five groups of sixteen entries, 75 + g down to g by fives, each group ended
  // by a slow pulse and the next line; the architecture rows: sixteen entries of a list.
  std::vector<int> andRow;
  for (int group = 0; group < 5; ++group) {
    for (int e = 75 + group; e >= group; e -= 5)
      andRow.push_back(e);
  }
  const std::string andMarks = [] {
    std::string m = "a";
    for (int group = 0; group < 5; ++group)
      m += std::string(16 * 2, ' ') + "sn";
    for (size_t i = 1; i < m.size(); ++i)
      if (m[i] == ' ') m[i] = (i % 2) ? 'g' : 'p';
    return m + "s";
  }();
  std::string archMarks = "r";
  for (int i = 0; i < 16; ++i)
    archMarks += "gp";
  archMarks += "s";
  const std::vector<int> fives = {75, 70, 65, 60, 55, 50, 45, 40, 35, 30, 25, 20, 15, 10, 5, 0};
  const std::vector<int> arch7032 = {79, 70, 69, 60, 59, 50, 49, 40, 39, 30, 29, 20, 19, 10, 9, 0};
  struct Case {
    const char* name;
    uint32_t (TPofFuseGroup::*loader)();
    uint16_t line;
    const std::string& marks;
    const std::vector<int>& entries;
  };
  const Case cases[] = {
      {"7032, line 87", &TPofFuseGroup::LoadARow7032, 87, andMarks, andRow},
      {"7032, line 124", &TPofFuseGroup::LoadARow7032, 124, andMarks, andRow},
      {"7032, line 88", &TPofFuseGroup::LoadARow7032, 88, archMarks, arch7032},
      {"7032, line 125", &TPofFuseGroup::LoadARow7032, 125, archMarks, arch7032},
      {"7064, line 0", &TPofFuseGroup::LoadARow7064, 0, andMarks, andRow},
      {"7064, line 123", &TPofFuseGroup::LoadARow7064, 123, archMarks, fives},
      {"7128E, line 127", &TPofFuseGroup::LoadARow7128E, 127, archMarks, fives},
      {"7128E, line 128", &TPofFuseGroup::LoadARow7128E, 128, andMarks, andRow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(g->MemAlloc(), 1u);
    count->SetValue(0);
    taken->SetValue(1);
    g->bufPLine->SetValue(c.line);
    ASSERT_EQ((g->*c.loader)(), 1u);
    EXPECT_EQ(marks(), c.marks);
    // Entry k taken holds k + 1; the others nothing.
    std::vector<uint32_t> expected(100, 0);
    for (size_t k = 0; k < c.entries.size(); ++k)
      expected[static_cast<size_t>(c.entries[k])] = static_cast<uint32_t>(k + 1);
    std::vector<uint32_t> store(100);
    for (uint32_t e = 0; e < 100; ++e) {
      g->bufILine->SetValue(e);
      ASSERT_EQ(g->GetDataIn(), 1u);
      store[e] = g->bufDataIn->Value();
    }
    EXPECT_EQ(store, expected);
    ASSERT_EQ(g->MemFree(), 1u);
  }

  // A row goes out last entry first, _BUF_DataOut kept and the store cleared.
  ASSERT_EQ(g->MemAlloc(), 1u);
  EXPECT_EQ(PutRowLog(g, [](uint32_t e) { return e + 1; }), RowMarks());
  g->bufILine->SetValue(79);
  ASSERT_EQ(g->GetDataIn(), 1u);
  EXPECT_EQ(g->bufDataIn->Value(), 0u);
  ASSERT_EQ(g->MemFree(), 1u);
}

// Each entry of a row goes out whole: _FUN_PUTaCOL finds its high byte in _BUF_DataOut too
// (here it logs that byte alone).
TEST_F(PofFuseTest, ARowGoesOutWithTheHighByteOfEachEntry) {
  TPofFuseGroup* g = Start(Replaced(MarkingScript(), "_BUF_DataOut, 0, 1", "_BUF_DataOut, 1, 1"));
  ASSERT_NE(g, nullptr) << shell.LogText();
  ASSERT_EQ(g->MemAlloc(), 1u);
  EXPECT_EQ(PutRowLog(g, [](uint32_t e) { return (e + 1) << 8 | 0x55; }), RowMarks());
  ASSERT_EQ(g->MemFree(), 1u);
}

// The identification handed back to the script: the 7032's ten bytes whole in _BUF_DataOut,
// the 7064's row as read, last entry first, through _FUN_PUTaCOL. Both need the stores.
TEST_F(PofFuseTest, TheIdentificationIsHandedBackAsStored) {
  TPofFuseGroup* g = Start(MarkingScript());
  ASSERT_NE(g, nullptr) << shell.LogText();
  TKernelBuf* count = TKernel::BufVar(7);
  const uint8_t* log = TKernel::BufVar(9)->bytes;
  zx::pof7000::Stores& s = zx::pof7000::GlobalStores();
  for (const bool allocated : {true, false}) {
    SCOPED_TRACE(allocated);
    ASSERT_EQ(allocated ? g->MemAlloc() : g->MemFree(), 1u);
    for (size_t i = 0; i < s.id.size(); ++i)
      s.id[i] = static_cast<uint8_t>(0xA0 + i);
    for (size_t e = 0; e < s.copy.size(); ++e)
      s.copy[e] = static_cast<uint32_t>(0x100 + e + 1);
    std::memset(g->bufDataOut->bytes, 0, sizeof g->bufDataOut->bytes);
    count->SetValue(0);
    gLinkError = 0;
    EXPECT_EQ(g->CookId7032(), allocated ? 1u : 0u);
    const Bytes id(g->bufDataOut->bytes, g->bufDataOut->bytes + 11);
    EXPECT_EQ(id, allocated ? (Bytes{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0})
                            : Bytes(11, 0));
    EXPECT_EQ(g->CookId7064(), allocated ? 1u : 0u);
    EXPECT_EQ(gLinkError, allocated ? 0 : 4);
    std::string out;
    if (allocated) {
      for (int e = 79; e >= 0; --e)
        out += static_cast<char>(e + 1);
    }
    EXPECT_EQ(std::string(log, log + count->Value()), out);
  }
}

TEST_F(PofFuseTest, TheAndRowTakesEightyColumnsAndTheArchitectureRowSixteen) {
  TPofFuseGroup* g = Start(PofFuseScript());
  ASSERT_NE(g, nullptr) << shell.LogText();
  ASSERT_EQ(g->MemAlloc(), 1u);
  TKernelBuf* taken = TKernel::BufVar(8);
  for (const auto& [line, columns] : {std::pair{124u, 80u}, {100u, 16u}, {87u, 80u}, {88u, 16u}}) {
    SCOPED_TRACE(line);
    taken->SetValue(0);
    TKernel::BufVar(7)->SetValue(0);
    g->bufPLine->SetValue(line);
    ASSERT_EQ(g->LoadARow7032(), 1u) << shell.LogText();
    EXPECT_EQ(taken->Value(), columns);
  }
}

// Every script function the row routines call runs under a time limit of 10 s: an AND row
// (its start, 80 columns taken with a pulse each, a slow step and a next after each group of
// 16, the closing slow step), an architecture row (its start, 16 columns, the slow step), a
// row shifted out (80 columns) and a 7064 identification handed back (80 columns).
TEST_F(PofFuseTest, TheRowRoutinesCallEveryScriptFunctionUnderTenSeconds) {
  TPofFuseGroup* g = Start(MarkingScript());
  ASSERT_NE(g, nullptr) << shell.LogText();
  ASSERT_EQ(g->MemAlloc(), 1u);
  PacketDeadlineTrace trace(box());
  for (uint32_t line : {0u, 100u}) {
    TKernel::BufVar(7)->SetValue(0);
    g->bufPLine->SetValue(line);
    ASSERT_EQ(g->LoadARow7032(), 1u);
  }
  TKernel::BufVar(7)->SetValue(0);
  ASSERT_EQ(g->PutARow(), 1u);
  TKernel::BufVar(7)->SetValue(0);
  ASSERT_EQ(g->CookId7064(), 1u);
  const size_t andRow = 1 + 5 * (16 * 2 + 2) + 1;
  const size_t archRow = 1 + 16 * 2 + 1;
  EXPECT_EQ(trace.blocks, std::vector<int16_t>(andRow + archRow + 80 + 80, 10));
}

TEST_F(PofFuseTest, TheIdentificationRowGivesTheSignatureAndTheParameters) {
  // Identification bits 0 to 79 are bit 0 of columns 0 to 79: bytes 0A, 05, "ALTERA".
  const uint8_t id[10] = {0x0A, 0x05, 'A', 'L', 'T', 'E', 'R', 'A', 0, 0};
  std::string words;
  for (int e : AndRowOrder())
    words += (words.empty() ? "word " : ", ") + std::to_string((id[e / 8] >> (e % 8)) & 1);
  struct Case {
    const char* name;
    std::string table;
    bool idCheck;
    uint32_t result;
    int16_t error;
    int32_t tBE, tPG, vPG;
  };
  const Case cases[] = {
      {"the signature", words, true, 1, 0, 300, 40, 1250},  // entries 0A AND 7, 0A shr 3, 05 AND 7
      {"another signature: refused, the parameters kept", "fill 160, 0", true, 0, 5, 1, 1, 1},
      {"another signature without the ID check: the parameters of its bytes", "fill 160, 0", false,
       1, 0, 100, 20, 1125},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPofFuseGroup* g = Start(PofFuseScript(c.table));
    ASSERT_NE(g, nullptr) << shell.LogText();
    g->Options()->optionFlags &= ~LOGOPT_DEVICE_ID_CHECK;
    if (c.idCheck) g->Options()->optionFlags |= LOGOPT_DEVICE_ID_CHECK;
    *g->tBE = *g->tPG = *g->vPG = 1;
    ASSERT_EQ(g->MemAlloc(), 1u);
    g->bufPLine->SetValue(0);
    gLinkError = 0;
    EXPECT_EQ(g->LoadIdRow7032(), c.result);
    EXPECT_EQ(gLinkError, c.error);
    EXPECT_EQ(*g->tBE, c.tBE);
    EXPECT_EQ(*g->tPG, c.tPG);
    EXPECT_EQ(*g->vPG, c.vPG);
    if (c.result) {
      const uint8_t none[10] = {};
      EXPECT_EQ(
          std::memcmp(zx::pof7000::GlobalStores().id.data(), c.table == words ? id : none, 10), 0);
    }
  }
}

// Every code of the identification row's parameter fields gives its own value: the erase time
// (bits 0-2 of byte 0), the programming pulse (bits 3-7 of byte 0) and the programming voltage
// (bits 0-2 of byte 1).
TEST_F(PofFuseTest, EveryParameterCodeOfTheIdentificationRowGivesItsValue) {
  const int32_t tBE[8] = {100, 200, 300, 400, 600, 1000, 2000, 5000};
  const int32_t tPG[32] = {20,  40,  60,  80,  100, 120, 140,  160,  180,  200, 220,
                           240, 260, 280, 300, 340, 360, 380,  400,  440,  480, 520,
                           560, 600, 660, 720, 800, 900, 1000, 1300, 1600, 2000};
  const int32_t vPG[8] = {1125, 1150, 1175, 1200, 1225, 1250, 1275, 1300};
  for (int code = 0; code < 32; ++code) {
    SCOPED_TRACE(code);
    const uint8_t id[10] = {static_cast<uint8_t>(code << 3 | (code & 7)),
                            static_cast<uint8_t>(7 - (code & 7))};
    std::string words;
    for (int e : AndRowOrder())
      words += (words.empty() ? "word " : ", ") + std::to_string((id[e / 8] >> (e % 8)) & 1);
    TPofFuseGroup* g = Start(PofFuseScript(words));
    ASSERT_NE(g, nullptr) << shell.LogText();
    g->Options()->optionFlags &= ~LOGOPT_DEVICE_ID_CHECK;
    ASSERT_EQ(g->MemAlloc(), 1u);
    g->bufPLine->SetValue(0);
    ASSERT_EQ(g->LoadIdRow7032(), 1u);
    EXPECT_EQ(*g->tBE, tBE[code & 7]);
    EXPECT_EQ(*g->tPG, tPG[code]);
    EXPECT_EQ(*g->vPG, vPG[7 - (code & 7)]);
  }
}

TEST_F(PofFuseTest, TheSeventyNinetySixIdentificationDecodesItsPlanes) {
  // Entries 75 - 5j hold bit j of the four signature words (planes 0 to 3) and of w (bit 4).
  const uint8_t id[8] = {0, 0, 'A', 'L', 'T', 'E', 'R', 'A'};
  const uint16_t w = 0x1234;
  std::string words;
  for (int j = 0; j < 16; ++j) {
    int value = 0;
    for (int plane = 0; plane < 4; ++plane) {
      const uint16_t word =
          plane < 3 ? static_cast<uint16_t>(id[2 + 2 * plane] << 8 | id[3 + 2 * plane]) : 0;
      value |= ((word >> j) & 1) << plane;
    }
    value |= ((w >> j) & 1) << 4;
    words += (j ? ", " : "word ") + std::to_string(value);
  }
  // The 7128E decodes the same row but keeps its programming voltage.
  struct Case {
    const char* name;
    uint32_t (TPofFuseGroup::*loader)();
    int32_t vPG;
  };
  for (const Case& c : {Case{"7096", &TPofFuseGroup::LoadIdRow7096, 1150},  // I[1] = A1h
                        Case{"7128E", &TPofFuseGroup::LoadIdRow7128E, 1}}) {
    SCOPED_TRACE(c.name);
    TPofFuseGroup* g = Start(PofFuseScript(words));
    ASSERT_NE(g, nullptr) << shell.LogText();
    g->Options()->optionFlags |= LOGOPT_DEVICE_ID_CHECK;
    *g->vPG = 1;
    ASSERT_EQ(g->MemAlloc(), 1u);
    g->bufPLine->SetValue(100);  // both loaders take an architecture row: 75, 70, ... 0
    gLinkError = 0;
    ASSERT_EQ((g->*c.loader)(), 1u) << "gLinkError " << gLinkError;
    EXPECT_EQ(gLinkError, 0);
    EXPECT_EQ(*g->tBE, 100);  // I[0] = 90h
    EXPECT_EQ(*g->tPG, 400);
    EXPECT_EQ(*g->vPG, c.vPG);
  }
}

// A row without the signature: with the ID check the 7064, 7096 and 7128E loaders refuse it (the
// 7064 names what it read) and keep the parameters; without it they take the parameters of
// the bytes read (00 00: the first entry of each table), the 7128E its pulse widths only. The
// 7128E leaves every entry of its store set, pass or fail; the others keep the row read.
TEST_F(PofFuseTest, TheRowLoadersCheckTheSignatureOnlyWithTheIdCheck) {
  using Loader = uint32_t (TPofFuseGroup::*)();
  struct Case {
    const char* name;
    Loader loader;
    bool idCheck;
    uint32_t result;
    int16_t error;
    std::vector<std::string> errors;
    int32_t tBE, tPG, vPG;
  };
  const Case cases[] = {
      {"7064, ID check",
       &TPofFuseGroup::LoadIdRow7064,
       true,
       0,
       5,
       {"Device ID 0 0 0 0 0 0"},
       1,
       1,
       1},
      {"7064, no ID check", &TPofFuseGroup::LoadIdRow7064, false, 1, 0, {}, 100, 20, 1125},
      {"7096, ID check", &TPofFuseGroup::LoadIdRow7096, true, 0, 5, {}, 1, 1, 1},
      {"7096, no ID check", &TPofFuseGroup::LoadIdRow7096, false, 1, 0, {}, 100, 20, 1125},
      {"7128E, ID check", &TPofFuseGroup::LoadIdRow7128E, true, 0, 5, {}, 1, 1, 1},
      {"7128E, no ID check", &TPofFuseGroup::LoadIdRow7128E, false, 1, 0, {}, 100, 20, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPofFuseGroup* g = Start(PofFuseScript("fill 160, 0"));
    ASSERT_NE(g, nullptr) << shell.LogText();
    g->Options()->optionFlags &= ~LOGOPT_DEVICE_ID_CHECK;
    if (c.idCheck) g->Options()->optionFlags |= LOGOPT_DEVICE_ID_CHECK;
    *g->tBE = *g->tPG = *g->vPG = 1;
    ASSERT_EQ(g->MemAlloc(), 1u);
    g->bufPLine->SetValue(100);
    gLinkError = 0;
    shell.Clear();
    EXPECT_EQ((g->*c.loader)(), c.result);
    EXPECT_EQ(gLinkError, c.error);
    EXPECT_EQ(shell.LogLines(kMsgError), c.errors);
    EXPECT_EQ(*g->tBE, c.tBE);
    EXPECT_EQ(*g->tPG, c.tPG);
    EXPECT_EQ(*g->vPG, c.vPG);
    const uint32_t left = c.loader == &TPofFuseGroup::LoadIdRow7128E ? 0xFFFFFFFFu : 0u;
    for (uint32_t e : {0u, 40u, 75u, 99u}) {
      g->bufILine->SetValue(e);
      ASSERT_EQ(g->GetDataIn(), 1u);
      EXPECT_EQ(g->bufDataIn->Value(), left) << "entry " << e;
    }
  }
}

}  // namespace
}  // namespace zx::test
