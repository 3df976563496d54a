// The sizes of the kernel tables that a device is installed into, as the kernel header gives
// them. Everything a script record names by index is checked against them before it is
// handed to the kernel.
#pragma once

struct TKernelLimits {
  int settingCount = 0;  // entries of the settings table
  int bufVarCount = 0;   // buffer variables
  int pinListCount = 0;  // pin lists
  int pinVarCount = 0;   // pin variables
  int blockCount = 0;    // script function blocks
};
