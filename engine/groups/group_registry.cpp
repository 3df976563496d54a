#include "engine/groups/group_registry.h"

#include "engine/groups/dev_group_factory.h"
#include "engine/groups/mem_group.h"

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
}
