// USB units: search, boot, firmware download, claim and release.
//
// A unit presents itself as a bare USB controller; before any command the computer holds the
// controller's CPU in reset, downloads the controller firmware into its memory, lets it run
// and sets up the link (packet size, speed, session word, link start). CUsbR7USB is the
// back-end that does this over the USB seam (usb/usb_seam.h), for real units through libusb
// and for simulated ones through the simulated bus; the free functions below are the search,
// claim and release sequences.
//
// A unit this program holds for a session has interface 0 claimed, alternate setting 1 and the
// firmware running; an idle unit is unclaimed in alternate setting 0. Between programs the
// claim itself marks a held unit (the kernel refuses a second claim), and the lock file
// "ZXR7USB.tkn" makes one search-and-claim at a time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "usb/usb_firmware.h"
#include "usb/usb_seam.h"

// The unit's product id; the vendor id is configurable (ZX_USB_VID, kDefaultUsbVendorId).
inline constexpr uint16_t kUsbProductId = 0x2004;
inline constexpr uint16_t kDefaultUsbVendorId = 0x04B4;
// Unit numbers are 0..126 (the places of the unit table); 255 means none.
inline constexpr int kUsbMaxUnits = 127;
inline constexpr uint8_t kUsbNoUnit = 255;
inline constexpr int kUsbIdentitySize = 7;
// The end points of a claimed unit: commands on EP2, block data out on EP4, replies and
// block data in on EP8 (EP6 is not used).
inline constexpr uint8_t kUsbEp2Out = 0x02;
inline constexpr uint8_t kUsbEp4Out = 0x04;
inline constexpr uint8_t kUsbEp6In = 0x86;
inline constexpr uint8_t kUsbEp8In = 0x88;
// Every data transfer waits at most this long; the unit's own time-out (sent with each
// deadline) answers first.
inline constexpr uint32_t kUsbTransferTimeoutMs = 100000;
// A read that drains a stale reply waits this long for it.
inline constexpr uint32_t kUsbDrainTimeoutMs = 100;
inline constexpr int kUsbDrainMaxPackets = 16;

using TUsbIdentity = std::array<uint8_t, kUsbIdentitySize>;

// One place of the unit table: the unit's number when it was probed (kUsbNoUnit: empty), its
// identity and the unit itself.
struct TUsbUnitEntry {
  uint8_t number = kUsbNoUnit;
  TUsbIdentity identity{};
  std::shared_ptr<zx::UsbDeviceRef> device;
};

// The identity as the Select Machine list, the log and the per-unit file names show it:
// "%c%c%2.2x%2.2x%2.2x%2.2x%2.2x". The two characters are kept only when they are letters or
// digits (else '_'), so the text is always a safe file name.
std::string UsbIdentityText(const TUsbIdentity& identity);

class CUsbR7USB {
 public:
  // The back-end over a seam for units of vendorId and kUsbProductId. The firmware image is
  // the one the program loaded at start-up (none: every download fails).
  CUsbR7USB(zx::UsbSeam& seam, uint16_t vendorId, const zx::UsbFirmwareImage* firmware);
  ~CUsbR7USB();
  CUsbR7USB(const CUsbR7USB&) = delete;
  CUsbR7USB& operator=(const CUsbR7USB&) = delete;

  // Reads the identity of the open unit whose firmware runs (packet 2A AA 55 04); the
  // identity is all zero when the read fails.
  bool ReadUnitIdentity(TUsbIdentity* identity);
  // Boots unit n of the present units, reads its identity and leaves it idle; fails for a unit
  // another program holds.
  bool ProbeUnit(uint8_t n, TUsbIdentity* identity);
  // Searches the present units for the identity; on success the unit becomes the current one.
  bool FindUnitByIdentity(const TUsbIdentity& identity);
  // Claims the current unit for a session and boots it; its identity is read again after the
  // claim and must be the one the unit was chosen by.
  bool ClaimUnit();
  // Opens unit n of the present units and claims its interface; fails for a unit another
  // program holds.
  bool OpenUnit(uint8_t n);
  // Opens the unit a reference names (as OpenUnit).
  bool OpenDevice(const std::shared_ptr<zx::UsbDeviceRef>& device);
  bool WriteCpuControl(uint8_t b) { return CpuControl(b, true); }
  // CPU control 0, alternate setting 0 and close; the unit is closed whatever failed.
  bool Finish();
  bool HoldCpu();
  bool RunCpu();
  // The bulk end points of alternate setting 1; the packet size becomes EP2's.
  bool FindEndPoints();
  uint32_t GetDriverVersion();
  int GetDriverVersionFields();
  bool DownloadFirmware();
  // gUsbSendBuffer, gUsbPacketSize bytes, on EP2.
  bool SendCommandPacket();
  // Block data: every byte must move; a failure clears a stalled end point.
  bool WriteDataBlock(const uint8_t* data, uint32_t n);
  bool ReadDataBlock(uint8_t* data, uint32_t n);
  // One reply packet into gUsbReplyBuffer; a failed read zeroes the status word and drains
  // EP8, so that a reply arriving late cannot answer a later command.
  bool ReadReplyPacket();
  // The unit kept as the current one answers: a unit number is kept, the previous step
  // succeeded (a unit whose transfer failed counts as gone, so the link check boots it again)
  // and the CPU control register takes a write.
  bool IsUnitPresent();
  bool MatchModelPid();
  bool SelectAltSetting(uint8_t alt);
  uint8_t GetAltSetting() const { return handle_ ? alt_ : 0xFF; }
  void Close();

  // State.
  bool UnitOpen() const { return handle_ != nullptr; }
  uint8_t CurrentUnit() const { return current_.number; }
  const TUsbUnitEntry& Current() const { return current_; }
  void SetCurrent(const TUsbUnitEntry& entry) { current_ = entry; }
  std::vector<TUsbUnitEntry>& Units() { return units_; }
  uint16_t VendorId() const { return vendorId_; }
  zx::UsbSeam& Seam() { return seam_; }

  // What went wrong with a unit, in words the user can act on: the unit and the step, then
  // the USB stack's reason ("bus 1 device 7: held by another program", "bus 1 device 7: reply
  // packet from EP8: 32 of 64 bytes came"). The first failure since ClearProblems is kept for
  // the caller's message ("" when nothing failed). Outside a CollectProblems scope every
  // failure that follows a success is also logged at once (level 3), so the reason of a failed
  // command reaches the log; inside one (the search and the claim) the caller reports.
  const std::string& Problem() const { return problem_; }
  void ClearProblems() {
    problem_.clear();
    failing_ = false;
  }
  class CollectProblems {
   public:
    explicit CollectProblems(CUsbR7USB* backEnd) : backEnd_(backEnd) {
      if (backEnd_ != nullptr) ++backEnd_->collecting_;
    }
    ~CollectProblems() {
      if (backEnd_ != nullptr) --backEnd_->collecting_;
    }
    CollectProblems(const CollectProblems&) = delete;
    CollectProblems& operator=(const CollectProblems&) = delete;

   private:
    CUsbR7USB* backEnd_;
  };
  // Records a failure that is not one of the unit's own steps (the lock file).
  void Failed(const std::string& what) { Failed(nullptr, what); }
  // The firmware file and why it could not be loaded ("" when it was), for the reason of a
  // download that cannot run.
  void SetFirmwareSource(const std::string& path, const std::string& loadProblem) {
    firmwarePath_ = path;
    firmwareLoadProblem_ = loadProblem;
  }
  // The present units of this vendor and product id (re-enumerated on every call).
  std::vector<std::shared_ptr<zx::UsbDeviceRef>> PresentUnits();

 private:
  bool Step(bool ok) { return stepOk_ = ok; }
  bool CpuControl(uint8_t b, bool report);
  // A failure of a step of the unit `where` (null: no unit) or the current one.
  void Failed(const zx::UsbDeviceRef* where, const std::string& what);
  // The result of a bulk transfer of n bytes: true when every byte moved; else the failure is
  // recorded with `what` ("reply packet from EP8") and the reason.
  bool Transferred(int status, int moved, int n, const char* what, bool in);
  void Drain();

  zx::UsbSeam& seam_;
  uint16_t vendorId_;
  const zx::UsbFirmwareImage* firmware_;
  std::vector<TUsbUnitEntry> units_;
  TUsbUnitEntry current_;
  // The handle is declared after the device so that it is released first.
  std::shared_ptr<zx::UsbDeviceRef> device_;
  std::unique_ptr<zx::UsbDeviceHandle> handle_;
  uint8_t alt_ = 0xFF;
  bool stepOk_ = false;
  std::string problem_;
  bool failing_ = false;
  int collecting_ = 0;
  std::string firmwarePath_;
  std::string firmwareLoadProblem_;
};

// ---- link state shared with the transport ---------------------------------------------------

inline constexpr int kUsbMaxPacket = 512;
// The packet size: 64 at start, 512 after a high-speed boot. Only 64 and 512 are used.
extern uint32_t gUsbPacketSize;
extern bool gUsbHighSpeed;
// A unit is claimed by this program.
extern bool gUsbUnitOpen;
extern uint16_t gUsbSessionWord;
extern uint8_t gUsbSendBuffer[kUsbMaxPacket];
extern uint8_t gUsbReplyBuffer[kUsbMaxPacket];
// The active back-end (none until the program installs one).
extern CUsbR7USB* gUsbBackEnd;
// The claimed unit's identity text (the unit serial text of the application state).
extern std::string gUsbUnitSerial;

inline constexpr uint16_t kUsbSessionStart = 0x1234;
inline constexpr uint16_t kUsbSessionEnd = 0xFFFF;

// True for the packet sizes a unit may use: 64 (full speed) and 512 (high speed).
constexpr bool IsUsbPacketSize(uint32_t size) {
  return size == 64 || size == 512;
}

// ---- the unit sequences ---------------------------------------------------------------------

namespace zx {

// Chooses a unit when several were found (the Select Machine dialog): the list position of
// the chosen line. The dialog cannot be cancelled.
class UsbUnitChooser {
 public:
  virtual ~UsbUnitChooser() = default;
  virtual size_t Choose(const std::vector<std::string>& lines) = 0;
};
// Installs the chooser (not owned; nullptr: the first unit is taken).
void SetUsbUnitChooser(UsbUnitChooser* chooser);

}  // namespace zx

// True when a unit of the model is present (the back-end is then active).
bool FindUsbUnit();
// Opens unit n; an idle one gets alternate setting 1 and counts as claimed.
bool OpenUsbUnit(uint8_t n);
// Claims the first idle unit and its end points.
bool ClaimIdleUsbUnit();
// Ends the session with the active unit: session word FFFF, link end, alternate setting 0,
// the unit released. Every step runs even when one before it failed; the result says whether
// all succeeded.
bool EndUsbSession();
bool RebootUsbUnit();
bool EnsureUsbUnit();
bool IsUsbDeviceOpen();
// The whole search: probe every present unit under the lock file, let the chooser pick one,
// claim it; 1 when a unit was claimed, 0 otherwise (the lock file held by another program
// gives 0 at once). The first failure is kept (UsbSearchProblem); the caller holds a
// CollectProblems scope when it reports the result itself.
int SearchAndClaimUsbUnit();
// Why the last search claimed no unit, when the back-end knows more than "none found": the
// first failure of the search (a unit this user may not open, one another program holds, a
// firmware the unit did not accept or that is missing, the lock file held). "" otherwise.
std::string UsbSearchProblem();

// Puts the link state back to its start (tests).
void ResetUsbUnitState();
