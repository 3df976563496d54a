// What the main window shows of the application, taken at each repaint the application asks
// for, as the main window takes it: the Device menu, the recent lists, every command's
// enabling and the title at CommandsChanged; the status pane, the status bar's counters and
// flags, the link indicator, the enabling and the title at StatusChanged. After a step the
// texts taken are compared with the application's state: a change that was not followed by
// its repaint leaves the windows showing the state before it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "app/command_table.h"
#include "app/status_pane.h"
#include "app/zx_app.h"
#include "engine/link/engine_state.h"

namespace zx::test {

class ShownState {
 public:
  // The application whose state the repaints take (null: the repaints take nothing).
  void Attach(app::ZxApp* app) { app_ = app; }

  // AppUi::CommandsChanged and AppUi::StatusChanged call these.
  void CommandsPainted() {
    if (app_ == nullptr) return;
    menus_ = Menus(*app_);
    enabling_ = Enabling(*app_);
    title_ = app_->Title();
  }
  void StatusPainted() {
    if (app_ == nullptr) return;
    status_ = Status(*app_);
    enabling_ = Enabling(*app_);
    title_ = app_->Title();
  }
  // The whole window painted anew: as the main window does when it opens, and as the status
  // pane's own buttons do after they change the statistics flags or counters.
  void Repaint() {
    CommandsPainted();
    StatusPainted();
  }

  // Success when every text shown is the application's state as it is now.
  ::testing::AssertionResult Current() const {
    if (app_ == nullptr) return ::testing::AssertionFailure() << "no application attached";
    std::string stale;
    const auto compare = [&stale](const char* what, const std::string& shown,
                                  const std::string& now) {
      if (shown != now)
        stale += std::string(what) + ":\n  shown: " + shown + "\n  now:   " + now + "\n";
    };
    compare("the menus (not rebuilt)", menus_, Menus(*app_));
    compare("the enabling (not refreshed)", enabling_, Enabling(*app_));
    compare("the title (not refreshed)", title_, app_->Title());
    compare("the status (not repainted)", status_, Status(*app_));
    if (stale.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << stale;
  }

  // The Device menu and the recent lists: what a CommandsChanged rebuilds.
  static std::string Menus(app::ZxApp& app) {
    std::string text = "Device menu:";
    for (int id : app.DeviceMenu())
      text += " " + std::to_string(id);
    text += "; recent files:";
    for (const std::string& name : app.Recent().dataFiles.Entries())
      text += " " + name;
    text += "; recent projects:";
    for (const std::string& name : app.Recent().projects.Entries())
      text += " " + name;
    return text;
  }
  // Every command's enabling: the menus' items, the recent entries, the toolbar's buttons.
  static std::string Enabling(const app::ZxApp& app) {
    std::string text = "enabled:";
    const auto add = [&](int id) {
      if (app.Enabled(id)) text += " " + std::to_string(id);
    };
    for (const app::CommandInfo& c : app::Commands())
      add(c.id);
    for (int id = app::kCmdRecentFile1; id <= app::kCmdRecentFile4; ++id)
      add(id);
    for (int id = app::kCmdRecentProject1; id <= app::kCmdRecentProject4; ++id)
      add(id);
    return text;
  }
  // The status pane's every text, the status bar's counter and flags, the link indicator.
  static std::string Status(app::ZxApp& app) {
    const app::StatusPaneTexts t = app.Pane().Texts();
    std::string text;
    for (const std::string* field : {&t.device,      &t.adapter,      &t.fileName,
                                     &t.note,        &t.pins,         &t.checksum,
                                     &t.sizeLabel,   &t.size,         &t.codeLabel1,
                                     &t.code1,       &t.codeLabel2,   &t.code2,
                                     &t.vccLabel,    &t.vcc,          &t.vppLabel,
                                     &t.vpp,         &t.currentCount, &t.currentFailures,
                                     &t.targetCount, &t.maxFailures,  &t.programmer})
      text += *field + "|";
    text += t.deviceSet ? "device set|" : "no device|";
    text += t.fileHighlighted ? "highlighted|" : "plain|";
    text += app.CounterText() + "|flags " + std::to_string(gStatCounters.flags & 3) + "|link " +
            std::to_string(gPortLinkIcon);
    return text;
  }

 private:
  app::ZxApp* app_ = nullptr;
  std::string menus_, enabling_, title_, status_;
};

}  // namespace zx::test
