#include "engine/groups/dev_group_factory.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include "devicedb/script_records.h"
#include "devicedb/vendor_list.h"
#include "engine/kernel/group_table.h"
#include "engine/kernel/kernel.h"
#include "engine/link/engine_state.h"
#include "services/shell.h"
#include "streams/file_helpers.h"
#include "streams/resource_file.h"

namespace {

std::array<TDevGroupCreator, kGroupCodes>& Creators() {
  static std::array<TDevGroupCreator, kGroupCodes> creators;
  return creators;
}

// The record the current group points at.
std::unique_ptr<TSelectedDevice> gGroupDevice;

// Releases and deletes a group.
void Dispose(TProgramableDevGroup* group) {
  if (group == nullptr) return;
  group->ReleaseResources();
  delete group;
}

// Constructs the group of a row; null when the creator gives none or cannot allocate it.
TProgramableDevGroup* Construct(const TDevGroupCreator& creator, TSelectedDevice* device,
                                TResourceFile* script) {
  try {
    return creator(device, script);
  } catch (const std::exception&) {
    return nullptr;
  }
}

// The group script file of a code, found in the working folder, then the program folder; null
// (after a box when `report` is set) when it cannot be opened.
TResourceFile* OpenScriptFile(uint16_t code, bool report) {
  const TDevGroupRow* row = FindDevGroupRow(code);
  if (row == nullptr) return nullptr;
  char path[1024];
  std::snprintf(path, sizeof path, "%s.rez", row->stem);
  FindDataFile(path);
  if (!CanOpenFile(path)) {
    if (report) ErrorBox("Can not open file : %s !", path);
    return nullptr;
  }
  return new TResourceFile(new fpstream(path, std::ios::in | std::ios::binary));
}

// The group script file of a code when its "Version" object holds the version this program
// reads; null (after a box when `report` is set) when it cannot be opened or holds another
// version.
TResourceFile* OpenVersionedScript(uint16_t code, bool report) {
  TResourceFile* script = OpenScriptFile(code, report);
  if (script == nullptr) return nullptr;
  std::unique_ptr<TVersion> version(script->Get<TVersion>("Version"));
  if (version && version->version == DATA_VERSION) return script;
  if (report) ErrorBox("Data file version unmatched !");
  delete script;
  return nullptr;
}

// The creator registered for a code (empty when none is, or outside the table).
TDevGroupCreator CreatorOf(int code) {
  return FindDevGroupRow(code) != nullptr ? Creators()[code - kFirstGroupCode] : nullptr;
}

}  // namespace

TProgramableDevGroup* gCurrentGroup = nullptr;

int RegisterDevGroup(uint16_t code, TDevGroupCreator creator) {
  if (FindDevGroupRow(code) == nullptr) return 0;
  Creators()[code - kFirstGroupCode] = std::move(creator);
  return 1;
}

int RegisterDevGroupClass(const char* className, TDevGroupCreator creator) {
  int n = 0;
  for (int code = kFirstGroupCode; code <= kLastGroupCode; ++code) {
    const TDevGroupRow& row = *FindDevGroupRow(code);
    if (className != nullptr && std::strcmp(row.className, className) == 0) {
      Creators()[row.code - kFirstGroupCode] = creator;
      ++n;
    }
  }
  return n;
}

bool IsDevGroupRegistered(int code) {
  return CreatorOf(code) != nullptr;
}

void UnregisterDevGroups() {
  for (TDevGroupCreator& creator : Creators())
    creator = nullptr;
}

const TSelectedDevice* CurrentSelectedDevice() {
  return gCurrentGroup != nullptr ? gGroupDevice.get() : nullptr;
}

bool OpenGroupScript(uint16_t code, TResourceFile** script) {
  *script = OpenScriptFile(code, true);
  return *script != nullptr;
}

void DestroyDevGroup() {
  TProgramableDevGroup* group = gCurrentGroup;
  gCurrentGroup = nullptr;
  Dispose(group);
  gGroupDevice.reset();
}

void ResetDevGroupFactory() {
  DestroyDevGroup();
  UnregisterDevGroups();
}

namespace {

// Constructs and initialises the group of a device on its opened script file. The mapped
// configuration set starts clean for the new group; when the group cannot be built, the
// script file and everything the group took are released, the application state goes back to
// `committed` and the answer is null.
TProgramableDevGroup* BuildGroup(const TDevGroupCreator& creator, TSelectedDevice* device,
                                 TResourceFile* script, const TAppState& committed) {
  ResetMappedSet();
  TProgramableDevGroup* group = Construct(creator, device, script);
  if (group == nullptr) {
    delete script;
    gAppState = committed;
    return nullptr;
  }
  if (!group->Initialise()) {
    Dispose(group);
    gAppState = committed;
    return nullptr;
  }
  // The group's buffer is a new one: no file is in it, and what it holds is the baseline of
  // the checksum, so the status pane shows no file of the previous device as loaded.
  SetFileNameField("");
  MarkChecksumBaseline();
  return group;
}

// After a change failed past the point where the previous group was released, selects the
// previous device again: the kernel tables hold one device at a time, so its group is built
// anew from its own script file. Nothing is shown when that is not possible either; no group
// is current then.
void RestorePreviousDevice(std::unique_ptr<TSelectedDevice> previous, const TAppState& committed) {
  if (!previous) return;
  const TDevGroupCreator creator = CreatorOf(previous->groupCode);
  if (creator == nullptr) return;
  TResourceFile* script = OpenVersionedScript(previous->groupCode, false);
  if (script == nullptr) return;
  TProgramableDevGroup* group = BuildGroup(creator, previous.get(), script, committed);
  if (group == nullptr) return;
  gGroupDevice = std::move(previous);
  gCurrentGroup = group;
}

}  // namespace

bool CreateDevGroup(const TSelectedDevice& device) {
  zx::RegisterDevicedbTypes();
  RegisterKernelTypes();
  auto pending = std::make_unique<TSelectedDevice>(device);
  const uint16_t code = pending->groupCode;
  const TDevGroupRow* row = FindDevGroupRow(code);
  if (row == nullptr) {
    // No file name is formed from outside the table; like every other refusal, this one
    // leaves the current group as it is.
    ErrorBox("Unknown algorithm group %u !", static_cast<unsigned>(code));
    return false;
  }
  const TDevGroupCreator creator = CreatorOf(code);
  if (creator == nullptr) {
    ErrorBox("The algorithm group %s of %s %s is not available !", row->className,
             pending->vendorName, pending->deviceName);
    return false;
  }

  TResourceFile* script = OpenVersionedScript(code, true);
  if (script == nullptr) return false;

  std::unique_ptr<TSelectedDevice> previous;
  if (gCurrentGroup != nullptr && gGroupDevice) {
    previous = std::make_unique<TSelectedDevice>(*gGroupDevice);
  }
  DestroyDevGroup();
  const TAppState committed = gAppState;
  TProgramableDevGroup* group = BuildGroup(creator, pending.get(), script, committed);
  if (group == nullptr) {
    RestorePreviousDevice(std::move(previous), committed);
    return false;
  }
  gGroupDevice = std::move(pending);
  gCurrentGroup = group;
  return true;
}
