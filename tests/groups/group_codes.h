// What the tests that run every group code end to end share: views of the chip models that
// show their cells as the program's buffer lays them out, and a fixture that selects a code's
// device (a sample, or a variant of another sample's source under the code), sets a range and
// checks a command's result and closing lines.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "engine/kernel/kernel_state.h"
#include "sim/sim_flash.h"
#include "sim/sim_mcu51.h"
#include "sim/sim_memory_chip.h"
#include "sim/sim_parallel_memory.h"
#include "sim/sim_pic16.h"
#include "sim/sim_serial_prom.h"
#include "tests/groups/sample_variants.h"

namespace zx::test::codes {

// ---- The chips --------------------------------------------------------------------------------

// What a test sees of the chip in the socket: its cells laid out as the program's buffer lays
// them out, one byte of them changed, and the protection the device's Secure writes.
class Chip {
 public:
  virtual ~Chip() = default;
  virtual std::vector<uint8_t> Image() const = 0;
  virtual void Poke(size_t offset, uint8_t value) = 0;
  // What the chip keeps of a byte programmed at the offset.
  virtual uint8_t Takes(size_t /*offset*/, uint8_t value) const { return value; }
  // Chooses the protection Secure writes (on the configuration page or map).
  virtual void ChooseProtection() {}
  virtual bool Protected() const { return false; }
  // A damaged cell: bit `bit` of the byte at the offset always reads `value`. False where the
  // chip's model has no damaged cells.
  virtual bool Stick(size_t /*offset*/, int /*bit*/, bool /*value*/) { return false; }
};

template <class Model>
class ChipOf : public Chip {
 public:
  explicit ChipOf(Model* model) : model_(model) {}

 protected:
  Model* model_;
};

class MemoryChip : public ChipOf<SimMemoryChip> {
 public:
  using ChipOf::ChipOf;
  std::vector<uint8_t> Image() const override { return model_->Memory(); }
  void Poke(size_t offset, uint8_t value) override { model_->Memory()[offset] = value; }
  bool Stick(size_t offset, int bit, bool value) override {
    const auto mask = static_cast<uint8_t>(1u << bit);
    model_->StickBits(static_cast<uint32_t>(offset), mask, value ? mask : 0);
    return true;
  }
};

// An 8051: lock bit 1 chosen in radio group 0 of its configuration page.
class Mcu51Chip : public MemoryChip {
 public:
  explicit Mcu51Chip(SimMcu51* mcu) : MemoryChip(mcu), mcu_(mcu) {}
  void ChooseProtection() override { gOptionPages[0]->radioValues[0] = 1; }
  bool Protected() const override { return mcu_->LockBits() != 0; }

 private:
  SimMcu51* mcu_;
};

class ParallelChip : public ChipOf<SimParallelMemory> {
 public:
  using ChipOf::ChipOf;
  std::vector<uint8_t> Image() const override { return model_->Bytes(); }
  void Poke(size_t offset, uint8_t value) override {
    const uint8_t byte[] = {value};
    model_->Load(static_cast<uint32_t>(offset), byte);
  }
  bool Stick(size_t offset, int bit, bool value) override {
    const auto bytes = static_cast<size_t>(model_->CellBytes());
    const uint32_t mask = 1u << (bit + 8 * static_cast<int>(offset % bytes));
    model_->StickBits(static_cast<uint32_t>(offset / bytes), mask, value ? mask : 0);
    return true;
  }
};

// The PIC's program words low byte first, then its configuration word (buffer cell 400h);
// "1.All Memory" in radio group 1 protects the code.
class Pic16Chip : public ChipOf<SimPic16> {
 public:
  using ChipOf::ChipOf;
  std::vector<uint8_t> Image() const override {
    std::vector<uint8_t> bytes;
    for (uint16_t word : model_->Program()) {
      bytes.push_back(static_cast<uint8_t>(word));
      bytes.push_back(static_cast<uint8_t>(word >> 8));
    }
    bytes.push_back(static_cast<uint8_t>(model_->Config()));
    bytes.push_back(static_cast<uint8_t>(model_->Config() >> 8));
    return bytes;
  }
  void Poke(size_t offset, uint8_t value) override {
    const bool config = offset / 2 == SimPic16::kProgramWords;
    uint16_t word = config ? model_->Config() : model_->Program()[offset / 2];
    const int shift = offset % 2 == 0 ? 0 : 8;
    word = static_cast<uint16_t>((word & ~(0xFF << shift)) | (value << shift)) & SimPic16::kBlank;
    if (config) {
      model_->SetConfig(word);
    } else {
      model_->Program()[offset / 2] = word;
    }
  }
  // 14-bit words.
  uint8_t Takes(size_t offset, uint8_t value) const override {
    return offset % 2 == 0 ? value : static_cast<uint8_t>(value & 0x3F);
  }
  void ChooseProtection() override { gOptionPages[0]->radioValues[1] = 0; }
  bool Protected() const override { return model_->CodeProtected(); }
};

// The serial PROM's 16-bit cells in the buffer's planes: low bytes from 0, high bytes from
// 10000h.
class SerialPromChip : public ChipOf<SimSerialProm> {
 public:
  using ChipOf::ChipOf;
  std::vector<uint8_t> Image() const override {
    const std::vector<uint16_t>& cells = model_->Cells();
    std::vector<uint8_t> bytes(0x10000 + cells.size(), 0xFF);
    for (size_t a = 0; a < cells.size(); ++a) {
      bytes[a] = static_cast<uint8_t>(cells[a]);
      bytes[0x10000 + a] = static_cast<uint8_t>(cells[a] >> 8);
    }
    return bytes;
  }
  // (The bytes between the planes belong to no cell.)
  void Poke(size_t offset, uint8_t value) override {
    if (offset % 0x10000 >= model_->Cells().size()) return;
    uint16_t& cell = model_->Cells()[offset % 0x10000];
    cell = offset < 0x10000 ? static_cast<uint16_t>((cell & 0xFF00) | value)
                            : static_cast<uint16_t>((cell & 0x00FF) | value << 8);
  }
  // The last cell's unit keeps its low byte only: the high byte is programmed 0.
  uint8_t Takes(size_t offset, uint8_t value) const override {
    return offset == 0x10000 + SimSerialProm::kCells - 1 ? 0 : value;
  }
};

// A NOR flash: its words low byte first; the protection bits of the configuration map
// (word 0) protect its sectors.
class FlashChip : public ChipOf<SimNorFlash> {
 public:
  using ChipOf::ChipOf;
  std::vector<uint8_t> Image() const override {
    if (stuck_ || model_->Config().Bits() > 8) return model_->Bytes();
    // (A byte-wide part's cells as they stand: the same bytes, made faster.)
    const std::vector<uint16_t>& cells = model_->Cells();
    std::vector<uint8_t> bytes(cells.size());
    std::transform(cells.begin(), cells.end(), bytes.begin(),
                   [](uint16_t cell) { return static_cast<uint8_t>(cell); });
    return bytes;
  }
  void Poke(size_t offset, uint8_t value) override {
    const size_t bytes = model_->Config().Bits() / 8;
    uint16_t& word = model_->Cells()[offset / bytes];
    const int shift = static_cast<int>(offset % bytes) * 8;
    word = static_cast<uint16_t>((word & ~(0xFF << shift)) | (value << shift));
  }
  bool Stick(size_t offset, int bit, bool value) override {
    const size_t bytes = model_->Config().Bits() / 8;
    const auto mask = static_cast<uint16_t>(1u << (bit + 8 * static_cast<int>(offset % bytes)));
    model_->StickBits(static_cast<uint32_t>(offset / bytes), mask, value ? mask : 0);
    stuck_ = true;
    return true;
  }
  bool Protected() const override {
    for (int s = 0; s < model_->SectorCount(); ++s) {
      if (model_->Protected(s)) return true;
    }
    return false;
  }
  SimNorFlash& Model() { return *model_; }

 private:
  bool stuck_ = false;
};

using ChipMaker = std::unique_ptr<Chip> (*)(SimBox& box);

// Puts a new chip model into the socket; its view, or null when it does not fit.
template <class Model, class View, class... Args>
std::unique_ptr<Chip> Put(SimBox& box, Args... args) {
  auto model = std::make_unique<Model>(args...);
  auto view = std::make_unique<View>(model.get());
  if (!box.Insert(std::move(model))) return nullptr;
  return view;
}

// ---- The stop lines of a failed pass ----------------------------------------------------------

inline std::string StopLine(const char* what, uint32_t address) {
  char text[96];
  std::snprintf(text, sizeof text, "Stop at %s : (hex)%x, (dec)%u ", what, address, address);
  return text;
}

// A line with one number in it ("Device Address %xh").
inline std::string Hex(const char* format, uint32_t value) {
  char text[96];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// ---- The fixture ------------------------------------------------------------------------------

// A code's device: a sample of the build's database (`sampleCode` is `code`, no edits), or the
// sample of `sampleCode` from a variant of its source under `code`, with the edits.
struct Device {
  int code;
  const char* name;
  int sampleCode;
  Edits edits;
  const std::type_info* type;  // the group's class
  ChipMaker chip;
};
inline void PrintTo(const Device& d, std::ostream* out) {
  *out << d.code << " " << d.name;
}

inline std::string TestName(int code, const char* device) {
  std::string name = std::to_string(code) + "_" + device;
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  return name;
}

// The parameter name of a table's row that holds a `device`: its code and device name.
struct DeviceCaseName {
  template <class Info>
  std::string operator()(const Info& info) const {
    return TestName(info.param.device.code, info.param.device.name);
  }
};

class CodeTest : public VariantTest {
 protected:
  explicit CodeTest(SimLink link = SimLink::kDirect) : VariantTest(link) {}

  // Puts the device's chip into the socket and selects the device; the group must be of the
  // device's class.
  void Start(const Device& d) {
    ASSERT_NE(d.chip, nullptr) << "no chip for " << d.code << " " << d.name;
    chip = d.chip(box());
    ASSERT_NE(chip, nullptr);
    SelectDevice(d);
  }

  // Selects the device: the sample of the build's database, or (under another code, or with
  // edits) the sample from a variant of its source; the group must be of the device's class.
  void SelectDevice(const Device& d) {
    if (d.sampleCode == d.code && d.edits.empty()) {
      Select(d.name);
    } else {
      Edits edits = d.edits;
      edits.insert(edits.begin(),
                   {"group " + std::to_string(d.sampleCode), "group " + std::to_string(d.code)});
      SelectVariant(Edited(SampleSource(d.sampleCode), edits), d.name);
    }
    ASSERT_NE(gCurrentGroup, nullptr);
    ASSERT_EQ(typeid(*gCurrentGroup), *d.type);
  }

  // The range of cells first..last (Start and End Address) and its bytes in the buffer: cell
  // after cell, or (planes) byte i of every cell in the 64 KB plane i.
  void Range(uint32_t first, uint32_t last, int cellBytes, bool planes = false) {
    gCurrentGroup->Options()->numbers[0] = static_cast<int32_t>(first);
    gCurrentGroup->Options()->numbers[1] = static_cast<int32_t>(last);
    range.clear();
    const size_t n = static_cast<size_t>(cellBytes);
    for (size_t i = 0; i < n; ++i) {
      for (uint32_t cell = first; cell <= last; ++cell)
        range.push_back(planes ? i * 0x10000 + cell : cell * n + i);
    }
  }

  // The range's bytes of an image (of the chip or of the buffer), and the image with them 0.
  std::vector<uint8_t> Inside(const std::vector<uint8_t>& image) const {
    std::vector<uint8_t> out;
    for (size_t at : range)
      out.push_back(image.at(at));
    return out;
  }
  std::vector<uint8_t> Outside(std::vector<uint8_t> image) const {
    for (size_t at : range)
      image.at(at) = 0;
    return image;
  }
  std::vector<uint8_t> Buffer() const { return BufferBytes(0, gMainBuffer->Size()); }

  // The group takes the buffer's data in as a load does: through its part of a project file.
  void TakeBuffer() {
    std::stringstream project;
    ASSERT_EQ(gCurrentGroup->SaveBufferToProject(project), 1) << shell.LogText();
    project.seekg(0);
    ASSERT_EQ(gCurrentGroup->LoadBufferFromProject(project), 1) << shell.LogText();
  }

  // A pattern written into the buffer's range (`held`: only what the chip can hold, as a file of
  // the device's own would give); what of it the chip's cells can hold (bits past a 14-bit
  // word, a byte outside its unit's mask are not the device's).
  std::vector<uint8_t> FillRange(int seed, bool held = false) {
    std::vector<uint8_t> data = Pattern(range.size(), seed);
    for (size_t i = 0; i < range.size(); ++i) {
      const uint8_t kept = chip->Takes(range[i], data[i]);
      gMainBuffer->SetByte(static_cast<int>(range[i]), held ? kept : data[i]);
      data[i] = kept;
    }
    return data;
  }

  // A command that succeeded: its result, the pass LED, no error lines and its closing lines
  // last of the result lines.
  void Passes(int (TProgramableDevGroup::*slot)(), const std::vector<std::string>& closing) {
    shell.Clear();
    EXPECT_EQ(Command(slot), 1) << shell.LogText();
    EXPECT_EQ(box().Leds(), kLedPass);
    for (int level = kMsgError; level <= kMsgFatal; ++level)
      EXPECT_EQ(shell.LogLines(level), std::vector<std::string>{}) << shell.LogText();
    const std::vector<std::string> results = shell.LogLines(kMsgResult);
    ASSERT_GE(results.size(), closing.size()) << shell.LogText();
    EXPECT_EQ(std::vector<std::string>(results.end() - static_cast<ptrdiff_t>(closing.size()),
                                       results.end()),
              closing);
  }

  // Program's passes: a verify pass after the programming pass (the device's options choose
  // both).
  void ProgramVerified() const {
    const std::vector<std::string> lines = shell.LogLines();
    const auto has = [](const std::string& line, const char* text) {
      return line.find(text) != std::string::npos;
    };
    auto at = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
      return has(line, "Programming") && !has(line, "complete");
    });
    EXPECT_NE(at, lines.end()) << shell.LogText();
    EXPECT_NE(std::find_if(at, lines.end(),
                           [&](const std::string& line) { return has(line, "Verifying"); }),
              lines.end())
        << "Program verifies what it programmed\n"
        << shell.LogText();
  }

  // A step the group or the device's script has no function for: it fails, says so and
  // changes nothing.
  void Missing(int (TProgramableDevGroup::*slot)(), const char* closing) {
    const std::vector<uint8_t> before = chip->Image();
    const bool wasProtected = chip->Protected();
    shell.Clear();
    // The step stops at its missing function, after _FUN_DEVINIT, without the device's reset.
    EXPECT_EQ(Command(slot, SocketAfter::kDeadNotReset), 0);
    EXPECT_EQ(box().Leds(), kLedFail);
    EXPECT_TRUE(HasLine(shell.LogLines(), "Function code has not been initialized yet !"))
        << shell.LogText();
    EXPECT_FALSE(shell.Logged(closing));
    EXPECT_EQ(chip->Image(), before);
    EXPECT_EQ(chip->Protected(), wasProtected);
  }

  // A command and the line it closes with when it passes.
  struct Closing {
    int (TProgramableDevGroup::*slot)();
    const char* line;
  };
  // Selects the device with its pass set-up made to fail (its _FUN_DEVINIT answers 0 at once).
  // `opening` is the first line of the set-up in the device's source.
  void SelectWithFailingSetUp(Device d,
                              const std::string& opening = "  function _FUN_DEVINIT {\n") {
    d.edits.push_back({opening, opening + "    RETURN 0\n"});
    SelectDevice(d);
  }
  // Each command fails, shows no closing line, and leaves the chip and the buffer as they were.
  void FailChangingNothing(const std::vector<Closing>& commands) {
    const std::vector<uint8_t> chipBefore = chip->Image();
    const std::vector<uint8_t> bufferBefore = Buffer();
    for (const Closing& c : commands) {
      SCOPED_TRACE(c.line);
      shell.Clear();
      EXPECT_EQ(Command(c.slot), 0) << shell.LogText();
      EXPECT_EQ(box().Leds(), kLedFail);
      EXPECT_FALSE(shell.Logged(c.line)) << shell.LogText();
      EXPECT_EQ(chip->Image(), chipBefore);
      EXPECT_EQ(Buffer(), bufferBefore);
    }
  }
  // The pass commands every device has.
  static std::vector<Closing> PassCommands() {
    return {{&TProgramableDevGroup::Program, "Programming complete."},
            {&TProgramableDevGroup::Verify, "Verify complete."},
            {&TProgramableDevGroup::Read, "Read complete."},
            {&TProgramableDevGroup::BlankCheck, "Blank check complete."}};
  }

  // The line "Read Checksum = ..." of a read into a buffer that held `before`: the sum of the
  // buffer with the range's bytes from the chip.
  std::string ReadChecksumLine(std::vector<uint8_t> before) const {
    const std::vector<uint8_t> chipBytes = chip->Image();
    for (size_t at : range)
      before[at] = chipBytes[at];
    uint32_t sum = 0;
    for (uint8_t b : before)
      sum += b;
    char line[48];
    std::snprintf(line, sizeof line, "Read Checksum = %08Xh ", sum);
    return line;
  }

  // The closing lines of a family's Program, Verify and Read.
  struct Closings {
    std::string program, verify, read;
  };
  // Programs the range (only the range), verifies it, verifies again with a byte of the cell
  // changed in the chip (`failed` checks the log of that failure at the cell and the byte's
  // buffer offset) and reads the range back into a buffer that holds something else (only the
  // range is read).
  void ProgramVerifyRead(int seed, const Closings& closings, uint32_t cell,
                         const std::function<void(uint32_t cell, size_t at)>& failed) {
    const std::vector<uint8_t> blank = chip->Image();
    const std::vector<uint8_t> data = FillRange(seed);
    Passes(&TProgramableDevGroup::Program, {closings.program});
    ProgramVerified();
    const std::vector<uint8_t> programmed = chip->Image();
    EXPECT_EQ(Inside(programmed), data);
    EXPECT_EQ(Outside(programmed), Outside(blank)) << "only the range is programmed";

    Passes(&TProgramableDevGroup::Verify, {closings.verify});

    const size_t at = range[cell - static_cast<uint32_t>(gCurrentGroup->Options()->numbers[0])];
    chip->Poke(at, static_cast<uint8_t>(programmed[at] ^ 0x24));
    shell.Clear();
    EXPECT_EQ(Command(&TProgramableDevGroup::Verify), 0);
    EXPECT_EQ(box().Leds(), kLedFail);
    failed(cell, at);
    EXPECT_FALSE(shell.Logged(closings.verify));
    chip->Poke(at, programmed[at]);

    const std::vector<uint8_t> before(static_cast<size_t>(gMainBuffer->Size()), 0x5A);
    gMainBuffer->Write(before.data(), 0, gMainBuffer->Size());
    Passes(&TProgramableDevGroup::Read, {closings.read, ReadChecksumLine(before)});
    const std::vector<uint8_t> read = Buffer();
    EXPECT_EQ(Inside(read), data);
    EXPECT_EQ(Outside(read), Outside(before));
  }

  std::unique_ptr<Chip> chip;
  std::vector<size_t> range;
};

}  // namespace zx::test::codes
