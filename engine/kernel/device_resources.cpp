/*
 * Fills the tables that the script kernel reads through gKernelState: pin lists and variables, the
 * configuration layout and map, and single entries such as the data buffer. Option pages go into
 * an array of their own. Functions that can refuse test their input before they touch a table,
 * except the choice of a configuration set, which drops the old map first.
 */
#include "engine/kernel/device_resources.h"

#include <memory>

#include "devicedb/builtin_tables.h"
#include "devicedb/config_map.h"
#include "devicedb/dev_record.h"
#include "devicedb/fam_code.h"
#include "engine/kernel/kernel.h"
#include "engine/link/engine_state.h"
#include "services/shell.h"
#include "streams/resource_file.h"

TStreamable* FetchScriptObject(int letterIndex, int id) {
  return FetchScriptObject(gKernelState.scriptFile, letterIndex, id);
}

TDev* FetchDeviceRecord(int id) {
  TStreamable* object = FetchScriptObject(kKeyDevice, id);
  TDev* record = dynamic_cast<TDev*>(object);
  // An object of another class has no other owner at this point, so it is destroyed before null is
  // returned.
  if (object != nullptr && record == nullptr) zx::DestroyStreamable(object);
  return record;
}

TKernelLimits KernelLimits() {
  TKernelLimits limits;
  limits.settingCount = gKernelState.SettingCount();
  limits.bufVarCount = gKernelState.BufVarCount();
  limits.pinListCount = gKernelState.PinListCount();
  limits.pinVarCount = gKernelState.PinVarCount();
  limits.blockCount = gKernelState.BlockCount();
  return limits;
}

int BuildSocketPinMap(const TPinDesc& pins, std::string* problem) {
  std::string why;
  // Checked before the first write, so a refused description leaves the old entries whole. The
  // indexing by listIndex and pinVar below has no bounds test of its own and relies on this check.
  if (!zx::CheckPinDescForKernel(pins, KernelLimits(), &why)) {
    if (problem) *problem = why;
    return 0;
  }
  // For a 28-pin device the base is (48 - 28) / 2 = 10, so its first pin gets the code 10 x 4 =
  // 40.
  auto fill = [&pins](TPinList& list, const std::vector<uint8_t>& devicePins) {
    list = TPinList();
    list.bytes[0] = static_cast<uint8_t>(devicePins.size());
    for (size_t i = 0; i < devicePins.size(); ++i)
      list.bytes[1 + i] = pins.SocketCode(devicePins[i]);
  };
  for (const TPinGroup& group : pins.groups)
    fill(gKernelState.pinLists[group.listIndex], group.pins);
  // Runs after the groups, so the complement replaces whatever a group put into list 0.
  if (pins.LastGroup(1) != nullptr) fill(gKernelState.pinLists[0], pins.GroundComplement());
  for (const TPinAssign& assign : pins.assigns)
    gKernelState.pinVars[assign.pinVar] = pins.SocketCode(assign.pin);
  return 1;
}

void LoadOptionPages(const TOptionBlock* const (&pages)[kMaxOptionPages]) {
  FreeOptionPages();
  // The first null ends the list: with pages 0, 1 and 3 set, only 0 and 1 are copied.
  for (int i = 0; i < kMaxOptionPages && pages[i] != nullptr; ++i)
    gOptionPages[i] = new TOptionBlock(*pages[i]);
}

int SelectConfigMap() {
  TMappedSet& mapped = gAppState.mappedSet;
  const uint16_t id = gAppState.configSetId;
  // Cleared before the lookup, so that a set that is not found cannot leave the previous device's
  // map in force.
  mapped.setA = nullptr;
  mapped.setB = nullptr;
  gKernelState.configLayout.reset();
  gKernelState.configMap.reset();
  auto map = std::make_unique<TConfigMap>();
  auto layout = std::make_unique<TConfigLayout>();
  if (mapped.fromListA) {
    mapped.setA = FindConfigSet(id);
    if (mapped.setA) zx::FillConfigMap(*mapped.setA, *map, *layout);
  } else {
    mapped.setB = FindConfigSetEx(id);
    if (mapped.setB) zx::FillConfigMap(*mapped.setB, *map, *layout);
  }
  if (mapped.setA == nullptr && mapped.setB == nullptr) {
    mapped.found = 0;
    ErrorBox("The mapped set of configulation not found !");
    return 0;
  }
  mapped.found = 1;
  gKernelState.configLayout = std::move(layout);
  gKernelState.configMap = std::move(map);
  return 1;
}

void SetKernelDataBuffer(int16_t defaultWidth, TBuffer* buffer) {
  gKernelState.defaultWidth = defaultWidth;
  gKernelState.dataBuffer = buffer;
}

void SetKernelFuseMap(zx::KernelFuseMap* map) {
  gKernelState.fuseMap = map;
}

int SetKernelSetting(int i, TFamSetting* setting) {
  if (i < 0 || i >= gKernelState.SettingCount()) return 0;
  gKernelState.settings[i] = setting;
  return 1;
}

int SetKernelOptionArea(const TOptionArea& area) {
  if (gKernelState.header == nullptr) return 0;
  gKernelState.header->optionArea = area;
  return 1;
}
