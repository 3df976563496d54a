// The kernel object, its tables, the installer and the opcode table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "buffers/pof_core.h"
#include "devicedb/fam_code.h"
#include "devicedb/script_records.h"
#include "engine/kernel/kernel_hw.h"
#include "engine/kernel/kernel_installer.h"
#include "tests/buffers/fuse_program.h"
#include "tests/kernel/kernel_fixture.h"

namespace {

using zx::test::Bytes;
using zx::test::KernelTest;
using zx::test::Words;

// Gives the stored form of a header, so that a test can cut the stream short before Read sees it.
Bytes HeaderBytes(const TKernelHeader& header) {
  Bytes bytes(kKernelHeaderBytes);
  zx::EncodeKernelHeader(header, bytes.data());
  return bytes;
}

// The kernel tables, the DAC shadow and the link error are globals that outlive a test. They are
// reset on both sides, so a test neither sees what an earlier one left nor leaves anything for the
// next.
class KernelTablesTest : public zx::test::EngineTest {
 public:
  KernelTablesTest() {
    ResetLinkState();
    ResetKernelState();
  }
  ~KernelTablesTest() override {
    ResetKernelState();
    ResetLinkState();
  }
};

TEST_F(KernelTablesTest, HeaderRoundTripsByteForByte) {
  Bytes bytes(kKernelHeaderBytes);
  // 13 is odd, so the pattern gives 256 different values before it repeats, and a byte that is
  // moved or dropped shows in the final comparison.
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>(i * 13 + 1);
  // Counts of 0 to 5, the rest (reserved bytes and option area) as they come.
  for (int i = 0; i < 12; i += 2) {
    // Each count is two bytes, low byte first. Left as they came, bytes 10 and 11 would be 0x83
    // and 0x90, a negative builtinCount, and Read refuses a header with a negative count.
    bytes[i] = static_cast<uint8_t>(i / 2);
    bytes[i + 1] = 0;
  }
  zx::MemoryStream in(bytes);
  TKernel kernel;
  // Read returns the object itself on success and null when it refuses the stream.
  ASSERT_EQ(kernel.Read(in), &kernel);
  EXPECT_EQ(kernel.Header().pinListCount, 2);
  EXPECT_EQ(kernel.Header().builtinCount, 5);
  zx::MemoryStream out;
  kernel.Write(out);
  EXPECT_EQ(out.Bytes(), bytes);
}

TEST_F(KernelTablesTest, ReadCreatesEmptyTables) {
  // A stale value is put in the shadow first, so the zero found after the read proves that Read
  // clears it.
  gDacShadow[2] = 77;
  auto kernel = ReadKernelHeader(
      {.settingCount = 3, .bufVarCount = 4, .pinListCount = 2, .pinVarCount = 5, .blockCount = 6});
  ASSERT_TRUE(kernel);
  EXPECT_TRUE(kernel->OwnsTables());
  EXPECT_EQ(gKernelState.header, &kernel->Header());
  EXPECT_EQ(gKernelState.SettingCount(), 3);
  EXPECT_EQ(gKernelState.BlockCount(), 6);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(TKernel::BufVar(i)->Value(), 0u);
    // A new variable is flagged for reset, so ResetBufs clears it until something takes the flag
    // away.
    EXPECT_EQ(gKernelState.resetFlags[i], 1);
  }
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(TKernel::PinList(i)->Count(), 0);
  EXPECT_EQ(gKernelState.pinVars, Bytes(5, 0));
  // Settings and blocks are slots that stay null until something is installed, unlike variables
  // and pin lists, which exist as soon as the header is read.
  EXPECT_EQ(TKernel::Setting(0), nullptr);
  EXPECT_EQ(TKernel::Setting(3), nullptr);
  EXPECT_EQ(TKernel::Block(0), nullptr);
  EXPECT_EQ(gDacShadow[2], 0);
  // Variables are laid out one after the other in one storage.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(TKernel::BufVar(1)) - TKernel::BufVar(0)->bytes, 32);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(TKernel::PinList(1)) - TKernel::PinList(0)->bytes, 48);
  // An index outside a table, on either side, names nothing.
  for (int i : {-1, 3}) {
    EXPECT_EQ(TKernel::Setting(i), nullptr) << i;
  }
  for (int i : {-1, 4})
    EXPECT_EQ(TKernel::BufVar(i), nullptr) << i;
  for (int i : {-1, 2})
    EXPECT_EQ(TKernel::PinList(i), nullptr) << i;
  // An empty program, a null pointer with length 0, is accepted. It fills the last slot, so the
  // refusal of index 6 is tested right beside an occupied one.
  TKernel::InstallWordCode(5, nullptr, 0);
  for (int i : {-1, 6}) {
    EXPECT_EQ(TKernel::Block(i), nullptr) << i;
    EXPECT_EQ(TKernel::BlockType(i), 0u) << i;
    EXPECT_EQ(TKernel::BlockLength(i), 0) << i;
  }
  // The length includes the leading count word, so a program of no words has length 1, while an
  // empty slot has length 0.
  EXPECT_EQ(TKernel::BlockLength(5), 1);
}

TEST_F(KernelTablesTest, AllCountsZero) {
  auto kernel = ReadKernelHeader(TKernelHeader());
  ASSERT_TRUE(kernel);
  // With no variables there is nothing to clear and the returned table size is 0. The call after
  // it must fail through the link error, not by reading a table that has no entries.
  EXPECT_EQ(TKernel::ResetBufs(), 0);
  EXPECT_EQ(TKernel::CallFunction(0, 10), 0u);
  EXPECT_EQ(gLinkError, kLinkNoFunction);
}

TEST_F(KernelTablesTest, BadHeadersCreateNoTables) {
  const TKernelHeader header{.blockCount = 4};
  auto good = ReadKernelHeader(header);
  ASSERT_TRUE(good);
  for (int field = 0; field < 6; ++field) {
    TKernelHeader bad;
    // The pointers refer to this pass's header, so the array is built anew each time. Each pass
    // makes one count -1 and leaves the others 0, so the refusal can come from that count alone.
    int16_t* counts[] = {&bad.settingCount, &bad.bufVarCount, &bad.pinListCount,
                         &bad.pinVarCount,  &bad.blockCount,  &bad.builtinCount};
    *counts[field] = -1;
    EXPECT_FALSE(ReadKernelHeader(bad)) << field;
  }
  const Bytes bytes = HeaderBytes(header);
  // One byte less than a full header must be refused as a whole.
  zx::MemoryStream shortStream(bytes.data(), bytes.size() - 1);
  TKernel kernel;
  EXPECT_EQ(kernel.Read(shortStream), nullptr);
  // The tables read before are untouched.
  EXPECT_TRUE(good->OwnsTables());
  // The refused headers asked for 0 blocks, so a count still at 4 shows that they were rejected
  // before the tables were touched.
  EXPECT_EQ(gKernelState.BlockCount(), 4);
}

TEST_F(KernelTablesTest, ThroughTheObjectStreamRegistry) {
  // The stream recreates the kernel through its registered type, so registration comes before any
  // object is written or read.
  RegisterKernelTypes();
  TKernelHeader header;
  header.bufVarCount = 2;
  // A nonzero reserved byte makes the header comparison below cover the reserved area too.
  header.reserved[3] = 0x5A;
  TKernel original(header);
  zx::MemoryStream stream;
  stream.WritePointer(&original);
  // A kernel built from a header in memory owns no tables, and writing it does not change that;
  // reading one creates them.
  EXPECT_FALSE(original.OwnsTables());
  stream.Seek(0);
  std::unique_ptr<TKernel> read(stream.ReadOwned<TKernel>());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->Header(), header);
  EXPECT_EQ(gKernelState.BufVarCount(), 2);
}

TEST_F(KernelTablesTest, ResetBufsClearsOnlyFlaggedVariables) {
  auto kernel = ReadKernelHeader({.bufVarCount = 3});
  for (int i = 0; i < 3; ++i)
    TKernel::BufVar(i)->SetValue(0x11 * (i + 1));
  // This is the last of the variable's 32 bytes. It shows that a reset clears the whole storage
  // and not just the low bytes that SetValue filled.
  TKernel::BufVar(2)->bytes[31] = 9;
  gKernelState.resetFlags[1] = 0;
  // The result is the size of the table, 3, though just two variables are cleared. Repeating the
  // call shows that a flag of 0 keeps protecting its variable after the first reset.
  for (int pass = 0; pass < 3; ++pass)
    EXPECT_EQ(TKernel::ResetBufs(), 3);
  EXPECT_EQ(TKernel::BufVar(0)->Value(), 0u);
  EXPECT_EQ(TKernel::BufVar(1)->Value(), 0x22u);
  EXPECT_EQ(TKernel::BufVar(2)->bytes[31], 0);
}

// Records the order of its own end as decimal digits: Dispose appends 1 and the destructor appends
// 2, so 0 becomes 1 and then 12. Deletion without Dispose would leave 2. The log must outlive the
// object, since the destructor writes to it.
class DisposeCounter : public TObject {
 public:
  explicit DisposeCounter(int* log) : log_(log) {}
  ~DisposeCounter() override { *log_ = *log_ * 10 + 2; }
  void Dispose() override { *log_ = *log_ * 10 + 1; }

 private:
  int* log_;
};

TEST_F(KernelTablesTest, DestructorReleasesTheDeviceThenTheTables) {
  int log = 0;
  {
    auto kernel = ReadKernelHeader({.blockCount = 2});
    // The kernel takes ownership of this raw pointer and deletes it in its destructor, so the test
    // must not.
    kernel->installedDevice = new DisposeCounter(&log);
    TOptionBlock page;
    const TOptionBlock* pages[kMaxOptionPages] = {&page};
    TKernelInstaller().LoadOptionPages(pages);
    gKernelState.configMap = std::make_unique<TConfigMap>();
    // Confirms that a page was there before the scope ends; otherwise the null check afterwards
    // would prove nothing.
    ASSERT_NE(gOptionPages[0], nullptr);
  }
  EXPECT_EQ(log, 12);  // disposed, then deleted
  EXPECT_EQ(gOptionPages[0], nullptr);
  EXPECT_EQ(gKernelState.BlockCount(), 0);
  EXPECT_EQ(gKernelState.header, nullptr);
  EXPECT_EQ(gKernelState.configMap, nullptr);
}

TEST_F(KernelTablesTest, ASecondKernelTakesTheTables) {
  auto a = ReadKernelHeader({.blockCount = 2});
  auto b = ReadKernelHeader({.blockCount = 5});
  EXPECT_FALSE(a->OwnsTables());
  EXPECT_TRUE(b->OwnsTables());
  // The first kernel lost the tables when the second was read, so destroying it must leave them
  // alone. The count drops to 0 when the owner goes.
  a.reset();
  EXPECT_EQ(gKernelState.BlockCount(), 5);
  b.reset();
  EXPECT_EQ(gKernelState.BlockCount(), 0);
}

// A reset leaves no trace of the last run: the fault a failed call left is forgotten, as at
// the start, so what one device's run left is never reported against the next.
TEST_F(KernelTablesTest, ResetForgetsTheLastFault) {
  // No header has been read, so slot 5 does not exist and the call leaves a fault behind for the
  // reset to clear.
  EXPECT_EQ(TKernel::CallFunction(5, 10), 0u);
  ASSERT_EQ(TKernel::LastFault().text, "missing function");
  ResetKernelState();
  // Block -1, word 0 and an empty text together stand for no fault.
  EXPECT_EQ(TKernel::LastFault().block, -1);
  EXPECT_EQ(TKernel::LastFault().word, 0u);
  EXPECT_EQ(TKernel::LastFault().text, "");
}

// Nor does it keep the pin-driver images a script installed or chose: both are the supplied
// placeholders again, and image 0 is the one sent.
TEST_F(KernelTablesTest, ResetGivesBackTheSuppliedDriverImages) {
  // The bytes are copied before the image is replaced, because the check after the reset needs
  // them for comparison.
  const std::vector<uint8_t> placeholder(gBuiltinDriverImages[1],
                                         gBuiltinDriverImages[1] + zx::kPinDriverImageSize);
  const std::vector<uint8_t> own(zx::kPinDriverImageSize, 0x5A);
  ASSERT_EQ(SetBuiltinDriverImage(1, own.data(), own.size()), 1);
  ASSERT_EQ(SelectPinDriverImage(1), 1);
  // Selecting an image points gPinDriverImage at that entry. The reset therefore has two things to
  // undo: the contents of image 1 and the choice of it.
  ASSERT_EQ(gPinDriverImage, gBuiltinDriverImages[1]);
  ResetKernelState();
  EXPECT_TRUE(std::equal(placeholder.begin(), placeholder.end(), gBuiltinDriverImages[1]));
  EXPECT_EQ(gPinDriverImage, gBuiltinDriverImages[0]);
}

TEST_F(KernelTablesTest, InstalledBlocks) {
  auto kernel = ReadKernelHeader({.blockCount = 3});
  const uint16_t code[] = {KOP_NOP, KOP_RETURN, 1};
  EXPECT_EQ(TKernel::InstallWordCode(0, code, 3), 1);
  EXPECT_EQ(TKernel::BlockType(0), kBlockWordCode);
  // Word 0 holds the number of code words, 3, and the code follows from word 1, which makes four
  // words in all.
  EXPECT_EQ(TKernel::BlockLength(0), 4);
  EXPECT_EQ(TKernel::Block(0)[0], 3);
  EXPECT_EQ(TKernel::Block(0)[3], 1);
  const uint8_t bytes[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(TKernel::InstallStoredBlock(1, kBlockBuiltin, bytes, 5), 1);
  EXPECT_EQ(TKernel::BlockType(1), kBlockBuiltin);
  // A stored block reports its byte count plus one, here 5 + 1. Its data starts at the first byte
  // with no count in front, and the bytes read past the data are 0xFF.
  EXPECT_EQ(TKernel::BlockLength(1), 6);
  const uint8_t* stored = reinterpret_cast<const uint8_t*>(TKernel::Block(1));
  EXPECT_EQ(Bytes(stored, stored + 7), (Bytes{1, 2, 3, 4, 5, 0xFF, 0xFF}));
  // Slots outside the table, and word code stored as a table, are refused.
  EXPECT_EQ(TKernel::InstallWordCode(3, code, 3), 0);
  EXPECT_EQ(TKernel::InstallWordCode(-1, code, 3), 0);
  EXPECT_EQ(TKernel::InstallStoredBlock(2, kBlockWordCode, bytes, 5), 0);
  EXPECT_EQ(TKernel::Block(2), nullptr);
  for (const int16_t k : {int16_t{-1}, int16_t{3}}) {
    EXPECT_EQ(TKernel::InstallStoredBlock(k, kBlockBuiltin, bytes, 5), 0) << k;
    EXPECT_EQ(TKernel::ClearBlock(k), 0) << k;
  }
  // A cleared slot reads like one that was never filled: null, with length 0. It stays part of the
  // table and can be cleared without changing its neighbours.
  EXPECT_EQ(TKernel::ClearBlock(1), 1);
  EXPECT_EQ(TKernel::Block(1), nullptr);
  EXPECT_EQ(TKernel::BlockLength(1), 0);
  EXPECT_EQ(TKernel::BlockType(7), 0u);
  EXPECT_EQ(TKernel::BlockLength(-2), 0);
}

// ---- the installer ----

class InstallerTest : public KernelTest {
 public:
  // Each test gets its own installer. A test that goes on after a failure creates a fresh one, so
  // that the earlier failure does not show in the later checks.
  TKernelInstaller installer;
};

TEST_F(InstallerTest, LimitsAndSettings) {
  const TKernelLimits limits = installer.Limits();
  EXPECT_EQ(limits.settingCount, kSettings);
  EXPECT_EQ(limits.bufVarCount, kVars);
  EXPECT_EQ(limits.pinListCount, kLists);
  EXPECT_EQ(limits.pinVarCount, kPinVars);
  EXPECT_EQ(limits.blockCount, kBlocks);
  TFamSetting setting;
  // The last valid slot is accepted and the next one refused. The table keeps the address passed
  // in, not a copy, so a setting must live as long as the kernel uses it.
  installer.InstallSetting(kSettings - 1, &setting);
  EXPECT_EQ(TKernel::Setting(kSettings - 1), &setting);
  EXPECT_FALSE(installer.Failed());
  installer.InstallSetting(kSettings, &setting);
  EXPECT_TRUE(installer.Failed());
  EXPECT_TRUE(shell.Logged("setting slot 8 outside"));
  EXPECT_EQ(installer.ScriptFile(), nullptr);
}

TEST_F(InstallerTest, StoredRoutinesAndRefusedByteCode) {
  const uint8_t routine[6] = {0x00, 0xB0, 2, 0, 0xAA, 0xBB};
  EXPECT_EQ(installer.CompileWaveCode(4, routine, 6, kBlockRoutine), 1);
  EXPECT_EQ(TKernel::BlockType(4), kBlockRoutine);
  EXPECT_EQ(TKernel::BlockLength(4), 7);
  EXPECT_EQ(TKernel::UploadRoutine(4), 1);
  EXPECT_FALSE(installer.Failed());
  EXPECT_EQ(installer.CompileWaveCode(kBlocks, routine, 6, kBlockRoutine), 0);
  EXPECT_TRUE(installer.Failed());
  // Byte code that does not compile (setting 0xB0 does not exist) is reported and left out;
  // the installation goes on.
  TKernelInstaller fresh;
  // The same bytes with type 0 are compiled instead of stored. A refusal still returns 1 and
  // leaves Failed() false: it shows in RefusedRoutines() and in the slot, which stays null. A slot
  // outside the table, by contrast, returns 0 and fails the installation.
  EXPECT_EQ(fresh.CompileWaveCode(0, routine, 6, 0), 1);
  EXPECT_EQ(TKernel::Block(0), nullptr);
  EXPECT_EQ(fresh.RefusedRoutines(), 1);
  EXPECT_FALSE(fresh.Failed());
  EXPECT_EQ(shell.Boxes().size(), 1u);
}

TEST_F(InstallerTest, OptionAreaAndPages) {
  TOptionArea area;
  area.devcap = 0x1234;
  area.block.numbers[3] = -9;
  installer.SetOptionArea(area);
  EXPECT_EQ(kernel->Header().optionArea, area);
  TOptionBlock pages[kMaxOptionPages + 1];
  const TOptionBlock* all[kMaxOptionPages];
  for (int i = 0; i < kMaxOptionPages; ++i) {
    pages[i].numbers[0] = i;
    all[i] = &pages[i];
  }
  // This list is full and has no null entry at its end, so loading must also stop at
  // kMaxOptionPages.
  installer.LoadOptionPages(all);
  for (int i = 0; i < kMaxOptionPages; ++i) {
    ASSERT_NE(gOptionPages[i], nullptr);
    // The kernel holds copies, so the caller's pages may go away after the call.
    EXPECT_NE(gOptionPages[i], &pages[i]);
    EXPECT_EQ(gOptionPages[i]->numbers[0], i);
  }
  // A shorter list replaces the pages and stops at its first null entry.
  const TOptionBlock* two[kMaxOptionPages] = {&pages[5], &pages[6], nullptr, &pages[7]};
  // The null at index 2 ends the list, so pages[7] behind it is not loaded, and the pages of the
  // earlier, longer list are gone from there on.
  installer.LoadOptionPages(two);
  EXPECT_EQ(gOptionPages[1]->numbers[0], 6);
  EXPECT_EQ(gOptionPages[2], nullptr);
  EXPECT_EQ(gOptionPages[3], nullptr);
}

TEST_F(InstallerTest, FuseCodesAreCompiledAndTheirInstructionsFreed) {
  auto code = zx::test::EightByEightCode();
  // Compiling works on the caller's object: it marks the code as compiled and frees its
  // instructions, so the count afterwards is 0.
  EXPECT_EQ(installer.CompileFuseCode(code.get()), 1);
  EXPECT_TRUE(code->IsCompiled());
  EXPECT_EQ(code->InstructionCount(), 0);
  EXPECT_FALSE(installer.Failed());

  // An object of another type shows that the installer checks what it is given at run time. A null
  // pointer is refused with the same text.
  TVersion notACode(1);
  EXPECT_EQ(installer.CompileFuseCode(&notACode), 0);
  EXPECT_EQ(installer.CompileFuseCode(nullptr), 0);
  EXPECT_EQ(installer.Problem(), "a fuse-code key holds no fuse code");
  TKernelInstaller fresh;
  zx::test::FuseProgram endless;
  endless.Section('T').Run(1, 64);  // no end instruction
  auto refused = endless.Code(7, 7, 0, 8, 8, 64);
  EXPECT_EQ(fresh.CompileFuseCode(refused.get()), 0);
  EXPECT_TRUE(fresh.Failed());
  EXPECT_NE(fresh.Problem().find("fuse code refused"), std::string::npos);
}

TEST_F(InstallerTest, OnlyAPofTemplateIsTakenAsOne) {
  TPOFCoreCode pof;
  EXPECT_EQ(installer.AcceptPofTemplate(&pof), 1);
  EXPECT_FALSE(installer.Failed());
  TVersion notATemplate(1);
  EXPECT_EQ(installer.AcceptPofTemplate(&notATemplate), 0);
  EXPECT_EQ(installer.AcceptPofTemplate(nullptr), 0);
  EXPECT_TRUE(installer.Failed());
  EXPECT_EQ(installer.Problem(), "a POF-template key holds no POF template");
}

TEST_F(InstallerTest, FamilyCodeResolvesIntoTheKernel) {
  // VCC 5.00 V at slot 2, a constant 7 at slot 5.
  const TSettingRecord vcc = {0, 0, 2, 0, 1, 0, 0xF4, 0x01, 0, 0};
  // Byte 2 of a record is the slot and the value starts at byte 6, low byte first. Here that gives
  // slot 5 and value 7; in the VCC record 0xF4, 0x01 is 0x01F4 = 500, or 5.00 V in hundredths.
  const TSettingRecord seven = {2, 0, 5, 0, 0, 0, 7, 0, 0, 0};
  TOptionArea area;
  area.devcap = 9;
  TOptionBlock page;
  page.numbers[1] = 11;
  const TOptionBlock* pages[] = {&page, nullptr};
  TFamCode family({}, {vcc, seven}, 0, &area, pages);
  ASSERT_EQ(family.Resolve(installer, "M1"), 1);
  EXPECT_FALSE(installer.Failed());
  ASSERT_NE(TKernel::Setting(2), nullptr);
  EXPECT_EQ(TKernel::Setting(5)->effective, 7);
  EXPECT_EQ(kernel->Header().optionArea.devcap, 9u);
  EXPECT_EQ(gOptionPages[0]->numbers[1], 11);
  // Runs the resolved settings through the interpreter: slot 2 must reach the driver as a level
  // packet and slot 5 must arrive in v1.
  EXPECT_EQ(Run({KOP_SET_LEVEL, 2, KOP_LOAD_SETTING, 1, 1, 5}), 1u);
  EXPECT_EQ(drv.packets.at(0), (Bytes{0x10, 0x00, 100}));
  EXPECT_EQ(V(1).Value(), 7u);
}

// ---- the opcode table ----

TEST(KernelOpcodeTable, EveryOpcodeHasAShapeAndAName) {
  int valid = 0;
  // The loop runs past kKernelOpCount to show that KernelOpInfo and the two checks can be asked
  // about numbers outside the table.
  for (uint16_t op = 0; op < 256; ++op) {
    const TKernelOpInfo& info = KernelOpInfo(op);
    const bool hole = op == 72 || op == 73 || op == 89 || op == 91 || op == 99 || op == 100;
    if (op >= kKernelOpCount || hole) {
      EXPECT_FALSE(IsKernelOp(op)) << op;
      EXPECT_EQ(KernelFixedLength(op), 0u) << op;
      continue;
    }
    ++valid;
    ASSERT_NE(info.name, nullptr) << op;
    EXPECT_LE(info.operandCount, kMaxOperands);
    // These opcodes carry their size in their operands, so their fixed length is 0. Holes give 0
    // as well, so IsKernelOp is needed to tell the two apart.
    const bool variable = op == KOP_LOAD_BYTES || (op >= KOP_SET_OPTION && op <= KOP_GET_OPTION_QI);
    EXPECT_EQ(KernelFixedLength(op) == 0, variable) << info.name;
  }
  // 125 valid opcodes and the 6 holes make 131 numbers, 0 to 130. Adding an opcode or filling a
  // hole changes this count.
  EXPECT_EQ(valid, 125);
  // The pin list of opcode 32 is a two-word reference.
  EXPECT_EQ(KernelOpInfo(KOP_PIN_PULSE_EACH).operands[0], TOperandKind::kListRef);
  // One word for the opcode, two for the list reference and one for each of the other two
  // operands.
  EXPECT_EQ(KernelFixedLength(KOP_PIN_PULSE_EACH), 5u);
  EXPECT_EQ(KernelFixedLength(KOP_IF_IMM), 7u);
  EXPECT_EQ(KernelFixedLength(KOP_IF_VAR), 7u);
}

TEST(KernelOpcodeTable, VariableLengths) {
  // The data bytes are packed two to a word, low byte first. Three bytes take two words, so the
  // length is 3 + 2 = 5; with four words available the data would run past the end and the result
  // is 0.
  const uint16_t bytes[] = {KOP_LOAD_BYTES, 1, 3, 0x2211, 0x0033};
  EXPECT_EQ(KernelInstructionLength(bytes, 5), 5u);
  EXPECT_EQ(KernelInstructionLength(bytes, 4), 0u);
  const uint16_t option[] = {KOP_SET_OPTION, 0, 2, 4, 7};
  EXPECT_EQ(KernelInstructionLength(option, 5), 5u);
  // A 1 after the opcode means that a page number follows, which makes this six words, where the
  // option above, with a 0 there, takes five.
  const uint16_t page[] = {KOP_GET_OPTION_QI, 1, 3, 1, 2, 5};
  EXPECT_EQ(KernelInstructionLength(page, 6), 6u);
  EXPECT_EQ(KernelInstructionLength(page, 5), 0u);
  const uint16_t hole[] = {89};
  EXPECT_EQ(KernelInstructionLength(hole, 1), 0u);
}

TEST(KernelOpcodeTable, Disassembly) {
  // The numbers at the right are word positions counted from 1, as in an installed block, where
  // word 0 is the count. The listing uses the same numbering.
  const uint16_t code[] = {
      KOP_IF_IMM,
      3,
      0,
      kCmpLessEqual,
      0x10,
      0,
      7,  // 1
      KOP_LOAD_BYTES,
      2,
      3,
      0xBBAA,
      0x00CC,  // 8
      KOP_PIN_PULSE_EACH,
      4,
      0,
      1,
      2,  // 13
      KOP_SET_OPTION,
      1,
      3,
      2,
      4,
      0x100,  // 18
      KOP_JUMP,
      0xFFF0,  // 24
      KOP_SHIFT_OUT_IMM,
      0x20,
      0x24,
      0x5678,
      0x1234,
      32,
      1,  // 33
      KOP_NOTICE,
      5,
      2,  // 36
      KOP_PRINT_HEX,
      1,
      4,
      3,
      2,  // 41
      72,
  };
  // Each position is the last one plus the instruction's length: 1 + 7 = 8, 8 + 5 = 13. Jumps are
  // signed, so 0xFFF0 prints as -16, and long constants come low word first, so 0x5678, 0x1234
  // prints as 0x12345678. LOAD_BYTES prints three bytes and drops the unused high byte of 0x00CC.
  EXPECT_EQ(DisassembleKernelCode(code, std::size(code)),
            "0001: IF_IMM v3, <=, 0x00000010, +7\n"
            "0008: LOAD_BYTES v2, 3: AA BB CC\n"
            "0013: PIN_PULSE_EACH l4, s1, 2\n"
            "0018: SET_OPTION page 3, 2, 4, 256\n"
            "0024: JUMP -16\n"
            "0026: SHIFT_OUT_IMM pin 0x20, pin 0x24, 0x12345678, 32, 1\n"
            "0033: NOTICE text 5, level 2\n"
            "0036: PRINT_HEX v1, 4, text 3, level 2\n"
            "0041: (not an opcode: 72)\n");
  size_t length = 0;
  // IF_IMM needs seven words and gets three. The name is still printed, and the length of 0 tells
  // the caller that it cannot step on from here.
  EXPECT_EQ(DisassembleKernelInstruction(code, 3, &length),
            "IF_IMM (operands past the end of the block)");
  EXPECT_EQ(length, 0u);
}

}  // namespace
