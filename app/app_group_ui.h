// The application's part of the groups' user interface: the device status pane. The editors,
// sheets and dialogs the groups open are the windows' (ui/ derives from this class).
#pragma once

#include "engine/groups/group_ui.h"

namespace zx::app {

class ZxApp;

class AppGroupUi : public GroupUi {
 public:
  explicit AppGroupUi(ZxApp& app) : app_(app) {}
  void SetDevice(const TSelectedDevice& device, const TDev* record) override;

 protected:
  ZxApp& app_;
};

}  // namespace zx::app
