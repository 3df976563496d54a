// Mass production: device after device is programmed as the operator inserts it; the socket
// contacts tell when a device was removed and when a new one sits in place.
#include <algorithm>
#include <memory>
#include <string>

#include "engine/groups/dev_group.h"
#include "engine/groups/group_ui.h"
#include "engine/kernel/hw_commands.h"
#include "engine/link/engine_state.h"
#include "services/shell.h"

namespace {

// Caps for the debounce counts. WaitForNextDevice raises good and removal by one when the contact
// bounces and keeps the raised values for the following devices, so without a cap a bouncing
// socket would make the wait longer and longer.
constexpr int kMaxGood = 12;
constexpr int kMaxRemoval = 6;

// Statistics flags.
constexpr int32_t kStatCount = 1;
constexpr int32_t kStatAlarm = 2;
constexpr int32_t kStatMassProduction = 4;

// The counts are polls of the socket. Without an adapter good is 5, which gives alarm 125 and
// rearm 10; with one they are 8, 200 and 16. When WaitForNextDevice raises good by one it adds 25
// to alarm and 2 to rearm, so the ratios stay the same.
void InitDebounce(TProgramableDevGroup::MassDebounce& d, bool adapter) {
  d.good = adapter ? 8 : 5;
  d.removal = 3;
  d.alarm = 25 * d.good;
  d.rearm = 2 * d.good;
}

// The alarm of a device that stays misplaced or with poor contact.
void SoundAlarm(int* armed) {
  PlayChord();
  // Only an armed alarm shows the busy LED and waits. Later alarms just play the chord and light
  // the fail LED, until enough empty polls arm it again.
  if (*armed) {
    *armed = 0;
    HwSetLeds(0);  // busy LED
    HwDelay(40000);
  }
  HwSetLeds(1);  // fail LED
}

}  // namespace

// Returns 0 when the operator declines or the window does not open, and 1 once the loop has run,
// whatever became of the devices.
int TProgramableDevGroup::RunMassProduction() {
  massProductionStop = 0;
  if (MsgBoxFmt(kBoxOkCancel | kIconQuestion, "%s",
                "<<MASS PRODUCTION MODE>> is a special operation mode. Please refer to On-Line "
                "help for detail before operation ! Are you going to enter <<MASS PRODUCTION "
                "MODE>> ?") != kIdOk)
    return 0;
  capacitorAdapter =
      AskYesNo("Are you going to use an adapter with a capacitor between VCC(s) and GND(s) ?");
  OperationOptions();
  Configuration();
  if (RunStatConfigDialog()) RefreshDevView();

  std::unique_ptr<zx::MassProductionView> view = zx::GroupUiServices().OpenMassProductionView();
  if (!view) {
    PrintMsg(kMsgError, "The mass production window cannot be opened !");
    return 0;
  }
  PrintMsg(kMsgResult, "Enter Mass Production Mode...");
  // No device has been handled yet, so the first removal wait blinks as it does after a pass.
  gMassProductionResult = 1;
  InitDebounce(massDebounce, selectedDevice != nullptr && selectedDevice->adapterIndex != 0);
  // The four counter texts: failures, current count, target count, maximum failures.
  std::string counters[4] = {"None", "None", "None", "None"};
  const auto showCounters = [&] {
    view->SetCounters(counters[0], counters[1], counters[2], counters[3]);
  };
  showCounters();
  gMassResultColour = kMassColourPass;
  gStatCounters.countThisOperation = (gStatCounters.flags & kStatMassProduction) != 0;

  while (BeginOperation()) {
    // This copy also serves the limit test at the end of the pass, whereas the counts there are
    // read anew after FinishOperation.
    const int32_t flags = gStatCounters.flags;
    // The counts and the limits are shown each by their own flag.
    if (flags & kStatMassProduction) {
      counters[0] = std::to_string(gStatCounters.currentFailures);
      counters[1] = std::to_string(gStatCounters.currentCount);
    }
    if (flags & kStatAlarm) {
      counters[2] = std::to_string(gStatCounters.targetCount);
      counters[3] = std::to_string(gStatCounters.maxFailures);
    }
    showCounters();
    view->Repaint(false);
    const int result = WaitForNextDevice(*view);
    gMassProductionResult = result;
    FinishOperation(result, massProductionStop);
    // A timed-out link ends the run just as the operator's stop does; otherwise the loop would go
    // on to wait for another device.
    if (gLinkError == kLinkTimeout) massProductionStop = 1;
    gMassResultColour = result ? kMassColourPass : kMassColourFail;
    if (massProductionStop) break;
    // The question needs both statistics flags and counting switched on. Reaching a limit is
    // enough: with a target of 100 it is asked at 100, not at 101.
    if (gStatCounters.countThisOperation && (flags & kStatCount) && (flags & kStatAlarm) &&
        (gStatCounters.currentCount >= gStatCounters.targetCount ||
         gStatCounters.currentFailures >= gStatCounters.maxFailures)) {
      if (!AskYesNo("Statistic counter exceed preset value ! Press OK if you want to continue !"))
        break;
    }
  }
  PrintMsg(kMsgResult, "End of Mass Production Mode !");
  view.reset();
  return 1;
}

// Returns the result of Program, or 0 after a stop or a failed hardware call, which the caller
// shows as a failure. The debounce counts are changed through a reference, so what is learned
// about the socket outlasts this call.
int TProgramableDevGroup::WaitForNextDevice(zx::MassProductionView& view) {
  MassDebounce& d = massDebounce;
  if (d.good == 0) InitDebounce(d, selectedDevice != nullptr && selectedDevice->adapterIndex != 0);

  // ---- Phase 1: the socket must be emptied ----
  view.SetMessage("Please remove the device on socket !");
  if (!HwSetLeds(3)) return 0;
  const int blink = gMassProductionResult ? 2 : 1;
  bool ignored = false;
  {
    int empty = 0;
    int shown = 0;
    bool lit = false;
    for (;;) {
      if (!HwDelay(20000)) return 0;
      const int pumped = view.PumpMessages();
      if (pumped == 2) {
        massProductionStop = 1;
        return 0;
      }
      // Ignoring the removal also skips the wait for a new device: the device now in the socket is
      // programmed at once.
      if (pumped == 1) {
        ignored = true;
        break;
      }
      std::string text;
      int status = kInsertMisplaced;
      CheckInsertion(&text, &status, capacitorAdapter);
      if (status == kInsertNone || status == kInsertEmptyAdapter) {
        // The test comes before the increment, so with removal at 3 the fourth empty poll in a row
        // ends the wait.
        if (empty >= d.removal) break;
        ++empty;
      } else {
        // Contact after some empty polls means the device was still being moved, so later removals
        // must stay empty one poll longer.
        if (empty > 0) d.removal = std::min(d.removal + 1, kMaxRemoval);
        empty = 0;
        if (shown++ % 3 == 0) {
          view.SetStatus(text);
          view.SetSocketState(status == kInsertInPlace ? gSocketDeviceMask : gSocketContacts);
          view.Repaint(false);
        }
      }
      lit = !lit;
      if (!HwSetLeds(lit ? blink : 3)) return 0;
    }
  }
  if (!ignored) {
    gMassResultColour = kMassColourPass;
    if (!HwSetLeds(blink)) return 0;
    if (massProductionStop) return 0;
  }

  // ---- Phase 2: a new device must sit in place ----
  int good = 0, misplaced = 0, poor = 0, empty = 0, shown = 0;
  int armed = 1;
  const std::string note = GetAutoIncText();
  view.SetNote(note.empty() ? "Automatic increment disabled" : note);
  view.SetMessage("Please insert a new device on socket !");
  view.SetStatus("");
  view.Repaint(true);
  if (!ignored) {
    int lastStatus = -1;
    std::string lastText;
    bool program = false;
    for (;;) {
      if (!HwDelay(20000)) break;
      const int pumped = view.PumpMessages();
      if (pumped == 2) {
        massProductionStop = 1;
        break;
      }
      if (pumped == 1) {
        program = true;
        break;
      }
      std::string text;
      int status = kInsertMisplaced;
      CheckInsertion(&text, &status, capacitorAdapter);
      lastStatus = status;
      lastText = text;
      if (status == kInsertInPlace) {
        // With good at 5, the sixth in-place poll in a row starts programming.
        if (++good >= d.good + 1) {
          program = true;
          break;
        }
        continue;
      }
      // The contact was lost again before the device counted as seated, so one more good poll is
      // required from now on.
      if (good > 0 && d.good < kMaxGood) {
        ++d.good;
        d.alarm += 25;
        d.rearm += 2;
      }
      good = 0;
      // Each state clears the counts of the others, so an alarm needs one kind of fault to last.
      // In-place polls never get here and leave these counts alone.
      switch (status) {
        case kInsertMisplaced:
          poor = empty = 0;
          if (++misplaced >= d.alarm + 1) {
            SoundAlarm(&armed);
            misplaced = 0;
          }
          break;
        case kInsertPoorContact:
          misplaced = empty = 0;
          if (++poor >= d.alarm + 1) {
            SoundAlarm(&armed);
            poor = 0;
          }
          break;
        case kInsertNone:
          misplaced = poor = 0;
          // With rearm at 10, the eleventh empty poll arms the full alarm for the next device.
          if (++empty >= d.rearm + 1) armed = 1;
          break;
        default:  // an empty adapter
          misplaced = poor = empty = 0;
          break;
      }
      if (shown++ % 3 == 0) {
        view.SetStatus(text);
        view.SetSocketState(gSocketContacts);
        view.Repaint(false);
      }
    }
    // Reached after a stop or a failed delay. A device last seen misplaced is reported with its
    // own text instead of the user break message.
    if (!program && lastStatus == kInsertMisplaced) {
      PrintMsg(kMsgError, "%s", lastText.c_str());
      return 0;
    }
    // A poll that ended on a failed transfer has not seen the new device in place: an empty
    // socket or a device with poor contact is not programmed, as the first phase ends the wait.
    if (!program && !massProductionStop) return 0;
  }
  if (massProductionStop) {
    PrintMsg(kMsgError, "User break !");
    return 0;
  }
  view.SetSocketState(gSocketDeviceMask);
  view.SetStatus("");
  view.Repaint(false);
  StartLogTimer();
  return Program();
}
