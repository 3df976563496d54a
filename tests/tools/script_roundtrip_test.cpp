// What the assembler writes: routine bytes by the shared source-opcode table, and the records
// of a group script file and of the device database read back with the system's readers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "buffers/fuse_code.h"
#include "buffers/pof_core.h"
#include "devicedb/dev_record.h"
#include "devicedb/fam_code.h"
#include "devicedb/script_records.h"
#include "engine/kernel/kernel.h"
#include "engine/kernel/wave_opcodes.h"
#include "tests/tools/tools_fixture.h"

namespace {

using zx::test::Assemble;
using zx::test::GetObject;
using zx::test::kPrelude;
using zx::test::OpenBytes;
using Bytes = std::vector<uint8_t>;

// Checks what the assembler writes, first as routine bytes and then as records in finished files.
// Short statement lists are wrapped in one routine behind the shared prelude, and its code is
// compared byte by byte or walked with the instruction table. For the records, a source is
// assembled, built into a script file or device database in memory, reopened through the system's
// readers and compared field by field. The order is fixed: a group must assemble before it can be
// built, and be built before it can be opened. A failed assembly in the routine helper is recorded
// as a test failure and gives the bytes of the first routine, or none.
Bytes RoutineBytes(const std::string& statements) {
  const auto a = Assemble(std::string(kPrelude) + "routine R {\n" + statements + "}\n");
  EXPECT_TRUE(a->ok) << a->diagnostics.Text();
  return a->group.routines.empty() ? Bytes{} : a->group.routines.front().code;
}

// One routine body and the complete code expected for it, with nothing added for the end of the
// routine.
struct RoutineCase {
  const char* statements;
  // The opcode comes first, then the operands in source order, wider numbers with the low byte
  // first: DELAY 100000 is 0x000186A0, stored as A0 86 01 00 after opcode 50. A byte list is
  // preceded by its count, in one byte for LOAD_BYTES and in two for COMMANDS.
  Bytes bytes;
};

// Prelude indices: a 0, b 1; _VAR_VCC 0, _VAR_T 1; _FUN_X 0, _FUN_Y 1; ADDR 4; P0 0, P1 1;
// K = 7.
const RoutineCase kRoutineCases[] = {
    {"PIN P1, HIGH\n", {17, 1, 1}},
    {"PIN P1, Z\n", {17, 1, 2}},
    {"LEVEL _VAR_VCC\n", {0, 0}},
    {"ELEM_ON ADDR, 1, _VAR_T\n", {7, 4, 1, 1}},
    {"SET_DAC VHH2, 0x8C\n", {1, 3, 0x8C}},
    {"PIN_OFF P0, _VAR_VCC, KEEP\n", {4, 0, 0, 3}},
    {"PIN_STATES_IMM ADDR, 0x12345678\n", {23, 4, 0x78, 0x56, 0x34, 0x12}},
    {"REPEAT18 P0, 0x1234, K\n", {37, 0, 0x34, 0x12, 7}},
    {"COMMANDS 1, 2, \"AB\"\n", {58, 4, 0, 1, 2, 'A', 'B'}},
    {"LOAD_BYTES a, 1, 2, 3\n", {64, 0, 3, 1, 2, 3}},
    {"WAIT_PINS ADDR, !=, 5, 10, b\n", {90, 4, 1, 5, 0, 0, 0, 10, 0, 1}},
    {"RETURN -1\n", {107, 0xFF}},
    {"DELAY 100000\n", {50, 0xA0, 0x86, 0x01, 0x00}},
    {"ARITH_IMM 1, a, -2\n", {77, 1, 0, 0xFE, 0xFF, 0xFF, 0xFF}},
    {"CALL _FUN_Y\n", {61, 1}},
    {"NOTICE 4, 2\n", {144, 4, 2}},
    {"LOAD_BUILTIN_IMAGE 1\n", {146, 1, 0}},
    {"SET_CONFIG 0, 0x0203, a\n", {160, 0, 3, 2, 0}},
    // Conditions pick the form with a variable or with a number.
    {"IF a == b\nENDIF\n", {93, 0, 0, 1, 96}},
    {"IF a < K\nELSE\nENDIF\n", {94, 0, 2, 7, 0, 0, 0, 95, 96}},
    {"IF_IMM a, %, 3\nENDIF\n", {94, 0, 8, 3, 0, 0, 0, 96}},
    {"WHILE a != 0\nBREAK\nENDWHILE\n", {98, 0, 1, 0, 0, 0, 0, 103, 99}},
    {"REPEAT\nCONTINUE\nUNTIL a >= b\n", {100, 104, 101, 0, 5, 1}},
    {"FOR_EACH ADDR, a\n  DATA_EACH ADDR, LOW\nNEXT\n", {122, 4, 0, 20, 4, 0, 123}},
    {"IF a & 0x80\nENDIF\nIF a | b\nENDIF\n", {94, 0, 6, 0x80, 0, 0, 0, 96, 93, 0, 7, 1, 96}},
};

// A mismatch does not stop the loop, so one run shows all the statements whose bytes differ.
TEST(Routines, StatementsBecomeSourceByteCode) {
  for (const RoutineCase& c : kRoutineCases)
    EXPECT_EQ(RoutineBytes(c.statements), c.bytes) << c.statements;
}

// Every instruction of the table assembles, with operands of its kinds, into its opcode and an
// instruction of exactly the length the compiler will read.
TEST(Routines, EveryMnemonicOfTheTableAssembles) {
  // Gives a valid operand for a kind, using names the prelude declares. A new operand kind whose
  // values are names, or whose range excludes 3, needs a case of its own here.
  const auto operandText = [](TWaveOperand kind) -> std::string {
    switch (kind) {
      case TWaveOperand::kPinVar:
        return "P1";
      case TWaveOperand::kPinList:
        return "ADDR";
      case TWaveOperand::kSetting:
        return "_VAR_T";
      case TWaveOperand::kChannel:
        return "VHH1B";
      case TWaveOperand::kPinState:
        return "OFF";
      case TWaveOperand::kBufVar:
        return "b";
      case TWaveOperand::kCompare:
        return "<=";
      case TWaveOperand::kBlock:
        return "_FUN_Y";
      case TWaveOperand::kBytes8:
      case TWaveOperand::kBytes16:
        // Numbers and a string are mixed on purpose: both must flow into one list, here of five
        // bytes.
        return "9, 8, \"xyz\"";
      // The assembler accepts image numbers 0 and 1, so the general 3 would be refused.
      case TWaveOperand::kImage:
        return "1";
      default:
        return "3";
    }
  };
  // Walks the opcode numbers themselves, so an instruction added to the table is tested without a
  // change here, provided its operands and construct are handled.
  for (int op = 0; op < kWaveOpCount; ++op) {
    const TWaveOpInfo* info = WaveOpInfo(op);
    // Builds the line from the table entry, for example a name followed by " P1, OFF": a space
    // goes before the first operand and a comma before the later ones.
    std::string line = info->name;
    for (int i = 0; i < info->operandCount; ++i)
      line += (i ? ", " : " ") + operandText(info->operands[i]);
    // Constructs need their partners around them.
    std::string text;
    // An ELSE, ENDIF or loop end on its own is refused, and so is an opening line that is never
    // closed. The partner lines complete the construct without changing the line under test.
    switch (info->construct) {
      case TWaveConstruct::kIf:
        text = line + "\nENDIF\n";
        break;
      case TWaveConstruct::kElse:
        text = "IF a == b\n" + line + "\nENDIF\n";
        break;
      case TWaveConstruct::kEndIf:
        text = "IF a == b\n" + line + "\n";
        break;
      case TWaveConstruct::kWhile:
        text = line + "\nENDWHILE\n";
        break;
      case TWaveConstruct::kEndWhile:
        text = "WHILE a == b\n" + line + "\n";
        break;
      case TWaveConstruct::kRepeat:
        text = line + "\nUNTIL a == b\n";
        break;
      case TWaveConstruct::kUntil:
        text = "REPEAT\n" + line + "\n";
        break;
      // Both need an enclosing loop; an IF around them would not be enough.
      case TWaveConstruct::kBreak:
      case TWaveConstruct::kContinue:
        text = "REPEAT\n" + line + "\nUNTIL a == b\n";
        break;
      case TWaveConstruct::kForEach:
        text = line + "\nNEXT\n";
        break;
      case TWaveConstruct::kNext:
        text = "FOR_EACH ADDR, a\n" + line + "\n";
        break;
      case TWaveConstruct::kNone:
        text = line + "\n";
        break;
    }
    const Bytes code = RoutineBytes(text);
    // Find the instruction of `op` by walking the code with the table's lengths.
    bool found = false;
    // Stepping by whole instructions keeps operand bytes out of the comparison. The operand 3, for
    // instance, would otherwise pass for opcode 3.
    for (size_t at = 0; at < code.size();) {
      const size_t n = WaveInstructionLength(code.data() + at, code.size() - at);
      // A length of zero would leave the position unchanged and the loop would never end.
      ASSERT_GT(n, 0u) << line;
      if (code[at] == op) found = true;
      at += n;
    }
    // Also fails when the assembler picked another opcode for the mnemonic, or when assembly
    // failed and there is no code to walk.
    EXPECT_TRUE(found) << line;
  }
}

// Covers data written into a routine directly, for a plain type and for the type that carries an
// address.
TEST(Routines, DataRoutinesAreStoredAsWritten) {
  const auto a = Assemble(std::string(kPrelude) +
                          "routine T type 2 {\n  byte 1, -1\n  word 0x1234\n  dword 7\n"
                          "  string \"ok\"\n  fill 2, 0xAA\n}\n"
                          "routine Box = 0x40 type 6 address 0xB000 {\n  byte 0x75, 0x90\n}\n");
  ASSERT_TRUE(a->ok) << a->diagnostics.Text();
  ASSERT_EQ(a->group.routines.size(), 2u);
  // Items follow one another without padding: -1 is the byte FF, the word 0x1234 is 34 12, and the
  // string has neither a length nor a terminating zero.
  EXPECT_EQ(a->group.routines[0].code,
            (Bytes{1, 0xFF, 0x34, 0x12, 7, 0, 0, 0, 'o', 'k', 0xAA, 0xAA}));
  // An addressed routine starts with its address, 0xB000 as 00 B0, and then its data length, 2 as
  // 02 00, before the two data bytes.
  EXPECT_EQ(a->group.routines[1].code, (Bytes{0x00, 0xB0, 2, 0, 0x75, 0x90}));
  EXPECT_EQ(a->group.routines[1].id, 0x40);
  // A routine without a number of its own gets 1 here, even though the other routine asks for
  // 0x40.
  EXPECT_EQ(a->group.routines[0].id, 1);
}

// A group with every kind of object, written and read back.
const char kGroup[] =
    "group 1001\n"
    "buffer _BUF_Address, _BUF_Mode = 5\n"
    "setting _VAR_VCC \"VCC\", _VAR_VPP = 3 \"Vpp\"\n"
    "setting _VAR_TPW, _VAR_N\n"
    "function _FUN_POWERON, _FUN_TABLE = 4\n"
    "builtin _CFUN_CRC = 2\n"
    "pinlist ALL = 0, GND, SUP, ADDR = 6\n"
    "pinvar VPP = 9\n"
    "kernel {\n"
    "  buffers 12\n"
    "  options {\n"
    "    devcap 0x10\n"
    "  }\n"
    "}\n"
    "family F = 0x1a {\n"
    "  config 10001\n"
    "  setting _VAR_VCC = 5V channel VCC trim -1 shown\n"
    "  setting _VAR_VPP = 12.5V channel VHH2\n"
    "  setting _VAR_TPW = 2.5ms shown\n"
    "  setting _VAR_N = -3\n"
    "  bind _FUN_TABLE = Table\n"
    "  function _FUN_POWERON {\n"
    "    PIN_ON VPP, _VAR_VPP\n"
    "    GROUND 1\n"
    "    PIN_LIST ADDR, LOW\n"
    "  }\n"
    "  options {\n"
    "    devcap 0x43D1\n"
    "    checkmask 0x5F\n"
    "    flags 0x1D\n"
    "    number 2 = 0x8000\n"
    "    radio 1 = 3\n"
    "  }\n"
    "  page {\n"
    "    radiomask 1\n"
    "  }\n"
    "}\n"
    "routine Table = 0x8001 type 9 {\n"
    "  word 1, 2\n"
    "}\n"
    "pins P28 {\n"
    "  count 28\n"
    "  pin 1 VPP, 14 GND, 28 VCC\n"
    "  list GND = GND\n"
    "  list SUP = VCC\n"
    "  list ADDR = 10, 9 8\n"
    "  var VPP = VPP\n"
    "  adapter 1\n"
    "}\n"
    "device \"X27C64\" = 3 {\n"
    "  record qxmemory\n"
    "  family F\n"
    "  pins P28\n"
    "  blank 0xF0\n"
    "  size 0x2000\n"
    "  width 12\n"
    "  sectors 0x1000, 0\n"
    "  ncmap 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24\n"
    "  list \"Acme\" maker 0x89 code 0x1234 category PROM level 2 further 5, 6\n"
    "  list \"Other\" \"Z64\" idtable 17 adapter 3 note 4 tenth -2\n"
    "}\n";

// Assembles and builds the group above anew for each test. The reader is declared after the bytes
// it was opened on, so it is destroyed before them.
class GroupScriptFile : public zx::test::ToolsTest {
 protected:
  // A fatal failure here keeps the test body from running, so the tests can use the group and the
  // reader without checking them again.
  void SetUp() override {
    a = Assemble(kGroup);
    ASSERT_TRUE(a->ok) << a->diagnostics.Text();
    ASSERT_TRUE(zx::tools::BuildGroupScript(a->group, bytes, a->diagnostics));
    file = OpenBytes(bytes);
  }

  std::unique_ptr<zx::test::Assembled> a;
  Bytes bytes;
  std::unique_ptr<TResourceFile> file;
};

TEST_F(GroupScriptFile, NamedRecordsDescribeTheKernel) {
  EXPECT_EQ(a->group.stem, "GAA____");
  const auto version = GetObject<TVersion>(*file, "Version");
  ASSERT_TRUE(version);
  EXPECT_EQ(version->version, 1420);

  const auto kernel = GetObject<TKernel>(*file, "Kernel");
  ASSERT_TRUE(kernel);
  const TKernelHeader& h = kernel->Header();
  // The counts are the highest index plus one, gaps included. Numbering goes on from an explicit
  // index: _VAR_VPP is 3, so _VAR_TPW becomes 4 and _VAR_N becomes 5.
  EXPECT_EQ(h.settingCount, 6);  // _VAR_N is slot 5
  EXPECT_EQ(h.bufVarCount, 12);  // asked for more than the 6 the names need
  EXPECT_EQ(h.pinListCount, 7);  // ADDR is 6
  EXPECT_EQ(h.pinVarCount, 10);  // VPP is 9
  EXPECT_EQ(h.blockCount, 5);    // _FUN_TABLE is 4
  EXPECT_EQ(h.builtinCount, 3);  // _CFUN_CRC is 2
  // The kernel block's own value; the family gives a different one, which must not end up here.
  EXPECT_EQ(h.optionArea.devcap, 0x10u);

  const auto names = GetObject<TVarName>(*file, "VarName");
  ASSERT_TRUE(names);
  ASSERT_EQ(names->Count(), 6);
  EXPECT_STREQ(names->Name(0), "VCC");
  EXPECT_STREQ(names->Name(1), "");  // no setting at slot 1
  EXPECT_STREQ(names->Name(3), "Vpp");
  // A setting declared without a label shows its name with the _VAR_ prefix removed.
  EXPECT_STREQ(names->Name(4), "TPW");
  EXPECT_STREQ(names->Name(5), "N");

  const auto defined = GetObject<TDNCol>(*file, "DefineName");
  ASSERT_TRUE(defined);
  uint16_t value = 0;
  // Mixes given and automatic indices across buffers, settings, functions and built-ins, which are
  // numbered separately: 5 is both a buffer and a setting.
  const std::pair<const char*, uint16_t> kNames[] = {{"_BUF_Address", 0}, {"_BUF_Mode", 5},
                                                     {"_VAR_VPP", 3},     {"_VAR_N", 5},
                                                     {"_FUN_TABLE", 4},   {"_CFUN_CRC", 2}};
  for (const auto& [name, index] : kNames) {
    EXPECT_TRUE(defined->Lookup(name, &value)) << name;
    EXPECT_EQ(value, index) << name;
  }
  EXPECT_FALSE(defined->Lookup("ADDR", &value));  // pin lists are not defined names
  // Two buffers, four settings, two functions and one built-in make nine.
  EXPECT_EQ(defined->count, 9);
}

TEST_F(GroupScriptFile, FamilyRoutinesPinsAndDeviceReadBack) {
  // The key is a letter and the number in lower-case hexadecimal, so family 0x1a is found as M1a.
  const auto family = GetObject<TFamCode>(*file, "M1a");
  ASSERT_TRUE(family);
  EXPECT_EQ(family->configSetId, 10001);
  ASSERT_EQ(family->bindings.size(), 2u);
  // Bindings keep the order of the source, not of the slots: the table for slot 4 is written
  // before the power-on function for slot 0.
  EXPECT_EQ(family->bindings[0].blockSlot, 4);
  EXPECT_EQ(family->bindings[0].waveId, 0x8001);
  EXPECT_EQ(family->bindings[1].blockSlot, 0);
  ASSERT_EQ(family->settings.size(), 4u);
  std::string problem;
  // The settings are loaded before their effective values are compared below.
  for (auto& s : family->settings)
    ASSERT_TRUE(s->Load(&problem)) << problem;
  EXPECT_EQ(family->settings[0]->kind, kSettingVoltage);
  // Voltages are held in hundredths of a volt, so 5V is 500.
  EXPECT_EQ(family->settings[0]->value, 500);
  EXPECT_EQ(family->settings[0]->trim, -1);
  EXPECT_EQ(family->settings[0]->effective, 99);
  EXPECT_TRUE(family->settings[0]->Shown());
  // The slot is the index the setting was declared with, not its position in the family.
  EXPECT_EQ(family->settings[1]->slot, 3);
  EXPECT_EQ(family->settings[1]->channel, kDacVhh2);
  EXPECT_EQ(family->settings[1]->effective, 145);
  EXPECT_FALSE(family->settings[1]->Shown());
  EXPECT_EQ(family->settings[2]->unit, kUnitTenthMillisecond);
  EXPECT_EQ(family->settings[2]->value, 25);
  // The 2.5ms are kept as 25 tenths of a millisecond, and the effective value is the same time in
  // microseconds, 2500.
  EXPECT_EQ(family->settings[2]->effective, 2500);
  EXPECT_EQ(family->settings[3]->kind, kSettingConstant);
  EXPECT_EQ(family->settings[3]->effective, -3);
  ASSERT_TRUE(family->optionArea);
  EXPECT_EQ(family->optionArea->devcap, 0x43D1u);
  EXPECT_EQ(family->optionArea->block.checkMask, 0x5Fu);
  EXPECT_EQ(family->optionArea->block.optionFlags, 0x1Du);
  EXPECT_EQ(family->optionArea->block.numbers[2], 0x8000);
  EXPECT_EQ(family->optionArea->block.radioValues[1], 3);
  ASSERT_EQ(family->PageCount(), 1);
  EXPECT_EQ(family->pages[0]->radioMask, 1u);

  // A function written inside a family becomes a routine named after both. Its number is assigned,
  // so the test looks it up and follows it through the binding to the stored record.
  const auto* powerOnRoutine = a->group.FindRoutine("F._FUN_POWERON");
  ASSERT_NE(powerOnRoutine, nullptr) << "no routine F._FUN_POWERON";
  const uint16_t powerOnId = powerOnRoutine->id;
  EXPECT_EQ(family->bindings[1].waveId, powerOnId);
  const auto powerOn = GetObject<TWaveCode>(*file, MakeScriptKey(kKeyWave, powerOnId));
  ASSERT_TRUE(powerOn);
  EXPECT_EQ(powerOn->blockType, 0);
  // PIN_ON with variable 9 and setting 3 gives 3 9 3, GROUND 1 gives 51 1, and PIN_LIST with list
  // 6 and LOW gives 18 6 0.
  EXPECT_EQ(powerOn->code, (Bytes{3, 9, 3, 51, 1, 18, 6, 0}));
  // The key holds the routine number sign-extended to 32 bits: 0x8001 has its top bit set and so
  // turns into ffff8001.
  const auto table = GetObject<TWaveCode>(*file, "Wffff8001");
  ASSERT_TRUE(table);
  EXPECT_EQ(table->blockType, 9);
  EXPECT_EQ(table->code, (Bytes{1, 0, 2, 0}));

  const auto pins = GetObject<TPinCode>(*file, "P1");
  ASSERT_TRUE(pins);
  TPinDesc expected;
  expected.pinCount = 28;
  expected.adapter = 1;
  // Pins count from 1 in the source and from 0 in the record, so pin 14 becomes 13. The order
  // within a list is kept, and ALL, which the pin set does not fill, has no entry.
  expected.groups = {{1, {13}}, {2, {27}}, {6, {9, 8, 7}}};
  expected.assigns = {{9, 0, 0}};
  EXPECT_EQ(pins->desc, expected);

  const auto device = GetObject<TQXMemDev>(*file, "D3");
  ASSERT_TRUE(device);
  EXPECT_EQ(device->familyId, 0x1a);
  EXPECT_EQ(device->pinId, 1);
  // The map written inside the device becomes a record of its own, which the device refers to by
  // number.
  EXPECT_EQ(device->ncMapId, 1);
  EXPECT_EQ(device->blank, 0xF0);
  EXPECT_EQ(device->sizeWords, 0x2000u);
  EXPECT_EQ(device->widthBits, 12);
  EXPECT_EQ(device->bufferBytes, 0x4000u);  // two bytes a cell
  EXPECT_EQ(device->normalItem, 0x1000u);
  EXPECT_EQ(device->configItem, 0x2000u);  // 0: the size
  const auto nc = GetObject<TNCPinMap>(*file, "N1");
  ASSERT_TRUE(nc);
  // Unlike the pin lists, the map's values are stored as written, without subtracting 1.
  EXPECT_EQ(nc->map[23], 24);
}

TEST_F(GroupScriptFile, DatabaseListsTheDevicesUnderTheirVendors) {
  // The second group shares the vendor Acme with the first, so the database has to merge their
  // devices into one vendor.
  const auto b = Assemble(
      "group 1000\nfamily G {\n}\npins Q {\n  count 8\n}\n"
      "device \"M1\" {\n  family G\n  pins Q\n  size 8\n  list \"acme2\"\n  list \"Acme\" "
      "\"AM1\"\n}\n");
  ASSERT_TRUE(b->ok) << b->diagnostics.Text();
  Bytes db;
  ASSERT_TRUE(zx::tools::BuildDeviceDatabase({&a->group, &b->group}, db, a->diagnostics))
      << a->diagnostics.Text();
  const auto database = OpenBytes(db);
  // Set before the vendors load their device lists below, and cleared at the end because the
  // database is local to this test.
  SetDeviceDatabase(database.get());
  TVendorCollection* vendors = database->Get<TVendorCollection>("AllDevice");
  ASSERT_TRUE(vendors);
  ASSERT_EQ(vendors->count, 3);
  // The order ignores case. By plain character codes "Other" would come before "acme2".
  EXPECT_STREQ(vendors->Item(0)->Name(), "Acme");
  EXPECT_STREQ(vendors->Item(1)->Name(), "acme2");
  EXPECT_STREQ(vendors->Item(2)->Name(), "Other");

  TVendor* acme = vendors->Item(0);
  // The device list has to be loaded before it is read.
  ASSERT_TRUE(acme->RefreshDevices());
  ASSERT_EQ(acme->List().count, 2);  // AM1, X27C64 in name order
  const TDevice* am1 = acme->List().Item(0);
  EXPECT_STREQ(am1->Name(), "AM1");
  // Group code and device number together lead from a database entry to its device record; numbers
  // alone repeat between groups.
  EXPECT_EQ(am1->groupCode, 1000);
  EXPECT_EQ(am1->deviceId, 1);
  const TDevice* x = acme->List().Item(1);
  // The list line gives no name of its own, so the device's name is used. "Z64" below shows the
  // other case.
  EXPECT_STREQ(x->Name(), "X27C64");
  EXPECT_EQ(x->groupCode, 1001);
  EXPECT_EQ(x->deviceId, 3);
  EXPECT_EQ(x->makerCode, 0x89);
  EXPECT_EQ(x->deviceCode, 0x1234);
  EXPECT_EQ(x->category, 1);
  EXPECT_EQ(x->levelMask, 2);
  EXPECT_EQ(x->further1, 5u);
  EXPECT_EQ(x->further2, 6u);

  TVendor* other = vendors->Item(2);
  ASSERT_TRUE(other->RefreshDevices());
  const TDevice* z = other->List().Item(0);
  EXPECT_STREQ(z->Name(), "Z64");
  EXPECT_EQ(z->idTableIndex, 17);
  EXPECT_EQ(z->adapterIndex, 3);
  EXPECT_EQ(z->noteIndex, 4);
  EXPECT_EQ(z->tenthWord, -2);
  EXPECT_EQ(z->levelMask, 1);  // the default
  FreeReadVendors();
  SetDeviceDatabase(nullptr);
}

TEST_F(GroupScriptFile, DatabaseRefusesNamesItCannotTellApart) {
  const auto b = Assemble(
      "group 1000\nfamily G {\n}\npins Q {\n  count 8\n}\n"
      "device \"M1\" {\n  family G\n  pins Q\n  size 8\n  list \"ACME\" \"am1\"\n"
      "  list \"acme\" \"X\"\n}\n"
      "device \"M2\" {\n  family G\n  pins Q\n  size 8\n  list \"ACME\" \"AM1\"\n}\n",
      "b.zxs");
  // The assembler accepts this source; the name clashes come to light when the database is built.
  ASSERT_TRUE(b->ok) << b->diagnostics.Text();
  // A separate list keeps the count below to what the database build reports.
  zx::tools::Diagnostics d;
  Bytes db;
  EXPECT_FALSE(zx::tools::BuildDeviceDatabase({&b->group}, db, d));
  ASSERT_EQ(d.Count(), 2u) << d.Text();
  EXPECT_EQ(d.Messages()[0],
            "b.zxs:12: vendor \"acme\" is written \"ACME\" at b.zxs:11; the database does not tell "
            "them apart");
  EXPECT_EQ(d.Messages()[1], "b.zxs:18: \"ACME\" already lists \"AM1\" (at b.zxs:11)");
}

// Logic devices: the fuse code (the generator language's 64-fuse example) with its header
// worked out, the POF template with its data length and addressing, the records naming them,
// and a family function bound to a built-in routine.
TEST_F(GroupScriptFile, LogicRecordsNameTheirFuseCodesAndTemplates) {
  const auto b = Assemble(
      "group 1027\nbuffer a\nfunction _FUN_X\nbuiltin _CFUN_A, _CFUN_B\n"
      "family G {\n  bind _FUN_X = builtin _CFUN_B\n}\npins Q {\n  count 8\n}\n"
      "fusecode C = 7 {\n  section T, start 1, count 64\n  section P, start 0, up 8, count 64\n"
      "  section I\n  group, start 0, up 1, count 8, times 8\n  section O, start 0, count 64\n"
      "  section R, start 8, count 8\n}\n"
      "pof A {\n  name \"P\"\n  linear 0, 20, 1\n  linear 100, 6\n  end\n}\n"
      "device \"L\" {\n  record logic\n  family G\n  pins Q\n  fuses 64\n  fusecode C, C\n"
      "  ufield 64, C\n  list \"V\"\n}\n"
      "device \"F\" {\n  record poffuse\n  family G\n  pins Q\n  template A\n  fusecode C\n"
      "  list \"V\"\n}\n",
      "b.zxs");
  ASSERT_TRUE(b->ok) << b->diagnostics.Text();
  Bytes script;
  ASSERT_TRUE(zx::tools::BuildGroupScript(b->group, script, b->diagnostics));
  const auto f = OpenBytes(script);

  const auto code = GetObject<TFuseCode>(*f, "F7");
  ASSERT_TRUE(code);
  EXPECT_EQ(code->InstructionCount(), 25);  // the example's 24, its I section as a group
  EXPECT_EQ(code->largestRow, 7);
  EXPECT_EQ(code->largestColumn, 7);
  EXPECT_EQ(code->largestBit, 0);
  // The last section describes 8 rows of 8 fuses, which gives the row width, the row count and the
  // total of 64.
  EXPECT_EQ(code->widestRow, 8);
  EXPECT_EQ(code->rowCount, 8);
  EXPECT_EQ(code->fuseTotal, 64u);
  // Guards the range of six bytes taken from the start of the program in the next check.
  ASSERT_GE(code->Instructions().size(), 6u) << "the generator program is cut short";
  EXPECT_EQ(std::vector<uint8_t>(code->Instructions().begin(), code->Instructions().begin() + 6),
            (std::vector<uint8_t>{'@', 0, 0, 'T', 0, 0}));

  const auto pof = GetObject<TPOFCoreCode>(*f, "A1");
  ASSERT_TRUE(pof);
  EXPECT_EQ(pof->dataLength, 3u + 6u);  // 20 packed fuses in 3 bytes, then 6 bytes
  EXPECT_EQ(pof->addressing, kPofAddressLinear);
  // The name, the two data packets and the end each take one unit, so unit 1 is the first data
  // packet.
  ASSERT_EQ(pof->UnitCount(), 4);
  EXPECT_EQ(pof->units->Item(1)->Tag(), kPofTagLinear32);
  // Twelve bytes come before the data; the 20 fuses, packed eight to a byte, round up to 3.
  EXPECT_EQ(pof->units->Item(1)->Length(), 12u + 3u);
  EXPECT_EQ(pof->units->Item(1)->StoredByte(10), 1);

  const auto logic = GetObject<TLogDev>(*f, "D1");
  ASSERT_TRUE(logic);
  EXPECT_EQ(logic->fuseCount, 64u);
  EXPECT_EQ(logic->fuseCodeCount, 2);
  // The same fuse code is named twice and fills two places, both with number 7.
  EXPECT_EQ(logic->fuseIds[1], 7);
  // The source gives no such field for this device, so the count stays zero.
  EXPECT_EQ(logic->eFieldCount, 0u);
  EXPECT_EQ(logic->uFieldCount, 64u);
  EXPECT_EQ(logic->uFieldId, 7);
  const auto pofFuse = GetObject<TPofFuseDev>(*f, "D2");
  ASSERT_TRUE(pofFuse);
  EXPECT_EQ(pofFuse->pofId, 1);
  EXPECT_EQ(pofFuse->fuseId, 7);

  // The function runs built-in routine 1: a stored block of type 3 holding its index.
  const auto family = GetObject<TFamCode>(*f, "M1");
  ASSERT_TRUE(family);
  // Binding a built-in creates a routine under this name, which is how the test finds it.
  const zx::tools::Routine* builtin = b->group.FindRoutine("builtin _CFUN_B");
  ASSERT_NE(builtin, nullptr);
  EXPECT_EQ(builtin->blockType, 3);
  // The index of _CFUN_B is 1, stored as two bytes with the low one first.
  EXPECT_EQ(builtin->code, (std::vector<uint8_t>{1, 0}));
}

}  // namespace
