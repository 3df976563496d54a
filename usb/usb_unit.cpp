/*
 * Finds, starts, identifies and claims a USB unit through the seam, and moves its packets. A
 * search takes the lock file, lets ProbeUnit load the firmware into each present unit and read its
 * identity, then has ClaimUnit open the chosen one again and keep it. The packet functions reach
 * the unit through gUsbBackEnd and share the global buffers and gUsbPacketSize with it, so a back
 * end must be registered there first and the size must match what the unit expects. EndUsbSession
 * closes the link again.
 */
#include "usb/usb_unit.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "engine/link/prog_command.h"
#include "platform/clock.h"
#include "services/shell.h"
#include "usb/usb_lock_file.h"
#include "usb/usb_packets.h"

// Length of every command and reply packet. It goes back to 64 before freshly started firmware is
// addressed, and SetUpLink raises it once the speed is known.
uint32_t gUsbPacketSize = 64;
bool gUsbHighSpeed = false;
bool gUsbUnitOpen = false;
uint16_t gUsbSessionWord = kUsbSessionEnd;
uint8_t gUsbSendBuffer[kUsbMaxPacket] = {};
uint8_t gUsbReplyBuffer[kUsbMaxPacket] = {};
CUsbR7USB* gUsbBackEnd = nullptr;
std::string gUsbUnitSerial;

namespace {

// Asked only when a search finds two or more units; while it is null the first unit found is
// taken. Nothing here deletes it.
zx::UsbUnitChooser* gChooser = nullptr;

constexpr uint32_t kControlTimeoutMs = 1000;
// The firmware starts within this time after the CPU is let run.
constexpr uint32_t kFirmwareStartMs = 1000;
constexpr uint32_t kSpeedQueryDelayMs = 100;
constexpr uint32_t kClaimSettleMs = 500;

void Sleep(uint32_t ms) {
  zx::GetClock().SleepMs(ms);
}

// The packet size by the unit's speed, then the set-up packets that follow it: the size, the
// session word and the link start. Each result is returned in order (size, word, start).
struct LinkSetUp {
  bool size = false;
  bool word = false;
  bool start = false;
};
// The order matters: the exchange uses gUsbPacketSize as its own length, so the size is chosen
// before the first packet. All three packets are sent even when an earlier one fails, and the
// caller decides which results count: ProbeUnit requires all of them, while ClaimUnit relies on
// the identity read that follows.
LinkSetUp SetUpLink() {
  LinkSetUp r;
  gUsbPacketSize = gUsbHighSpeed ? 512 : 64;
  r.size = UsbSetPacketSize();
  gUsbSessionWord = kUsbSessionStart;
  r.word = UsbSetWord();
  r.start = UsbLinkStart();
  return r;
}

}  // namespace

// Two characters, then five bytes as two hexadecimal digits each, twelve characters in all. For
// example 'A', '-', 01, 2F, 00, 00, 10 gives "A_012f000010"; a character that is no letter or
// digit becomes '_', so the text stays printable.
std::string UsbIdentityText(const TUsbIdentity& id) {
  auto safe = [](uint8_t c) { return std::isalnum(c) ? static_cast<char>(c) : '_'; };
  char text[16];
  std::snprintf(text, sizeof text, "%c%c%2.2x%2.2x%2.2x%2.2x%2.2x", safe(id[0]), safe(id[1]), id[2],
                id[3], id[4], id[5], id[6]);
  return text;
}

namespace zx {
void SetUsbUnitChooser(UsbUnitChooser* chooser) {
  gChooser = chooser;
}
}  // namespace zx

// ---- CUsbR7USB ------------------------------------------------------------------------------

CUsbR7USB::CUsbR7USB(zx::UsbSeam& seam, uint16_t vendorId, const zx::UsbFirmwareImage* firmware)
    : seam_(seam), vendorId_(vendorId), firmware_(firmware) {}

// The members release the handle before the device, as Close does.
CUsbR7USB::~CUsbR7USB() {
  // Only its own registration is withdrawn; another back end registered meanwhile stays in place.
  if (gUsbBackEnd == this) gUsbBackEnd = nullptr;
}

// Unit numbers are indexes into this list, which is cut to kUsbMaxUnits. They hold for one
// enumeration only, which is why table entries also keep the device itself.
std::vector<std::shared_ptr<zx::UsbDeviceRef>> CUsbR7USB::PresentUnits() {
  auto units = seam_.Enumerate(vendorId_, kUsbProductId);
  if (units.size() > static_cast<size_t>(kUsbMaxUnits)) units.resize(kUsbMaxUnits);
  return units;
}

// Any unit opened before is closed first, so after a failure no unit is open. The new handle stays
// local until its interface is claimed; on an early return its destruction closes it.
bool CUsbR7USB::OpenDevice(const std::shared_ptr<zx::UsbDeviceRef>& device) {
  Close();
  if (!device) return Step(false);
  int status = zx::kUsbOk;
  std::unique_ptr<zx::UsbDeviceHandle> handle = device->Open(&status);
  if (!handle) {
    // A unit this user may not open is worth telling: it looks like no unit at all otherwise.
    Failed(device.get(), zx::UsbStatusText(status != zx::kUsbOk ? status : zx::kUsbErrorOther));
    return Step(false);
  }
  // Another program holding the unit, or a unit gone meanwhile.
  status = handle->ClaimInterface();
  if (status != zx::kUsbOk) {
    Failed(device.get(), zx::UsbStatusText(status));
    return Step(false);
  }
  handle_ = std::move(handle);
  device_ = device;
  alt_ = 0;
  return Step(true);
}

bool CUsbR7USB::OpenUnit(uint8_t n) {
  const auto units = PresentUnits();
  // The old unit is closed here too, so a number out of range ends in the same state as a failed
  // open.
  if (n >= units.size()) {
    Close();
    return Step(false);
  }
  return OpenDevice(units[n]);
}

void CUsbR7USB::Close() {
  handle_.reset();
  device_.reset();
  // 0xFF stands for no setting selected, so the check for setting 1 in FindEndPoints cannot pass
  // on a closed unit.
  alt_ = 0xFF;
}

bool CUsbR7USB::MatchModelPid() {
  return Step(device_ && device_->VendorId() == vendorId_ && device_->ProductId() == kUsbProductId);
}

bool CUsbR7USB::SelectAltSetting(uint8_t alt) {
  if (!handle_) return Step(false);
  // alt_ mirrors the unit's setting and changes only after an accepted request, so a repeated
  // selection costs no transfer and a failed one is tried again.
  if (alt_ == alt) return Step(true);
  const int status = handle_->SetAltSetting(alt);
  if (status != zx::kUsbOk) {
    Failed(device_.get(),
           "alternate setting " + std::to_string(alt) + ": " + zx::UsbStatusText(status));
    return Step(false);
  }
  alt_ = alt;
  return Step(true);
}

// Needs alternate setting 1. The maximum packet size of EP2 becomes gUsbPacketSize when it is 64
// or 512; EP4 and EP8 only have to exist, since a missing end point reports a negative size.
bool CUsbR7USB::FindEndPoints() {
  if (!handle_ || alt_ != 1) return Step(false);
  const int ep2 = handle_->MaxPacketSize(kUsbEp2Out);
  const bool present =
      ep2 > 0 && handle_->MaxPacketSize(kUsbEp4Out) > 0 && handle_->MaxPacketSize(kUsbEp8In) > 0;
  if (!present || !IsUsbPacketSize(static_cast<uint32_t>(ep2))) return Step(false);
  gUsbPacketSize = static_cast<uint32_t>(ep2);
  return Step(true);
}

// Writes one byte to the CPU control address: 1 holds the controller's CPU, 0 lets it run. Success
// is a count of exactly 1; a count of 0 carries no error code of its own and is reported as an I/O
// error. With `report` false a refusal stays silent.
bool CUsbR7USB::CpuControl(uint8_t b, bool report) {
  if (!handle_ || !stepOk_) return false;
  const int r = handle_->ControlOut(zx::kFirmwareLoadRequest, zx::kCpuControlAddress, 0, &b, 1,
                                    kControlTimeoutMs);
  if (r != 1 && report)
    Failed(device_.get(), std::string("the controller's CPU control was not accepted: ") +
                              zx::UsbStatusText(r < 0 ? r : zx::kUsbErrorIo));
  return Step(r == 1);
}

// problem_ keeps the first failure, which is usually the cause of those after it. failing_ limits
// the printed messages to one per run of failures: three failed transfers in a row print once, and
// a complete transfer in Transferred arms the message again. While collecting_ is not 0 nothing is
// printed, but problem_ is still filled.
void CUsbR7USB::Failed(const zx::UsbDeviceRef* where, const std::string& what) {
  const std::string text = where != nullptr ? where->Location() + ": " + what : what;
  if (problem_.empty()) problem_ = text;
  if (collecting_ == 0 && !failing_) PrintMsg(kMsgError, "     %s", text.c_str());
  failing_ = true;
}

// A transfer that ends without error but short is a failure too: 32 bytes of a 64-byte reply give
// "32 of 64 bytes came".
bool CUsbR7USB::Transferred(int status, int moved, int n, const char* what, bool in) {
  if (status == zx::kUsbOk && moved == n) {
    failing_ = false;
    return true;
  }
  std::string reason;
  if (status != zx::kUsbOk)
    reason = zx::UsbStatusText(status);
  else
    reason =
        std::to_string(moved) + " of " + std::to_string(n) + " bytes " + (in ? "came" : "went");
  Failed(device_.get(), std::string(what) + ": " + reason);
  return false;
}

bool CUsbR7USB::HoldCpu() {
  return WriteCpuControl(1);
}

bool CUsbR7USB::RunCpu() {
  return WriteCpuControl(0);
}

// Each call stands left of `&& ok`, so a failed step does not skip the next. Close comes last
// because both steps before it need the handle. stepOk_ is set anew from the handle alone, since
// CpuControl sends nothing while it is false and an earlier failure would otherwise block the
// clean-up.
bool CUsbR7USB::Finish() {
  bool ok = handle_ != nullptr;
  stepOk_ = ok;
  ok = WriteCpuControl(0) && ok;
  ok = SelectAltSetting(0) && ok;
  Close();
  return ok;
}

uint32_t CUsbR7USB::GetDriverVersion() {
  return seam_.StackVersion();
}

// 1 when the stack reports a version, otherwise 0. EndUsbSession and EnsureUsbUnit go to
// RebootUsbUnit for anything but 1.
int CUsbR7USB::GetDriverVersionFields() {
  return seam_.StackVersion() != 0 ? 1 : 0;
}

// Holds the CPU, writes the image record by record to the addresses it names, then lets the CPU
// run. Both checks of the image come before HoldCpu, so an unusable image leaves the controller as
// it was.
bool CUsbR7USB::DownloadFirmware() {
  if (!handle_ || !stepOk_) return false;
  // The folder the image is looked for in, for the messages.
  const std::string& path = firmwarePath_;
  // The cut keeps the slash: "fw/a.bin" gives "fw/", and a path without a slash gives an empty
  // folder.
  const size_t cut = path.rfind('/');
  const std::string folder = cut != std::string::npos ? path.substr(0, cut + 1) : "";
  if (firmware_ == nullptr) {
    Failed(nullptr, "the USB controller firmware cannot be used: " +
                        (firmwareLoadProblem_.empty()
                             ? std::string(zx::kFirmwareFileName) + " was not loaded"
                             : firmwareLoadProblem_));
    return Step(false);
  }
  if (firmware_->placeholder && !seam_.Simulated()) {
    Failed(nullptr, std::string("the USB controller firmware ") + zx::kFirmwareFileName +
                        " is a generated placeholder: install the firmware supplied with the "
                        "programmer under that name in " +
                        (folder.empty() ? std::string("the program's folder") : folder));
    return Step(false);
  }
  bool ok = HoldCpu();
  // The first record not written in full ends the loop. The message counts records from 1, so
  // index 0 is shown as record 1.
  for (size_t i = 0; ok && i < firmware_->records.size(); ++i) {
    const zx::UsbFirmwareRecord& r = firmware_->records[i];
    const auto n = static_cast<uint16_t>(r.data.size());
    const int written = handle_->ControlOut(zx::kFirmwareLoadRequest, r.address, 0, r.data.data(),
                                            n, kControlTimeoutMs);
    ok = written == n;
    if (!ok) {
      char where[64];
      std::snprintf(where, sizeof where, " (record %zu at %04x): ", i + 1, r.address);
      Failed(device_.get(), "the controller firmware was not accepted" + std::string(where) +
                                zx::UsbStatusText(written < 0 ? written : zx::kUsbErrorIo));
    }
    Step(ok);
  }
  // After a refused record the CPU is not started here; ProbeUnit and ClaimUnit then call Finish,
  // which writes 0 to the CPU control.
  ok = ok && RunCpu();
  Sleep(kFirmwareStartMs);
  return Step(ok);
}

// Sends a full packet of gUsbPacketSize bytes however short the command is; UsbExchange has zeroed
// the rest.
bool CUsbR7USB::SendCommandPacket() {
  if (!handle_ || !IsUsbPacketSize(gUsbPacketSize)) return Step(false);
  const int n = static_cast<int>(gUsbPacketSize);
  int moved = 0;
  const int r = handle_->BulkOut(kUsbEp2Out, gUsbSendBuffer, n, &moved, kUsbTransferTimeoutMs);
  // A stalled end point refuses further transfers until its halt is cleared, so without this the
  // next command would fail as well.
  if (r == zx::kUsbErrorPipe) handle_->ClearHalt(kUsbEp2Out);
  return Step(Transferred(r, moved, n, "command packet on EP2", false));
}

bool CUsbR7USB::WriteDataBlock(const uint8_t* data, uint32_t n) {
  if (!handle_) return Step(false);
  int moved = 0;
  const int r =
      handle_->BulkOut(kUsbEp4Out, data, static_cast<int>(n), &moved, kUsbTransferTimeoutMs);
  if (r != zx::kUsbOk) handle_->ClearHalt(kUsbEp4Out);
  return Step(Transferred(r, moved, static_cast<int>(n), "block data on EP4", false));
}

// Throws away packets still waiting on EP8 after a failed read; a late one would otherwise be
// taken for the reply to the next command. It stops at the first read that fails, normally by
// time-out, and kUsbDrainMaxPackets bounds it for a unit that keeps sending.
void CUsbR7USB::Drain() {
  uint8_t scrap[kUsbMaxPacket];
  for (int i = 0; handle_ && i < kUsbDrainMaxPackets; ++i) {
    int moved = 0;
    if (handle_->BulkIn(kUsbEp8In, scrap, kUsbMaxPacket, &moved, kUsbDrainTimeoutMs) != zx::kUsbOk)
      break;
  }
}

bool CUsbR7USB::ReadDataBlock(uint8_t* data, uint32_t n) {
  if (!handle_) return Step(false);
  int moved = 0;
  const int r =
      handle_->BulkIn(kUsbEp8In, data, static_cast<int>(n), &moved, kUsbTransferTimeoutMs);
  if (Transferred(r, moved, static_cast<int>(n), "block data from EP8", true)) return Step(true);
  // A failed block read also clears the status word, so that UsbReplyStatus gives 0 (failure)
  // instead of the value of an earlier reply.
  gUsbReplyBuffer[0] = gUsbReplyBuffer[1] = 0;
  if (r == zx::kUsbErrorPipe) handle_->ClearHalt(kUsbEp8In);
  Drain();
  return Step(false);
}

bool CUsbR7USB::ReadReplyPacket() {
  // Cleared before the checks, so that an early return cannot leave the previous reply's status
  // looking like success.
  gUsbReplyBuffer[0] = gUsbReplyBuffer[1] = 0;
  if (!handle_ || !IsUsbPacketSize(gUsbPacketSize)) return Step(false);
  const int n = static_cast<int>(gUsbPacketSize);
  int moved = 0;
  const int r = handle_->BulkIn(kUsbEp8In, gUsbReplyBuffer, n, &moved, kUsbTransferTimeoutMs);
  if (Transferred(r, moved, n, "reply packet from EP8", true)) return Step(true);
  // A read that failed part-way may already have written a status word, so it is cleared once
  // more.
  gUsbReplyBuffer[0] = gUsbReplyBuffer[1] = 0;
  if (r == zx::kUsbErrorPipe) handle_->ClearHalt(kUsbEp8In);
  Drain();
  return Step(false);
}

// Presence is tested by letting the CPU run, which changes nothing on a unit already running.
// Without a current unit or an open handle the answer is false and nothing is sent.
bool CUsbR7USB::IsUnitPresent() {
  if (current_.number == kUsbNoUnit || !handle_) return false;
  // A refused write here only says that the unit is gone; the caller looks for it again.
  return CpuControl(0, false);
}

// The exchange goes through gUsbBackEnd, so this object has to be the registered one for the
// identity to be that of its own unit. After a failure the identity is all zeros.
bool CUsbR7USB::ReadUnitIdentity(TUsbIdentity* identity) {
  identity->fill(0);
  if (!UsbExchange({USB_LINK_CONTROL, zx::kLongFormMark1, zx::kLongFormMark2, USB_READ_IDENTITY},
                   true))
    return false;
  // The identity starts behind the two bytes of the status word.
  std::memcpy(identity->data(), gUsbReplyBuffer + 2, kUsbIdentitySize);
  return true;
}

// Opens unit n, starts its firmware, reads the identity and closes the unit again. Nothing stays
// claimed, so the next unit can be probed and the chosen one is opened anew by ClaimUnit.
bool CUsbR7USB::ProbeUnit(uint8_t n, TUsbIdentity* identity) {
  identity->fill(0);
  if (!OpenUnit(n)) return false;
  if (!MatchModelPid()) {
    Close();
    return false;
  }
  bool ok = SelectAltSetting(1) && FindEndPoints() && DownloadFirmware();
  if (ok) {
    // FindEndPoints may have left 512 here. Until the speed is known, packets are exchanged with
    // 64 bytes.
    gUsbPacketSize = 64;
    ok = UsbSetPacketSize();
    Sleep(kSpeedQueryDelayMs);
    ok = ok && UsbQuerySpeed();
  }
  if (ok) {
    const LinkSetUp link = SetUpLink();
    ok = link.size && link.word && link.start && ReadUnitIdentity(identity);
  }
  if (ok) ok = SelectAltSetting(0);
  // Finish is called on its own line because `ok && Finish()` would leave the unit open after a
  // failed step.
  const bool finished = Finish();
  return ok && finished;
}

// Opens the current entry's unit unless one is already open, loads the firmware again and requires
// the identity the search found. On success the unit stays open with its link started; on failure
// it is closed and gUsbUnitOpen is false.
bool CUsbR7USB::ClaimUnit() {
  const TUsbUnitEntry wanted = current_;
  if (!gUsbUnitOpen) {
    if (!wanted.device || !OpenDevice(wanted.device) || !MatchModelPid()) {
      Close();
      return false;
    }
    gUsbUnitOpen = true;
  }
  bool ok = SelectAltSetting(1) && FindEndPoints() && DownloadFirmware();
  if (ok) {
    gUsbPacketSize = 64;
    ok = UsbSetPacketSize();
  }
  if (ok) {
    // The result may be ignored: a refused size leaves 64 in place, and SetUpLink sets the size
    // from the speed in any case.
    UsbQueryPacketSize();
    ok = UsbQuerySpeed();
  }
  TUsbIdentity identity{};
  if (ok) {
    SetUpLink();
    ok = ReadUnitIdentity(&identity) && identity == wanted.identity;
  }
  if (!ok) {
    Finish();
    gUsbUnitOpen = false;
    return false;
  }
  Sleep(kClaimSettleMs);
  return true;
}

// Starts each present unit in turn until one answers with the wanted identity. On a match current_
// names that unit, but its session has been ended. Without a match current_ has no unit and keeps
// the wanted identity for a later search.
bool CUsbR7USB::FindUnitByIdentity(const TUsbIdentity& wantedIdentity) {
  // The identity stays the current one while no unit is; it may be the current one's own.
  const TUsbIdentity wanted = wantedIdentity;
  current_ = TUsbUnitEntry{kUsbNoUnit, wanted, nullptr};
  const auto units = PresentUnits();
  for (size_t n = 0; n < units.size(); ++n) {
    if (!OpenDevice(units[n])) continue;  // held by another program, or gone
    if (!MatchModelPid()) {
      Close();
      continue;
    }
    gUsbUnitOpen = true;
    TUsbIdentity identity{};
    bool ok = SelectAltSetting(1) && FindEndPoints();
    const bool downloaded = ok && DownloadFirmware();
    if (downloaded) {
      gUsbPacketSize = 64;
      ok = UsbSetPacketSize() && UsbQuerySpeed();
      gUsbSessionWord = kUsbSessionStart;
      ok = ok && UsbSetWord() && UsbLinkStart() && ReadUnitIdentity(&identity);
    }
    // The session ends whatever happened, so the unit is left idle.
    current_ = TUsbUnitEntry{static_cast<uint8_t>(n), identity, units[n]};
    // current_ is filled in before this call because IsUnitPresent is false while the number is
    // kUsbNoUnit, and EndUsbSession would then close the unit without sending the link end.
    EndUsbSession();
    if (ok && downloaded && identity == wanted) return true;
    current_ = TUsbUnitEntry{kUsbNoUnit, wanted, nullptr};
    if (!downloaded && ok) return false;  // a unit that takes no firmware ends the search
  }
  return false;
}

// ---- the unit sequences ---------------------------------------------------------------------

bool FindUsbUnit() {
  return gUsbBackEnd != nullptr && !gUsbBackEnd->PresentUnits().empty();
}

bool IsUsbDeviceOpen() {
  return gUsbBackEnd != nullptr && gUsbBackEnd->UnitOpen();
}

bool OpenUsbUnit(uint8_t n) {
  if (gUsbBackEnd == nullptr || !gUsbBackEnd->OpenUnit(n)) return false;
  if (!gUsbBackEnd->MatchModelPid()) {
    gUsbBackEnd->Close();
    return false;
  }
  if (!gUsbBackEnd->SelectAltSetting(1)) {
    gUsbBackEnd->Close();
    return false;
  }
  gUsbUnitOpen = true;
  return true;
}

// Takes the first unit that opens and has the expected end points, and leaves it open in alternate
// setting 1 as the current one. Its identity is not read, and setting gUsbUnitOpen is left to the
// caller.
bool ClaimIdleUsbUnit() {
  if (gUsbBackEnd == nullptr) return false;
  const auto units = gUsbBackEnd->PresentUnits();
  for (size_t n = 0; n < units.size(); ++n) {
    if (!gUsbBackEnd->OpenDevice(units[n])) continue;
    // The order is needed: FindEndPoints refuses any setting but 1.
    if (gUsbBackEnd->MatchModelPid() && gUsbBackEnd->SelectAltSetting(1) &&
        gUsbBackEnd->FindEndPoints()) {
      TUsbUnitEntry entry;
      entry.number = static_cast<uint8_t>(n);
      entry.device = units[n];
      gUsbBackEnd->SetCurrent(entry);
      return true;
    }
    gUsbBackEnd->Close();
  }
  return false;
}

// Closes the session of the current unit. A unit that no longer answers is just closed, with false
// as the result.
bool EndUsbSession() {
  CUsbR7USB* be = gUsbBackEnd;
  if (be == nullptr) {
    gUsbUnitOpen = false;
    return false;
  }
  if (!be->IsUnitPresent()) {
    gUsbUnitOpen = false;
    be->Close();
    return false;
  }
  if (be->GetDriverVersionFields() != 1) {
    gUsbUnitOpen = false;
    return RebootUsbUnit();
  }
  bool ok = true;
  if (gUsbUnitOpen) {
    gUsbPacketSize = 64;
    // Every packet is sent even when the one before it failed; `ok` only collects the results.
    // Packets go back to 64 bytes first, and the link end comes last because it closes the
    // exchange.
    ok = UsbSetPacketSize() && ok;
    gUsbSessionWord = kUsbSessionEnd;
    ok = UsbSetWord() && ok;
    ok = UsbLinkEnd() && ok;
  }
  // Alternate setting 0, the CPU let run and the unit closed, also after a failed step.
  ok = be->Finish() && ok;
  gUsbUnitOpen = false;
  return ok;
}

// Starts the firmware and the link again on the open unit, or on the first idle one when none is
// open. On success the unit stays open; when the firmware or the speed query fails it is closed.
bool RebootUsbUnit() {
  CUsbR7USB* be = gUsbBackEnd;
  if (be == nullptr) return false;
  if (!gUsbUnitOpen) {
    if (!ClaimIdleUsbUnit()) return false;
    gUsbUnitOpen = true;
  }
  bool ok = be->SelectAltSetting(1) && (be->FindEndPoints(), true) && be->DownloadFirmware();
  if (ok) {
    gUsbPacketSize = 64;
    ok = UsbSetPacketSize() && UsbQuerySpeed();
  }
  if (!ok) {
    be->Finish();
    gUsbUnitOpen = false;
    return false;
  }
  SetUpLink();
  Sleep(kClaimSettleMs);
  return true;
}

// True when the current unit answers and the stack's version is known. A unit that does not answer
// is closed, and no other is looked for.
bool EnsureUsbUnit() {
  if (gUsbBackEnd == nullptr) return false;
  if (!gUsbBackEnd->IsUnitPresent()) {
    gUsbBackEnd->Close();
    return false;
  }
  if (gUsbBackEnd->GetDriverVersionFields() == 1) return true;
  gUsbUnitOpen = false;
  return RebootUsbUnit();
}

// Returns 1 when a unit was claimed and 0 otherwise; UsbSearchProblem then gives the recorded
// reason.
int SearchAndClaimUsbUnit() {
  CUsbR7USB* be = gUsbBackEnd;
  if (be == nullptr) return 0;
  EndUsbSession();
  be->ClearProblems();
  std::vector<TUsbUnitEntry>& table = be->Units();
  table.clear();
  // Held until the function returns, so probing, choosing and claiming are one exclusive step
  // towards other programs. The destructor releases it on every return.
  zx::UsbLockFile lock;
  if (!lock.Open()) {
    be->Failed(lock.Problem());
    return 0;
  }
  const auto units = be->PresentUnits();
  for (size_t n = 0; n < units.size(); ++n) {
    TUsbIdentity identity{};
    // The table keeps the unit itself, so the claim below reaches the unit that was probed
    // even when the bus was enumerated anew in between.
    if (be->ProbeUnit(static_cast<uint8_t>(n), &identity))
      table.push_back({static_cast<uint8_t>(n), identity, units[n]});
  }
  if (table.empty()) return 0;
  // The choice is an index into the table, not a unit number: if only units 0 and 2 answered the
  // probe, choice 1 means unit 2. An index out of range falls back to the first entry.
  size_t chosen = 0;
  if (table.size() >= 2 && gChooser != nullptr) {
    std::vector<std::string> lines;
    for (const TUsbUnitEntry& e : table)
      lines.push_back(UsbIdentityText(e.identity));
    chosen = gChooser->Choose(lines);
    if (chosen >= table.size()) chosen = 0;
  }
  be->SetCurrent(table[chosen]);
  if (!be->ClaimUnit()) return 0;
  // Set only after the claim has confirmed the identity.
  gUsbUnitSerial = UsbIdentityText(table[chosen].identity);
  return 1;
}

std::string UsbSearchProblem() {
  return gUsbBackEnd != nullptr ? gUsbBackEnd->Problem() : std::string();
}

// Resets the shared state only: gUsbBackEnd stays registered and no open unit is closed. The
// chooser is dropped, so it has to be set again before a search that should ask.
void ResetUsbUnitState() {
  gUsbPacketSize = 64;
  gUsbHighSpeed = false;
  gUsbUnitOpen = false;
  gUsbSessionWord = kUsbSessionEnd;
  std::memset(gUsbSendBuffer, 0, sizeof gUsbSendBuffer);
  std::memset(gUsbReplyBuffer, 0, sizeof gUsbReplyBuffer);
  gUsbUnitSerial.clear();
  gUsbStatusRecord = TUsbStatusRecord{};
  gUsbOutputByte = 0;
  gChooser = nullptr;
}
