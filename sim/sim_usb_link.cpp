/*
 * Builds the USB link from environment settings and installs its back-end pointer and deadline
 * hook globally. FromEnvironment produces the options; MakeUsbTransport then loads the firmware,
 * picks the simulated or libusb seam and puts the back-end on top. The destructor takes this apart
 * again, users before what they use.
 */
#include "sim/sim_usb_link.h"

#include <cstdlib>
#include <cstring>

#include "platform/folders.h"
#include "services/shell.h"
#include "sim/sim_eprom.h"

namespace zx {

namespace {

// Writes *out only on success, so a rejected text leaves the default id standing. "04b4" gives
// 0x04B4; "0x04b4" is refused for its length.
bool ParseVendorId(const char* text, uint16_t* out) {
  const size_t n = std::strlen(text);
  if (n == 0 || n > 4) return false;
  uint32_t value = 0;
  for (size_t i = 0; i < n; ++i) {
    const char c = text[i];
    int digit = 0;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return false;
    }
    value = value << 4 | static_cast<uint32_t>(digit);
  }
  *out = static_cast<uint16_t>(value);
  return true;
}

void Report(std::string* problem, const std::string& text) {
  PrintMsg(3, "%s", text.c_str());
  // Several problems in one run are joined by line breaks, so a later one does not hide an earlier
  // one.
  if (problem != nullptr) *problem = problem->empty() ? text : *problem + "\n" + text;
}

}  // namespace

UsbLinkOptions UsbLinkOptions::FromEnvironment(std::string* problem) {
  UsbLinkOptions options;
  const char* link = std::getenv("ZX_LINK");
  options.simulated = link != nullptr && std::strcmp(link, "sim") == 0;
  if (const char* vid = std::getenv("ZX_USB_VID"); vid != nullptr && *vid != '\0') {
    if (!ParseVendorId(vid, &options.vendorId))
      Report(problem, std::string("ZX_USB_VID \"") + vid +
                          "\" is not a hexadecimal vendor id; using the default");
  }
  const char* runtime = std::getenv("ZX_RUNTIME_DIR");
  std::string folder = ProgramFolder();
  // Only an absolute path replaces the program's folder; a relative or empty one is ignored
  // without a message.
  if (runtime != nullptr && runtime[0] == '/') {
    folder = runtime;
    if (folder.back() != '/') folder += '/';
  }
  options.firmwarePath = folder + kFirmwareFileName;
  return options;
}

UsbTransport::~UsbTransport() {
  driver_.Close();
  // Cleared only while it still points here, so a transport installed later keeps its own
  // back-end. The hook below is treated likewise.
  if (gUsbBackEnd == backEnd_.get()) gUsbBackEnd = nullptr;
  if (GetLinkDeadlineHook() == &hook_) SetLinkDeadlineHook(previousHook_);
  backEnd_.reset();
  // The seam before the context it was made on.
  seam_.reset();
}

std::unique_ptr<UsbTransport> MakeUsbTransport(const UsbLinkOptions& options,
                                               std::string* problem) {
  std::unique_ptr<UsbTransport> t(new UsbTransport);
  auto image = std::make_unique<UsbFirmwareImage>();
  std::string firmwareProblem;
  // A failed load is not fatal: firmware_ stays null and the reason is also handed to the back-end
  // below.
  if (LoadFirmwareImage(options.firmwarePath, image.get(), &firmwareProblem)) {
    t->firmware_ = std::move(image);
  } else {
    Report(problem, "The USB controller firmware cannot be used: " + firmwareProblem);
  }
  if (options.simulated) {
    SimBoxConfig config;
    config.model = "Zentrix-R7USB";
    // The box comes before the unit, which keeps a plain pointer to it.
    t->box_ = std::make_unique<SimBox>(config);
    t->box_->Insert(std::make_unique<SimEprom27C256>());
    t->sim_ = std::make_unique<SimUsbBus>();
    SimUsbUnitConfig unit;
    // Same id the back-end searches for, so a changed ZX_USB_VID still finds the simulated unit.
    unit.vendorId = options.vendorId;
    // The unit checks the image the program downloads against the firmware it was built for.
    static const UsbFirmwareImage kNone;
    t->sim_->Attach(std::make_shared<SimUsbUnit>(t->box_.get(),
                                                 t->firmware_ ? t->firmware_.get() : &kNone, unit));
    t->seam_ = nullptr;
  } else {
    std::string why;
    t->context_ = UsbContext::Create(&why);
    if (!t->context_) {
      Report(problem, why);
      return nullptr;
    }
    t->seam_ = std::make_unique<LibusbSeam>(*t->context_);
  }
  UsbSeam& seam = t->sim_ ? static_cast<UsbSeam&>(*t->sim_) : *t->seam_;
  t->backEnd_ = std::make_unique<CUsbR7USB>(seam, options.vendorId, t->firmware_.get());
  t->backEnd_->SetFirmwareSource(options.firmwarePath, firmwareProblem);
  // Installed only after the last failure return, so a failed libusb start never puts a half-built
  // transport in place.
  gUsbBackEnd = t->backEnd_.get();
  t->previousHook_ = SetLinkDeadlineHook(&t->hook_);
  return t;
}

}  // namespace zx
