// The configuration-page layout tables of the EPROM families whose script chooses the page by
// a setting (_VAR_CfgIndex and, for TAMD29_1stGroup, _VAR_CfgIndexPage2 and _VAR_CfgIndexPage3).
//
// Most entries list a device's protection sectors, one check box per sector from bit 0 up;
// others hold protection registers, lock bits or radio groups. The tables are built once, on
// first use, and live until the program ends.
#pragma once

#include <cstdint>

#include "devicedb/option_layout.h"

enum class TCfgTable {
  kAmd29,              // TAMD29Group, 16 layouts
  kAmd29FirstPage0,    // TAMD29_1stGroup page 0, 29 layouts
  kAmd29FirstPage1,    // page 1, one layout
  kAmd29FirstPage2,    // page 2, one layout
  kEpromRdCtl,         // TEPROMRdCtlGroup, 9 layouts
  k16Eprom,            // T16EPROMGroup, 35 layouts
  k16EpromRdCtl,       // T16EPROMRdCtlGroup, 29 layouts
  k16EpromRdCtlDummy,  // T16EPROMRdCtlGroupDummy, 16 layouts
  k29Eprom,            // T29EPROMGroup, 12 layouts
};

// The number of layouts of a table.
int CfgTableSize(TCfgTable table);
// Layout `index` of a table; null for an index outside the table.
const TOptionLayout* CfgTableLayout(TCfgTable table, int64_t index);
