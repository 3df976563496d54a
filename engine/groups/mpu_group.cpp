/*
 * Prepares device groups whose script works cell by cell, by layering on the memory group's own
 * setup. Each Initialise runs its base class first, so a derived group can replace the
 * configuration page its parent set, and then binds script names if ServesCode accepts its code.
 * The Program overrides fill a TProgramPlan and leave the steps to RunProgramSequence. The PSD
 * group also puts a C++ routine into the kernel's table, at the index the script gives, for the
 * script to call.
 */
#include "engine/groups/mpu_group.h"

#include <memory>

#include "engine/groups/family_layouts.h"
#include "engine/kernel/kernel.h"
#include "services/shell.h"

namespace {
// The functions every binder of the family binds.
constexpr TScriptFunction kMpuFunctions[] = {kFunPowerOn,  kFunPowerOff, kFunDevInit,
                                             kFunDevReset, kFunLoad,     kFunProgram,
                                             kFunErase,    kFunProtect,  kFunXC3030Data};
}  // namespace

int TMPUGroup::Initialise() {
  if (!TMemGroup::Initialise()) return 0;
  pageLayouts[0] = &MPU_CONFIG_PAGE_LAYOUT;
  if (ServesCode({1012})) {
    if (!LoadDefineNames()) return BindingResult();
    BindCellNames(false, true, {"_VAR_VerifyVCC0"}, kMpuFunctions);
    if (!BindingResult()) return 0;
  }
  return 1;
}

int TMPUGroup::Program() {
  TProgramPlan plan;
  plan.eraseClosesDialog = false;
  plan.eraseLevel = kMsgInfo;
  plan.protect = TProgramPlan::kSilent;
  return RunProgramSequence(plan);
}

int TxMPUGroup::Initialise() {
  if (!TMPUGroup::Initialise()) return 0;
  pageLayouts[0] = &XMPU_CONFIG_PAGE_LAYOUT;
  if (ServesCode({1013})) {
    if (!LoadDefineNames()) return BindingResult();
    BindCellNames(true, true, {"_VAR_VerifyVCC0", "_VAR_VerifyVCC1"}, kMpuFunctions);
    BindFunction(kFunGetId);
    BindFunction(kFunFileToCfg);
    if (!BindingResult()) return 0;
  }
  return 1;
}

int TMotorolaMPUGroup::Initialise() {
  if (!TMPUGroup::Initialise()) return 0;
  pageLayouts[0] = &MOTOROLA_CONFIG_PAGE_LAYOUT;
  if (ServesCode({1014})) {
    if (!LoadDefineNames()) return BindingResult();
    BindCellNames(false, true, {}, kMpuFunctions);
    for (TScriptFunction f : {kFunPreConfig, kFunPostConfig, kFunPostLoadProject})
      BindFunction(f);
    if (!BindingResult()) return 0;
  }
  return 1;
}

int TMotorolaMPUGroup::Program() {
  TProgramPlan plan;
  plan.eraseClosesDialog = false;
  plan.eraseLevel = kMsgInfo;
  // The program-and-verify pass belongs to programming: without it there is nothing to verify
  // by programming again.
  plan.afterProgram = [this] {
    // With programming switched off or the pass omitted, the step answers 1 without running an
    // operation on the device.
    if (!Option(MEMOPT_PROGRAM) || Option(MEMOPT_OMIT_PROG_VERIFY)) return 1;
    return RunOperation(kModeProgramVerify, "Programming and Verifying...");
  };
  plan.protectLevel = kMsgResult;
  return RunProgramSequence(plan);
}

int TPICGroup::Initialise() {
  if (!TMPUGroup::Initialise()) return 0;
  pageLayouts[0] = &PIC_CONFIG_PAGE_LAYOUT;
  if (ServesCode({1015})) {
    if (!LoadDefineNames()) return BindingResult();
    BindCellNames(true, true, {"_VAR_VDDmin", "_VAR_VDDmax"}, kMpuFunctions);
    for (TScriptFunction f :
         {kFunGetId, kFunPreConfig, kFunPostConfig, kFunPostEditBuf, kFunFileToCfg})
      BindFunction(f);
    if (!BindingResult()) return 0;
  }
  return 1;
}

void TPICGroup::EditBuffer() {
  TMemGroup::EditBuffer();
  CallIfDefined(kFunPostEditBuf, 10);
}

uint32_t PsdZpldAddress(const TKernelBuf& address, TKernelBuf& dataIn) {
  const uint32_t a = address.Value() & 0xFFFF;
  // Index 129 gives 130, the end of the first run, and index 130 gives 130 + 126 + 1 = 257, the
  // start of the next block. The largest index, 65535, gives 129040, so the result needs more than
  // 16 bits.
  dataIn.SetValue(a + (a / 130) * 126 + 1);
  return 1;
}

int TPSDGroup::Initialise() {
  if (!TMPUGroup::Initialise()) return 0;
  if (ServesCode({1016})) {
    if (!LoadDefineNames()) return BindingResult();
    static constexpr TScriptFunction kFunctions[] = {kFunPowerOn,  kFunPowerOff,  kFunDevInit,
                                                     kFunDevReset, kFunLoad,      kFunProgram,
                                                     kFunProtect,  kFunFileToCfg, kFunPostOption};
    BindCellNames(false, true, {"_VAR_VerifyVCC0", "_VAR_VerifyVCC1"}, kFunctions);
    const uint16_t index = GetDefinedIndex("_CFUN_GetAddrZPLD");
    if (!BindingResult()) return 0;
    // Without a kernel header the count is 0, so the test below refuses instead of reading through
    // null.
    const int16_t builtins = gKernelState.header != nullptr ? gKernelState.header->builtinCount : 0;
    // The routine's index comes from the script: it must name an entry of the table.
    if (builtins <= 0 || index >= builtins) {
      ErrorBox("The built-in routine _CFUN_GetAddrZPLD (%u) lies outside the table of %d !", index,
               static_cast<int>(builtins));
      return 0;
    }
    auto table = std::make_unique<TCFunTable>();
    table->entries.resize(static_cast<size_t>(builtins));
    // The lambda reads bufAddress and bufDataIn at the time of the call and holds this, so the
    // table must not be used after the group is gone.
    table->entries[index] = [this](uint16_t) { return PsdZpldAddress(*bufAddress, *bufDataIn); };
    InstallCFunTable(std::move(table));
  }
  return 1;
}
