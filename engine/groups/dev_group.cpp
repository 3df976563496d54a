#include "engine/groups/dev_group.h"

#include "devicedb/script_records.h"
#include "engine/kernel/kernel_state.h"
#include "services/shell.h"
#include "streams/resource_file.h"

TProgramableDevGroup::~TProgramableDevGroup() {
  TProgramableDevGroup::ReleaseResources();
}

void TProgramableDevGroup::ReleaseResources() {
  if (scriptFile == nullptr) return;
  if (gKernelState.scriptFile == scriptFile) gKernelState.scriptFile = nullptr;
  delete scriptFile;
  scriptFile = nullptr;
}

bool TProgramableDevGroup::RequireDefinedIndex(TDNCol* names, const char* name, int16_t* value) {
  uint16_t found = 0;
  if (names == nullptr || name == nullptr || !names->Lookup(name, &found)) {
    ErrorBox("The internal defined name '%s' doesn't exist !", name ? name : "");
    return false;
  }
  *value = static_cast<int16_t>(found);
  return true;
}
