// The application state that the link and the programmer command functions read and write:
// the shared error code, the demo flag, the detection result, the capability word, the
// statistics block, the port settings, the converter shadow, the port-open flag and the
// main window's link indicator. Each is defined once, in engine_state.cpp.
#pragma once

#include <cstdint>

#include "engine/link/drv_base.h"

// Error code of the last hardware or kernel step: 0 ok, 1 communication time-out, 2 pin-driver
// reset failed (over-current), 3 unknown kernel instruction, 4 missing script function, 5 and
// up device errors (5 also: the box answered with a value outside its range).
extern int16_t gLinkError;

enum : int16_t {
  kLinkOk = 0,
  kLinkTimeout = 1,
  kLinkOverCurrent = 2,
  kLinkBadOpcode = 3,
  kLinkNoFunction = 4,
  kLinkBadReply = 5,
};

// 1 at start and whenever no programmer of this family answered the last connection.
extern int gDemoMode;

// Model code of the last connection attempt (0 nothing answered); 4 at start.
extern TProgModel gHwDetectResult;
// The same record under the name the port connection gives it.
inline TProgModel& gFoundModel = gHwDetectResult;

// Programmer capability word: bit 0x0001 always, 0x0002 firmware 2.0 or later.
extern uint16_t gProgrammerCaps;
inline constexpr uint16_t kCapsBase = 0x0001;
inline constexpr uint16_t kCapsFirmware2 = 0x0002;

// The statistics block shared with the shell (seven signed 32-bit fields, in this order).
struct TStatCounters {
  int32_t countThisOperation = 1;
  int32_t flags = 13;  // bit 0 Count, 1 Alarm, 2 Mass Production, 3 Program, 4 Verify,
                       // 5 Blank Check, 6 Erase, 7 Memory Protect
  int32_t targetCount = 100;
  int32_t currentCount = 0;
  int32_t maxFailures = 5;
  int32_t currentFailures = 0;
  int32_t hardwareModel = 0;  // TProgModel, written by the link test and the port connection
};
extern TStatCounters gStatCounters;

// Programmer port settings: port index 0..2 the standard ports 0x378, 0x3BC, 0x278, 3 the
// user's own I/O address.
struct TPortSettings {
  uint16_t portIndex = 0;
  uint16_t autoSearch = 1;
  uint32_t ioAddress = 0x378;
};
extern TPortSettings gPortSettings;

inline constexpr uint16_t kPortIndexCustom = 3;
inline constexpr uint32_t kStandardPorts[3] = {0x378, 0x3BC, 0x278};

// Last code sent to each supply converter (VCC, VHH1A, VHH1B, VHH2).
extern uint8_t gDacShadow[4];

// The kernel state's port-open flag: nonzero once the link opened its port; without it the
// port connection connects nothing.
extern uint32_t gPortOpen;

// The main window's programmer-link indicator (TPortLinkIcon): 0 no programmer, else the
// port number.
extern uint16_t gPortLinkIcon;
// Number of the port on which the programmer was last found (1..3 standard, 4 custom).
extern uint16_t gLinkPortNumber;

struct TConfigSet;
struct TConfigSetEx;

// Which built-in configuration set the selected device uses: found (1 when a set was found),
// from list A (1: the id is looked up among the TConfigSet records, 0: among the TConfigSetEx
// records), and the record found in either list.
struct TMappedSet {
  uint32_t found = 0;
  uint32_t fromListA = 1;
  const TConfigSet* setA = nullptr;
  const TConfigSetEx* setB = nullptr;

  bool operator==(const TMappedSet&) const = default;
};

// The part of the application state that the engine reads and writes: the selected device's
// configuration-set id (0 none) and its TMappedSet.
struct TAppState {
  uint16_t configSetId = 0;
  TMappedSet mappedSet;

  bool operator==(const TAppState&) const = default;
};
extern TAppState gAppState;

// The configuration-set id to 0 and TMappedSet to {0, 1, none, none}, as before a device is
// installed.
void ResetMappedSet();

// Sets the link indicator and has the shell repaint its status bar.
void SetPortLinkIcon(uint16_t value);

// Puts every global above and the three deadlines back to their start values (tests).
void ResetLinkState();
