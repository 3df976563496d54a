// The programmer the program talks to, chosen at start by ZX_LINK: "sim" the simulated
// programmer, "lpt" or "usb" a real box; unset means the build's own real link (the parallel
// port for ZxPar, USB for ZxUsb).
//
// The simulated programmer is a SimBox on a simulated parallel port behind the driver kit's
// `sim` back-end: the program's real CDrvLPT, kit and plug-ins talk to it as to a box on a
// port. A chip model of the selected device sits in its socket (the 27C256 when the device
// has no model of its own). The PC speaker's tones (the sounds' fallback without an audio
// output) go to the host's console only with a real port; with the simulated programmer they
// are kept by the link (SimulatedTones) and never reach the console device.
//
// The blobs supplied with the system (the two pin-driver images and the adapter-contact
// routine) are read from the runtime folder. The generated placeholders among them are used
// with the simulator only: with a real box they are not installed, and the device commands
// stop with a message naming the file to install.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/link/drv_base.h"

namespace zx {
class DriverKit;
class PortBackend;
class ToneOutput;
class SimBox;
class SimChip;
class SimParallelPort;
class UsbTransport;
}  // namespace zx

namespace zx::app {

enum class LinkKind { kSimulated, kParallel, kUsb };

// The link ZX_LINK chooses (its value, or null when unset) for a build whose own link is
// `ownLink`.
LinkKind ChooseLink(const char* zxLink, LinkKind ownLink);
const char* LinkName(LinkKind kind);

// A chip model for a device name ("27C256", "AM27C256" ...); the 27C256 when none fits.
std::unique_ptr<SimChip> MakeSimChip(const std::string& deviceName);

class ProgrammerLink {
 public:
  ProgrammerLink();
  ~ProgrammerLink();
  ProgrammerLink(const ProgrammerLink&) = delete;
  ProgrammerLink& operator=(const ProgrammerLink&) = delete;

  // Installs the kit on the chosen back-end, the simulator when chosen, the blobs, and the
  // transport as gDriver: a CDrvLPT, opened, in the parallel-port build; the USB transport
  // (real units or the simulated unit) in the USB build (`usbBuild`). False when the USB
  // transport could not be made (the reason in *problem; the program runs in demo mode).
  bool Start(LinkKind kind, const std::string& runtimeFolder, bool usbBuild = false,
             std::string* problem = nullptr);
  // Closes and deletes gDriver, uninstalls the kit and the simulator.
  void Stop();

  LinkKind Kind() const { return kind_; }
  bool Simulated() const { return kind_ == LinkKind::kSimulated; }
  bool Usb() const { return usbBuild_; }
  // The simulated box (null with a real one).
  SimBox* Box() const;
  // The simulated parallel port the box hangs on (null with a real box or the USB build).
  SimParallelPort* Port() const { return port_.get(); }
  // The USB transport (null in the parallel-port build).
  UsbTransport* Transport() const { return usb_.get(); }
  // Puts a chip of the device's model into the simulator's socket (nothing with a real box):
  // a new one unless the socket holds the chip it put there for the same device.
  void InsertChipFor(const std::string& deviceName);
  // Where the kit sounds the PC speaker: the console with a real port, the link's own record
  // with the simulated one; null in the USB build (which has no kit).
  ToneOutput* Tone() const { return kit_ ? tone_ : nullptr; }
  // The speaker's tones while the programmer is simulated (timer divisors, 0 ends a tone).
  const std::vector<uint32_t>& SimulatedTones() const;

  // The blob files that could not be read at all (file names).
  const std::vector<std::string>& MissingBlobs() const { return missing_; }
  // The generated placeholders among them, which a real box cannot use (file names); empty
  // with the simulator.
  const std::vector<std::string>& PlaceholderBlobs() const { return placeholders_; }
  // The folder the blobs are read from.
  const std::string& BlobFolder() const { return blobFolder_; }

 private:
  void LoadBlobs(const std::string& folder);

  LinkKind kind_ = LinkKind::kParallel;
  std::unique_ptr<PortBackend> ppdev_;
  std::unique_ptr<ToneOutput> ownTone_;
  ToneOutput* tone_ = nullptr;
  std::unique_ptr<DriverKit> kit_;
  std::unique_ptr<SimBox> box_;
  std::unique_ptr<SimParallelPort> port_;
  // The device InsertChipFor put a chip in the simulated socket for last.
  std::string socketDevice_;
  std::unique_ptr<UsbTransport> usb_;
  bool usbBuild_ = false;
  std::vector<uint8_t> adapterRoutine_;
  TStoredRoutine adapterRecord_{};
  std::vector<std::string> placeholders_;
  std::vector<std::string> missing_;
  std::string blobFolder_;
  bool started_ = false;
};

// True when a blob is one of the generated placeholders.
bool IsPlaceholderBlob(const std::vector<uint8_t>& bytes);

// Why the link cannot drive a real box with its blobs: a line for each file that is missing
// and each that is a generated placeholder, naming the folder it belongs in. Empty with the
// simulator, which takes the placeholders.
std::vector<std::string> BlobProblems(const ProgrammerLink& link);

}  // namespace zx::app
