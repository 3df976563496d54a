// Installs a driver kit for a scope and puts the previous one back at its end. Header-only:
// link zx_link.
#pragma once

#include "engine/link/driver_kit.h"

namespace zx {

class ScopedDriverKit {
 public:
  explicit ScopedDriverKit(DriverKitInterface* kit) : previous_(SetDriverKit(kit)) {}
  ~ScopedDriverKit() { SetDriverKit(previous_); }
  ScopedDriverKit(const ScopedDriverKit&) = delete;
  ScopedDriverKit& operator=(const ScopedDriverKit&) = delete;

 private:
  DriverKitInterface* previous_;
};

}  // namespace zx
