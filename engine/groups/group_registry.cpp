#include "engine/groups/group_registry.h"

#include "engine/groups/dev_group_factory.h"
#include "engine/groups/flash_groups.h"
#include "engine/groups/mem_group.h"
#include "engine/groups/qx_mem_group.h"

namespace {
template <class T>
TDevGroupCreator CreatorOf() {
  return [](TSelectedDevice* device, TResourceFile* script) -> TProgramableDevGroup* {
    return new T(device, script);
  };
}
}  // namespace

void RegisterBuiltinGroups() {
  RegisterDevGroupClass("TMemGroup", CreatorOf<TMemGroup>());
  RegisterDevGroupClass("TQXMemGroup", CreatorOf<TQXMemGroup>());
  RegisterDevGroupClass("TNoSecurityMemGroup", CreatorOf<TNoSecurityMemGroup>());
  RegisterDevGroupClass("TPageMemGroup", CreatorOf<TPageMemGroup>());
  RegisterDevGroupClass("TAddTabMemGroup", CreatorOf<TAddTabMemGroup>());
}
