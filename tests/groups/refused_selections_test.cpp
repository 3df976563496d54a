// Selections a group refuses after its error box: a script or device record the group cannot
// serve. Every refusal leaves the device that was selected before, its group built again and
// working, as a failed device change always does.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/groups/dev_group_factory.h"
#include "engine/groups/mem_group.h"
#include "sim/sim_eprom.h"
#include "tests/groups/sample_variants.h"

namespace zx::test {
namespace {

struct Refusal {
  const char* name;  // the refused group's
  int code;          // the sample whose source is edited
  std::vector<std::pair<std::string, std::string>> edits;
  const char* device;
  const char* box;
};
void PrintTo(const Refusal& r, std::ostream* os) {
  *os << r.name;
}

const Refusal kRefusals[] = {
    // A PSD script whose address routine lies outside its built-in table.
    {"Psd1016",
     1013,
     {{"group 1013", "group 1016"},
      {"function _FUN_PROGRAM, _FUN_ERASE",
       "function _FUN_PostOption\nbuffer _CFUN_GetAddrZPLD = 30\n"
       "function _FUN_PROGRAM, _FUN_ERASE"}},
     "89C51",
     "The built-in routine _CFUN_GetAddrZPLD (30) lies outside the table of 0 !"},
    // A serial PROM whose record is a plain memory record, without an address table.
    {"SerialProm1017",
     1017,
     {{"  record  xilinx", "  record  memory"}, {"  xaddress SPROM17_CELLS\n", ""}},
     "17S32",
     "The device record of 17S32 holds no address table !"},
    // A translated POF device whose template has no fuse rows to lay out.
    {"TranslatedPof1028",
     1026,
     {{"group 1026", "group 1028"},
      {"setting  _VAR_TSTB \"Read strobe\", _VAR_TVS \"Edit setup\"",
       "setting  _VAR_TSTB \"Read strobe\", _VAR_TVS \"Edit setup\", _VAR_POFTrsIndex"},
      {"  setting _VAR_TVS  = 1.0ms\n",
       "  setting _VAR_TVS  = 1.0ms\n  setting _VAR_POFTrsIndex = 0\n"}},
     "EPX64",
     "The fuse map of EPX64 cannot be laid out !"},
    // A translated POF device whose record holds no POF template.
    {"TranslatedPofWithoutTemplate",
     1026,
     {{"group 1026", "group 1028"},
      {"setting  _VAR_TSTB \"Read strobe\", _VAR_TVS \"Edit setup\"",
       "setting  _VAR_TSTB \"Read strobe\", _VAR_TVS \"Edit setup\", _VAR_POFTrsIndex"},
      {"  setting _VAR_TVS  = 1.0ms\n",
       "  setting _VAR_TVS  = 1.0ms\n  setting _VAR_POFTrsIndex = 0\n"},
      {"  record   pof\n", "  record   memory\n  size     64\n"},
      {"  template EPX64\n", ""}},
     "EPX64",
     "The device record of EPX64 has no POF template !"},
    // Logic scripts without the buffer a fuse-map walk puts a record's present bits into.
    {"JedWithoutMask",
     1024,
     {{"_BUF_DataOut, _BUF_DataMask, _BUF_FuseType", "_BUF_DataOut, _BUF_FuseType"},
      {"data, 0, _BUF_DataMask, 0, 4", "data, 0, _BUF_DataOut, 0, 4"}},
     "GAL16V8-UES",
     "The internal defined name '_BUF_DataMask' doesn't exist !"},
    {"PofWithoutMask",
     1026,
     {{"_BUF_DataOut, _BUF_Mask, _BUF_Mode", "_BUF_DataOut, _BUF_Mode"}},
     "EPX64",
     "The internal defined name '_BUF_Mask' doesn't exist !"},
    // A flash script of the configuration-page family without the device-code buffer.
    {"Amd29WithoutDeviceCode",
     1007,
     {{"_BUF_DevCode", "DevCode"},
      {"FILL_BYTES    _BUF_DevCode, 0, 4\n    READ_PIN_LIST DATA, _BUF_DevCode",
       "FILL_BYTES    DevCode, 0, 4\n    READ_PIN_LIST DATA, DevCode"}},
     "29F010",
     "The internal defined name '_BUF_DevCode' doesn't exist !"},
    // A JEDEC device whose record is not a logic one.
    {"JedPlainRecord",
     1019,
     {{"  record   logic\n", "  record   memory\n  size     2194\n"},
      {"  fuses    2194\n  fusecode GAL16V8\n", ""}},
     "GAL16V8",
     "The device record of GAL16V8 is not a logic device record !"},
    // A flash device described by a plain memory record.
    {"FlashPlainRecord",
     1030,
     {{"  record  qxmemory\n  family  F29_040", "  record  memory\n  family  F29_040"},
      {"  sectors 0x10000, 0x10000   ; eight uniform sectors, each with its protection bit\n", ""}},
     "29F040",
     "The device record of 29F040 is not a flash device record !"},
    // An address-table flash device described by a plain flash record.
    {"AddressTablePlainRecord",
     1044,
     {{"  record       addtab\n", "  record       qxmemory\n"}, {"  addresstable 25\n", ""}},
     "29F16KW",
     "The device record of 29F16KW has no address table !"},
    // A device larger than the buffer can hold (64 MB), in either memory family.
    {"FlashTooLarge",
     1030,
     {{"  size    0x80000       ; words\n  width   8\n",
       "  size    0x4000001       ; words\n  width   8\n"}},
     "29F040",
     "The size of 29F040 is not supported !"},
    {"MemoryTooLarge",
     1000,
     {{"  size   0x2000         ; cells", "  size   0x4000001      ; cells"}},
     "28C64",
     "The size of 28C64 is not supported !"},
};

class RefusedSelection : public VariantTest, public ::testing::WithParamInterface<Refusal> {};

INSTANTIATE_TEST_SUITE_P(Refusals, RefusedSelection, ::testing::ValuesIn(kRefusals),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_P(RefusedSelection, TheErrorBoxRefusesTheGroupAndThePreviousDeviceStays) {
  const Refusal& r = GetParam();
  ASSERT_TRUE(box().Insert(std::make_unique<SimEprom27C256>(0x20, 0x8D)));
  Select("27C256");
  const std::string database = AssembleVariant(Edited(SampleSource(r.code), r.edits));
  ASSERT_FALSE(database.empty());

  TrySelect(r.device, "Generic", database);
  EXPECT_EQ(shell.Boxes(), std::vector<std::string>{r.box}) << shell.LogText();
  ASSERT_NE(gCurrentGroup, nullptr) << "the previous device is selected again";
  EXPECT_EQ(typeid(*gCurrentGroup), typeid(TMemGroup));
  ASSERT_NE(CurrentSelectedDevice(), nullptr);
  EXPECT_STREQ(CurrentSelectedDevice()->deviceName, "27C256");
  EXPECT_STREQ(gCurrentGroup->selectedDevice->deviceName, "27C256");
  // And it works on its chip.
  shell.Clear();
  EXPECT_EQ(Command(&TProgramableDevGroup::BlankCheck), 1) << shell.LogText();
  EXPECT_TRUE(shell.Logged("Blank check complete."));
}

}  // namespace
}  // namespace zx::test
