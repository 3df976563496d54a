/*
 * Holds the one installed kit pointer, which starts null; SetDriverKit returns the old pointer and
 * deletes nothing.
 */
#include "engine/link/driver_kit.h"

namespace zx {

namespace {
DriverKitInterface* gInstalledKit = nullptr;
}  // namespace

DriverKitInterface* GetDriverKit() {
  return gInstalledKit;
}

DriverKitInterface* SetDriverKit(DriverKitInterface* kit) {
  DriverKitInterface* previous = gInstalledKit;
  gInstalledKit = kit;
  return previous;
}

}  // namespace zx
