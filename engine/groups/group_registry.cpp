#include "engine/groups/group_registry.h"

#include "engine/groups/dev_group_factory.h"
#include "engine/groups/eprom16_group.h"
#include "engine/groups/eprom_group.h"
#include "engine/groups/mem_group.h"
#include "engine/groups/mpu_group.h"
#include "engine/groups/special_mem_group.h"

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
  RegisterDevGroupClass("TEPROMGroup", CreatorOf<TEPROMGroup>());
  RegisterDevGroupClass("TEEPROMGroup", CreatorOf<TEEPROMGroup>());
  RegisterDevGroupClass("TRapidEPROMGroup", CreatorOf<TRapidEPROMGroup>());
  RegisterDevGroupClass("TAMD29Group", CreatorOf<TAMD29Group>());
  RegisterDevGroupClass("TAMD29_1stGroup", CreatorOf<TAMD29_1stGroup>());
  RegisterDevGroupClass("TEPROMRdCtlGroup", CreatorOf<TEPROMRdCtlGroup>());
  RegisterDevGroupClass("T16EPROMGroup", CreatorOf<T16EPROMGroup>());
  RegisterDevGroupClass("T16EPROMRdCtlGroup", CreatorOf<T16EPROMRdCtlGroup>());
  RegisterDevGroupClass("T16EPROMRdCtlGroupDummy", CreatorOf<T16EPROMRdCtlGroupDummy>());
  RegisterDevGroupClass("T29EPROMGroup", CreatorOf<T29EPROMGroup>());
  RegisterDevGroupClass("TXiPROMGroup", CreatorOf<TXiPROMGroup>());
  RegisterDevGroupClass("TCypressEPROMGroup", CreatorOf<TCypressEPROMGroup>());
  RegisterDevGroupClass("TXilinxMemGroup", CreatorOf<TXilinxMemGroup>());
  RegisterDevGroupClass("TEncAryDevGroup", CreatorOf<TEncAryDevGroup>());
  RegisterDevGroupClass("TMPUGroup", CreatorOf<TMPUGroup>());
  RegisterDevGroupClass("TxMPUGroup", CreatorOf<TxMPUGroup>());
  RegisterDevGroupClass("TMotorolaMPUGroup", CreatorOf<TMotorolaMPUGroup>());
  RegisterDevGroupClass("TPICGroup", CreatorOf<TPICGroup>());
  RegisterDevGroupClass("TPSDGroup", CreatorOf<TPSDGroup>());
}
