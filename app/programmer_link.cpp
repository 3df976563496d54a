/*
 * Chooses how the program reaches the programmer and owns the objects behind that choice. Start
 * stops any earlier link, loads the driver images and the adapter routine, builds a USB transport
 * or a driver kit over simulated or ppdev ports, and publishes the driver in gDriver. Stop takes
 * this down, withdrawing gDriver and the kit before freeing what they point to. With a simulated
 * link a box holds the chip, which InsertChipFor exchanges as devices are chosen. LoadBlobs notes
 * files it could not use, and BlobProblems words them for the user.
 */
#include "app/programmer_link.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "app/settings_files.h"
#include "engine/kernel/hw_commands.h"
#include "engine/kernel/kernel_hw.h"
#include "engine/link/drv_base.h"
#include "engine/link/drv_lpt.h"
#include "engine/link/engine_state.h"
#include "engine/link/prog_command.h"
#include "kit/driver_kit.h"
#include "kit/ppdev_backend.h"
#include "kit/sim_backend.h"
#include "kit/tone_output.h"
#include "sim/sim_box.h"
#include "sim/sim_parallel_port.h"
#include "sim/sim_samples.h"
#include "sim/sim_usb_link.h"

namespace zx::app {

namespace {

constexpr std::string_view kPlaceholderMark = "PLACEHOLDER";
constexpr size_t kMaxBlobBytes = 1 << 16;

// The simulated programmer's speaker: it keeps the tones it is asked for and sounds nothing.
class SimulatedTone : public ToneOutput {
 public:
  void Tone(uint32_t divisor) override { divisors.push_back(divisor); }
  std::vector<uint32_t> divisors;
};

// SimulatedTones returns a reference, so it needs a list that outlives the call when no recording
// speaker exists.
const std::vector<uint32_t> kNoTones;

}  // namespace

LinkKind ChooseLink(const char* zxLink, LinkKind ownLink) {
  // An unset or empty choice, like an unknown word at the end, leaves the caller's own link; the
  // comparisons are case-sensitive.
  if (zxLink == nullptr || *zxLink == '\0') return ownLink;
  if (std::strcmp(zxLink, "sim") == 0) return LinkKind::kSimulated;
  if (std::strcmp(zxLink, "lpt") == 0) return LinkKind::kParallel;
  if (std::strcmp(zxLink, "usb") == 0) return LinkKind::kUsb;
  return ownLink;
}

const char* LinkName(LinkKind kind) {
  switch (kind) {
    case LinkKind::kSimulated:
      return "simulated";
    case LinkKind::kParallel:
      return "parallel port";
    case LinkKind::kUsb:
      return "USB";
  }
  return "";
}

namespace {

// The sample whose chip stands for a device: its own, else the 27C256.
const SimSampleChip& SampleFor(const std::string& deviceName) {
  const SimSampleChip* sample = FindSampleChip(deviceName);
  // The fallback is dereferenced without a test, so the sample table must keep its 27C256 entry.
  return sample != nullptr ? *sample : *FindSampleChip("27C256");
}

}  // namespace

std::unique_ptr<SimChip> MakeSimChip(const std::string& deviceName) {
  return SampleFor(deviceName).make();
}

bool IsPlaceholderBlob(const std::vector<uint8_t>& bytes) {
  // The view carries its length, so zero bytes in the file do not end the search, and a file
  // shorter than 256 bytes is searched whole.
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()),
                              std::min<size_t>(bytes.size(), 256));
  return text.find(kPlaceholderMark) != std::string_view::npos;
}

ProgrammerLink::ProgrammerLink() = default;

ProgrammerLink::~ProgrammerLink() {
  Stop();
}

std::vector<std::string> BlobProblems(const ProgrammerLink& link) {
  std::vector<std::string> lines;
  // A simulated link reports nothing, not even missing files.
  if (link.Simulated()) return lines;
  const char* folder = link.BlobFolder().c_str();
  for (const std::string& name : link.MissingBlobs())
    lines.push_back("The file " + name +
                    " supplied with the programmer is missing: install it in " + folder);
  for (const std::string& name : link.PlaceholderBlobs())
    lines.push_back("The file " + name + " in " + folder +
                    " is a generated placeholder: install the file supplied with the programmer "
                    "there");
  return lines;
}

void ProgrammerLink::LoadBlobs(const std::string& folder) {
  placeholders_.clear();
  missing_.clear();
  blobFolder_ = folder;
  // Only a real link refuses placeholders, so kind_ must be set before this method runs.
  const bool real = kind_ != LinkKind::kSimulated;
  for (int i = 0; i < kBuiltinDriverImages; ++i) {
    const std::string name = "pin_driver_" + std::to_string(i) + ".bin";
    std::vector<uint8_t> bytes;
    // A file too short for an image is listed as missing, just like one that cannot be read.
    if (!ReadFileBounded(folder + name, kMaxBlobBytes, &bytes) ||
        bytes.size() < kPinDriverImageSize) {
      missing_.push_back(name);
      continue;
    }
    if (real && IsPlaceholderBlob(bytes)) {
      placeholders_.push_back(name);
      continue;
    }
    SetBuiltinDriverImage(i, bytes.data(), bytes.size());
  }
  const std::string name = "adapter_contacts.bin";
  std::vector<uint8_t> bytes;
  if (!ReadFileBounded(folder + name, kMaxBlobBytes, &bytes) ||
      bytes.size() < kAdapterRoutineLength) {
    missing_.push_back(name);
  } else if (real && IsPlaceholderBlob(bytes)) {
    placeholders_.push_back(name);
  } else {
    // The bytes move into a member because the record and the global below point at them;
    // adapterRoutine_ must not be changed or freed while they are in use.
    adapterRoutine_ = std::move(bytes);
    adapterRecord_ = {kAdapterRoutineAddress, kAdapterRoutineLength, adapterRoutine_.data()};
    gAdapterContactRoutine = &adapterRecord_;
  }
}

bool ProgrammerLink::Start(LinkKind kind, const std::string& runtimeFolder, bool usbBuild,
                           std::string* problem) {
  Stop();
  kind_ = kind;
  usbBuild_ = usbBuild;
  // Set before anything can fail, so that a later Stop also clears up a start that returned false.
  started_ = true;
  // No programmer has answered on this link yet, whatever an earlier link found: the first
  // device chosen searches for it, and the link indicator shows no programmer until then.
  gDemoMode = 1;
  SetPortLinkIcon(0);
  // Files that are missing or refused do not fail the start; they are only noted for BlobProblems.
  LoadBlobs(runtimeFolder);
  if (usbBuild) {
    // The USB build: real units through libusb, or the simulated unit in front of a box.
    UsbLinkOptions options = UsbLinkOptions::FromEnvironment(problem);
    // The link kind passed in overrides whatever the environment's options say about simulation.
    options.simulated = kind == LinkKind::kSimulated;
    usb_ = MakeUsbTransport(options, problem);
    if (!usb_) return false;
    // This driver belongs to the transport, whereas the CDrvLPT made further down belongs to this
    // class; Stop deletes only the latter.
    gDriver = usb_->Driver();
    return true;
  }
  if (kind == LinkKind::kSimulated) {
    // The port is built on the box and SimPorts gets a pointer to the port, so Stop has to detach
    // and free them in the reverse order.
    box_ = std::make_unique<SimBox>();
    port_ = std::make_unique<SimParallelPort>(box_.get());
    SimPorts().Attach(port_.get());
    // socketDevice_ stays empty here, so the first named device chosen replaces this chip, even if
    // it is a 27C256.
    box_->Insert(MakeSimChip("27C256"));
    ownTone_ = std::make_unique<SimulatedTone>();
    tone_ = ownTone_.get();
    kit_ = std::make_unique<DriverKit>(SimPorts(), tone_);
  } else {
    ppdev_ = std::make_unique<PpdevBackend>();
    ownTone_ = std::make_unique<ConsoleTone>();
    tone_ = ownTone_.get();
    kit_ = std::make_unique<DriverKit>(*ppdev_, tone_);
  }
  SetDriverKit(kit_.get());
  gDriver = new CDrvLPT;
  gDriver->Open();
  return true;
}

SimBox* ProgrammerLink::Box() const {
  if (usb_) return usb_->Box();
  return box_.get();
}

void ProgrammerLink::Stop() {
  // Makes a second call harmless: both Start and the destructor call Stop without checking.
  if (!started_) return;
  started_ = false;
  if (usb_) {
    // The global is cleared before the transport goes, and only if it still points to this
    // transport's driver.
    if (gDriver == usb_->Driver()) gDriver = nullptr;
    usb_.reset();
  } else if (gDriver != nullptr) {
    gDriver->Close();
    delete gDriver;
    gDriver = nullptr;
  }
  // The kit is withdrawn only if it is still this link's own. It is then freed ahead of the tone,
  // the port and the ppdev backend it was built on.
  if (GetDriverKit() == kit_.get()) SetDriverKit(nullptr);
  kit_.reset();
  tone_ = nullptr;
  ownTone_.reset();
  if (port_) SimPorts().Detach(port_.get());
  port_.reset();
  box_.reset();
  socketDevice_.clear();
  ppdev_.reset();
  ResetBuiltinDriverImages();
  ResetHwCommands();
}

const std::vector<uint32_t>& ProgrammerLink::SimulatedTones() const {
  // The cast gives null for the console speaker and for no speaker at all, as on a USB link, so
  // both return the empty list.
  const auto* tone = dynamic_cast<const SimulatedTone*>(tone_);
  return tone != nullptr ? tone->divisors : kNoTones;
}

void ProgrammerLink::InsertChipFor(const std::string& deviceName) {
  SimBox* box = Box();
  // There is no box without a simulated unit, and then nothing is exchanged.
  if (box == nullptr) return;
  // The same device again (a project of it, say) keeps the chip the user worked on; any other
  // device gets a new chip, even of the same model: it may identify as another part.
  if (box->Chip() != nullptr && deviceName == socketDevice_) return;
  box->Remove();
  box->Insert(MakeSimChip(deviceName));
  // The device name is remembered rather than the sample, so two devices that both fall back to
  // the 27C256 still count as different.
  socketDevice_ = deviceName;
}

}  // namespace zx::app
