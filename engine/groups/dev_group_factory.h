// The algorithm-group factory: every device change enters the engine here.
//
// Given the record of the newly selected device, CreateDevGroup opens the script file of the
// device's algorithm group (a seven-character stem from the group table and ".rez"), checks
// that its "Version" object reads 1420, destroys the current group, and creates and
// initialises the group class that serves the device's group code. The new group becomes
// gCurrentGroup.
//
// The group classes live above this library: each registers a creator for the codes it
// serves (RegisterDevGroupClass), usually once at start-up. A code whose class has not been
// registered is refused before anything changes.
//
// The factory keeps its own copy of the selected-device record; the group points at that
// copy, so the caller's record may change freely. A device change commits the record and the
// configuration-set state of gAppState only when the new group has been initialised: a
// change refused before the old group was destroyed leaves the old group, its record and its
// configuration state as they were; a new group that fails to initialise is released and
// deleted, and the previous device is selected again: its group is built anew from its own
// script file (the kernel tables hold one device at a time). Only when that fails too is no
// group current; the configuration state is then as it was.
#pragma once

#include <cstdint>
#include <functional>

#include "devicedb/selected_device.h"
#include "engine/groups/dev_group.h"
#include "engine/kernel/group_table.h"

class TResourceFile;

// Constructs a group (only construction: the factory initialises it). The group takes the
// script file; when a creator answers null the factory deletes the file.
using TDevGroupCreator =
    std::function<TProgramableDevGroup*(TSelectedDevice* device, TResourceFile* script)>;
// Registers the creator of a class for every code whose row names it (replacing an earlier
// one); answers the number of codes.
int RegisterDevGroupClass(const char* className, TDevGroupCreator creator);
// Registers a creator for one code; 0 for a code outside the table.
int RegisterDevGroup(uint16_t code, TDevGroupCreator creator);
// True when a creator serves the code.
bool IsDevGroupRegistered(int code);
// Forgets every creator (tests).
void UnregisterDevGroups();

// The current group, or null.
extern TProgramableDevGroup* gCurrentGroup;
// The factory's record of the current group's device, or null while there is no group.
const TSelectedDevice* CurrentSelectedDevice();

// Resolves the script file of a group code (stem + ".rez", the working folder first, then
// the program folder) and opens it. false after the error box "Can not open file : %s !" with
// the resolved path (the out argument is then null); also false for a code outside the table,
// without a message.
bool OpenGroupScript(uint16_t code, TResourceFile** script);

// Replaces the current group by one for the device (see above). true when a group for the
// device was built and is current; false when the change was refused or failed (gCurrentGroup
// is then the previous device's group, or null).
bool CreateDevGroup(const TSelectedDevice& device);
// Releases and deletes the current group (at exit; tests).
void DestroyDevGroup();
// Destroys the current group and forgets every creator (tests).
void ResetDevGroupFactory();
