/*
 * Ties class names to functions that construct the matching group, so that the factory can build a
 * group from its name alone. One template supplies the constructing function for each class, and a
 * single call hands them all over; it has to happen before the factory is asked for one of these
 * names.
 */
#include "engine/groups/group_registry.h"

#include "engine/groups/dev_group_factory.h"
#include "engine/groups/flash_groups.h"
#include "engine/groups/jed_family_groups.h"
#include "engine/groups/jed_group.h"
#include "engine/groups/mem_group.h"
#include "engine/groups/pof_fuse_group.h"
#include "engine/groups/pof_group.h"
#include "engine/groups/qx_mem_group.h"

namespace {
// The lambda captures nothing, so a creator holds no state. T needs a constructor taking the
// device and the script, and the caller receives a plain new object to own. The compiler does not
// compare the name string with T.
template <class T>
TDevGroupCreator CreatorOf() {
  return [](TSelectedDevice* device, TResourceFile* script) -> TProgramableDevGroup* {
    return new T(device, script);
  };
}
}  // namespace

void RegisterBuiltinGroups() {
  RegisterDevGroupClass("TMemGroup", CreatorOf<TMemGroup>());
  // Programmable logic.
  RegisterDevGroupClass("TJedLogGroup", CreatorOf<TJedLogGroup>());
  RegisterDevGroupClass("TLatticeGroup", CreatorOf<TLatticeGroup>());
  RegisterDevGroupClass("TPALGroup", CreatorOf<TPALGroup>());
  RegisterDevGroupClass("T2ndPALGroup", CreatorOf<T2ndPALGroup>());
  RegisterDevGroupClass("TPLACEGroup", CreatorOf<TPLACEGroup>());
  RegisterDevGroupClass("TEJedLogGroup", CreatorOf<TEJedLogGroup>());
  RegisterDevGroupClass("TXC95Group", CreatorOf<TXC95Group>());
  RegisterDevGroupClass("TPofGroup", CreatorOf<TPofGroup>());
  RegisterDevGroupClass("TPofFuseGroup", CreatorOf<TPofFuseGroup>());
  RegisterDevGroupClass("TPofTrsGroup", CreatorOf<TPofTrsGroup>());
  // Flash.
  RegisterDevGroupClass("TQXMemGroup", CreatorOf<TQXMemGroup>());
  RegisterDevGroupClass("TNoSecurityMemGroup", CreatorOf<TNoSecurityMemGroup>());
  RegisterDevGroupClass("TPageMemGroup", CreatorOf<TPageMemGroup>());
  RegisterDevGroupClass("TAddTabMemGroup", CreatorOf<TAddTabMemGroup>());
}
