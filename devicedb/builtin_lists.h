// The record lists of the built-in tables, one source file each (internal to the library).
#pragma once

#include "devicedb/builtin_tables.h"

namespace zx::detail {

// Each appends its list's records to the head, in the list's registration order.
void AppendConfigSets(TTableList& list);    // config_sets.cpp
void AppendConfigSetsEx(TTableList& list);  // config_sets_ex.cpp
void AppendSectorMaps(TTableList& list);    // sector_maps.cpp

}  // namespace zx::detail
