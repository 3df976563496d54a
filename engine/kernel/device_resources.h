// What installing a device writes into the kernel tables besides its routines: the socket pin
// map, the option pages, the configuration map and its layout, and the single table entries
// (data buffer, fuse map, one setting, the option area). Also the fetch of script objects
// from the current group's script file.
//
// Socket positions run 0 to 47: 0 to 23 down one row, 24 to 47 up the other. A device of n
// pins sits from base = (48 - n) / 2 on; its pin k (counted from 0) is at position base + k,
// and the kernel refers to that position by its socket code, position x 4.
#pragma once

#include <string>

#include "devicedb/kernel_limits.h"
#include "devicedb/option_block.h"
#include "devicedb/pin_desc.h"
#include "engine/kernel/kernel_state.h"

class TBuffer;
class TDev;
class TStreamable;

// The object stored in the current group's script file (gKernelState.scriptFile) under a key
// letter of "DMPFWNAX" (by index) and an id, or null. The caller owns it.
TStreamable* FetchScriptObject(int letterIndex, int id);
// The device record 'D' of an id, or null (also when the object there is no device record).
TDev* FetchDeviceRecord(int id);

// The sizes of the kernel tables.
TKernelLimits KernelLimits();

// Fills the kernel pin lists named by the description's groups (count, then one socket code
// per pin), rewrites pin list 0 as the device's pins outside pin list 1 when a group fills
// list 1, and sets each assigned pin variable to its pin's socket code. A description the
// kernel cannot take (pin count outside 1..48, a group of more than 47 pins, a pin beyond the
// pin count, a list or pin variable beyond the kernel's tables) changes nothing and answers
// 0, with the reason in `problem` when given; 1 on success.
int BuildSocketPinMap(const TPinDesc& pins, std::string* problem = nullptr);

// Replaces the option pages by copies of the given ones, page i at index i, up to the first
// null entry (at most 20).
void LoadOptionPages(const TOptionBlock* const (&pages)[kMaxOptionPages]);

// Builds the configuration layout and map of the configuration set that gAppState names (its
// id, looked up in list A when TMappedSet's from-list-A word is set, else in list B). Found:
// TMappedSet records the set, the map holds the set's valid bits (list A) or its valid bits,
// default bits, radio mask and defaults, number mask and number defaults (list B); answers 1.
// Not found: found := 0, no layout or map, the error box "The mapped set of configulation not
// found !"; answers 0 (the device stays usable without a configuration map).
int SelectConfigMap();

// Single table entries.
// The default data width (bytes per cell) and the data buffer of the data instructions.
void SetKernelDataBuffer(int16_t defaultWidth, TBuffer* buffer);
void SetKernelFuseMap(zx::KernelFuseMap* map);
// Setting i of the settings table (the caller keeps owning it); 0 for an index outside it.
int SetKernelSetting(int i, TFamSetting* setting);
// Copies the option area over the kernel header's; 0 when no kernel owns the tables.
int SetKernelOptionArea(const TOptionArea& area);
