// The microcontroller groups (codes 1012 to 1016): microcontrollers and PSD devices whose
// memory the script handles cell by cell, as the memory group does.
//
// The family differs from the memory group in its Program sequence (a silent protection step
// followed by "Memory Protected."), its configuration pages and the script hooks each binder
// connects:
// - TMPUGroup (1012): one verify level.
// - TxMPUGroup (1013): identification by maker and device code, two verify levels,
//   _FUN_FileToCfg.
// - TMotorolaMPUGroup (1014): a program-and-verify pass after programming; configuration hooks
//   and _FUN_PostLoadProject.
// - TPICGroup (1015): verify at the script's minimum and maximum supply; a hook after the
//   buffer editor.
// - TPSDGroup (1016): a built-in address function for the script (_CFUN_GetAddrZPLD) and a hook
//   after the option sheet.
#pragma once

#include <cstdint>

#include "engine/groups/mem_group.h"

class TMPUGroup : public TMemGroup {
 public:
  using TMemGroup::TMemGroup;
  int Initialise() override;
  int Program() override;
};

class TxMPUGroup : public TMPUGroup {
 public:
  using TMPUGroup::TMPUGroup;
  int Initialise() override;
};

class TMotorolaMPUGroup : public TMPUGroup {
 public:
  using TMPUGroup::TMPUGroup;
  int Initialise() override;
  int Program() override;
};

class TPICGroup : public TMPUGroup {
 public:
  using TMPUGroup::TMPUGroup;
  int Initialise() override;
  // The memory group's buffer editor (with the checksum it shows), then, last, _FUN_PostEditBuf
  // whether or not the buffer changed.
  void EditBuffer() override;
};

class TPSDGroup : public TMPUGroup {
 public:
  using TMPUGroup::TMPUGroup;
  int Initialise() override;
};

// The PSD group's built-in address function (the _CFUN_GetAddrZPLD entry): with a the low 16
// bits of the address, the first 32 bits of dataIn := a + (a / 130) x 126 + 1 (runs of 130
// indices map to addresses 1 to 130 of each block of 256). Answers 1.
uint32_t PsdZpldAddress(const TKernelBuf& address, TKernelBuf& dataIn);
