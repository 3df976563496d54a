// What the application asks of its windows: the dialogs it runs and the repaints it needs.
// The Qt windows implement it (ui/); tests implement it with a scripted fake.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/project_file.h"
#include "app/self_test.h"
#include "devicedb/selected_device.h"
#include "engine/link/engine_state.h"

namespace zx::app {

class DeviceSelector;

struct AboutTexts {
  std::string caption;  // "About Zentrix-R7PL/USB" ("About Zentrix-R7USB" in ZxUsb)
  std::string maker;    // "Kestrelon Rizirired Corp."
  std::string version;  // "Zentrix-R7PL/USB for Linux Ver. 14.20.00"
  // The link's own texts: the two plug-in versions in ZxPar; in ZxUsb the USB driver version,
  // the USB speed and the model-and-version line of the last search (empty when it found none).
  std::vector<std::string> linkTexts;
  std::string system;  // the operating system's description
  std::string link;    // which programmer the program talks to
};

class AppUi {
 public:
  virtual ~AppUi() = default;

  // ---- Dialogs (each modal; false: cancelled) ----
  // The project file dialog ("Load A Project File" / "Save A Project File"), opened in
  // `folder` (an existing one) with `initialName` (a name without a folder) chosen there.
  virtual bool ChooseProjectFile(bool save, const std::string& folder,
                                 const std::string& initialName, std::string* path) = 0;
  // "Project Description" over the texts; the file name is shown.
  virtual bool EditProjectDescription(const std::string& path, ProjectDescription* texts) = 0;
  // "Change Device" over the selector (its database open, its search started from the state
  // file); *device overwritten on OK only.
  virtual bool SelectDevice(DeviceSelector& selector, TSelectedDevice* device) = 0;
  // "Auto Select EPROM" over the selector (its lists those of the codes read from the chip).
  virtual bool AutoSelectDevice(DeviceSelector& selector, TSelectedDevice* device) = 0;
  // "Set Parallel Port"; the ports found on the system are offered.
  virtual bool EditPortSettings(TPortSettings* settings) = 0;
  virtual void ShowAbout(const AboutTexts& texts) = 0;
  // "Set Print Range" (values hexadecimal, inside 0..sizeLimit-1).
  virtual bool EditPrintRange(uint32_t* start, uint32_t* end, uint32_t sizeLimit) = 0;
  // The hex dump to a printer (or a PDF file) or in a preview window.
  virtual void Print(bool preview) = 0;
  virtual void ShowHelp() {}
  // The help mode: the next click on a window, a button or a menu item tells what it is for.
  virtual void ContextHelp() {}
  // "Hardware Self-Test" over the options: true for Execute (the options as chosen), false for
  // Done.
  virtual bool EditSelfTestOptions(TSelfTestOptions* /*options*/) { return false; }

  // ---- Repaints ----
  // The menus, the recent lists, the toolbar and the title follow the application's state.
  virtual void CommandsChanged() = 0;
  // The status pane and the status bar's counters, with the title and the commands' enabling
  // (a step that changes no menu and no recent list asks for this repaint only).
  virtual void StatusChanged() = 0;
  // The program ends (the main window closes).
  virtual void Quit() = 0;
};

}  // namespace zx::app
