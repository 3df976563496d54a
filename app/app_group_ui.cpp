/*
 * Passes the group's newly selected device to the status pane, then refreshes the device view.
 */
#include "app/app_group_ui.h"

#include "app/zx_app.h"
#include "services/shell.h"

namespace zx::app {

void AppGroupUi::SetDevice(const TSelectedDevice& device, const TDev* record) {
  app_.Pane().SetDevice(device, record);
  RefreshDevView();
}

}  // namespace zx::app
