/*
 * Maps a group code to its script file stem and class name by direct indexing, without a search.
 * Codes may share a class and still have their own stems, as 1030 to 1039 do with TQXMemGroup. The
 * lookup is right only while the rows stand in code order without gaps, which a compile-time check
 * enforces.
 */
#include "engine/kernel/group_table.h"

namespace {

// clang-format off
constexpr TDevGroupRow kGroupTable[kGroupCodes] = {
  {1000, "GA_____", "TMemGroup"},
  {1001, "GAA____", "TEPROMGroup"},
  {1002, "GAAA___", "TEEPROMGroup"},
  {1003, "GAAB___", "T16EPROMGroup"},
  {1004, "GAABA__", "T16EPROMRdCtlGroup"},
  {1005, "GAAC___", "T29EPROMGroup"},
  {1006, "GAAD___", "TRapidEPROMGroup"},
  {1007, "GAAE___", "TAMD29Group"},
  {1008, "GAAE1__", "TAMD29_1stGroup"},
  {1009, "GAAF___", "TEPROMRdCtlGroup"},
  {1010, "GAB____", "TXiPROMGroup"},
  {1011, "GAC____", "TCypressEPROMGroup"},
  {1012, "GAD____", "TMPUGroup"},
  {1013, "GADA___", "TxMPUGroup"},
  {1014, "GADB___", "TMotorolaMPUGroup"},
  {1015, "GADC___", "TPICGroup"},
  {1016, "GADD___", "TPSDGroup"},
  {1017, "GAE____", "TXilinxMemGroup"},
  {1018, "GAF____", "TEncAryDevGroup"},
  {1019, "GB_____", "TJedLogGroup"},
  {1020, "GBA____", "TLatticeGroup"},
  {1021, "GBB____", "TPALGroup"},
  {1022, "GBBA___", "T2ndPALGroup"},
  {1023, "GBC____", "TPLACEGroup"},
  {1024, "GBD____", "TEJedLogGroup"},
  {1025, "GBE____", "TXC95Group"},
  {1026, "GC_____", "TPofGroup"},
  {1027, "GCA____", "TPofFuseGroup"},
  {1028, "GCB____", "TPofTrsGroup"},
  {1029, "GAABB__", "T16EPROMRdCtlGroupDummy"},
  {1030, "GDAA___", "TQXMemGroup"},
  {1031, "GDAAA__", "TQXMemGroup"},
  {1032, "GDAB___", "TQXMemGroup"},
  {1033, "GDABA__", "TQXMemGroup"},
  {1034, "GDAC___", "TQXMemGroup"},
  {1035, "GDACA__", "TQXMemGroup"},
  {1036, "GDAD___", "TQXMemGroup"},
  {1037, "GDADA__", "TQXMemGroup"},
  {1038, "GDAE___", "TQXMemGroup"},
  {1039, "GDAEA__", "TQXMemGroup"},
  {1040, "GDAF___", "TNoSecurityMemGroup"},
  {1041, "GDBA___", "TPageMemGroup"},
  {1042, "GDBAA__", "TPageMemGroup"},
  {1043, "GDBB___", "TPageMemGroup"},
  {1044, "GDCA___", "TAddTabMemGroup"},
  {1045, "GDCAA__", "TAddTabMemGroup"},
  {1046, "GDCB___", "TAddTabMemGroup"},
  {1047, "GDCBA__", "TAddTabMemGroup"},
  {1048, "GDCC___", "TAddTabMemGroup"},
};
// clang-format on

constexpr bool TableInOrder() {
  // Row i must hold code 1000 + i, so row 17 holds 1017. A row left out shifts its successors or
  // leaves a zero-filled last row with code 0, and either one stops the build.
  for (int i = 0; i < kGroupCodes; ++i) {
    if (kGroupTable[i].code != kFirstGroupCode + i) return false;
  }
  return true;
}
static_assert(TableInOrder(), "one row per group code, in code order");

}  // namespace

const TDevGroupRow* FindDevGroupRow(int code) {
  // The code arrives as an int, so 66536 is refused here; cut to 16 bits it would pass as 1000.
  // The pointer returned refers to the constant table, so it stays valid and is not to be freed.
  if (code < kFirstGroupCode || code > kLastGroupCode) return nullptr;
  return &kGroupTable[code - kFirstGroupCode];
}
