/*
 * Holds the link's shared globals; their initialisers and ResetLinkState repeat the same start
 * values, so a change to one must be made in the other.
 */
#include "engine/link/engine_state.h"

#include <cstring>

#include "engine/link/deadlines.h"
#include "services/shell.h"

int16_t gLinkError = kLinkOk;
int gDemoMode = 1;
TProgModel gHwDetectResult = kModelR7PL;
uint16_t gProgrammerCaps = kCapsBase;
TStatCounters gStatCounters;
TPortSettings gPortSettings;
uint8_t gDacShadow[4] = {};
uint32_t gPortOpen = 0;
uint16_t gPortLinkIcon = 0;
uint16_t gLinkPortNumber = 1;
TAppState gAppState;

void ResetMappedSet() {
  gAppState.configSetId = 0;
  // Takes the member defaults, since zeroed memory would leave fromListA 0 instead of 1.
  gAppState.mappedSet = TMappedSet();
}

void SetPortLinkIcon(uint16_t value) {
  gPortLinkIcon = value;
  SetLinkIcon(value);
}

void ResetLinkState() {
  gLinkError = kLinkOk;
  gDemoMode = 1;
  gHwDetectResult = kModelR7PL;
  gProgrammerCaps = kCapsBase;
  gStatCounters = TStatCounters{};
  gPortSettings = TPortSettings{};
  std::memset(gDacShadow, 0, sizeof gDacShadow);
  gPortOpen = 0;
  // Set directly, not through SetPortLinkIcon, so this step makes no shell call.
  gPortLinkIcon = 0;
  gLinkPortNumber = 1;
  ResetMappedSet();
  ResetDeadlines();
}
