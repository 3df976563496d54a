/*
 * Carries out single exchanges with the programmer through gDriver. Most functions first arm a
 * deadline and clear gLinkError, then send a packet and read its reply; a few packet helpers skip
 * that step so that they can run inside a caller's deadline. The reason for a failed exchange is
 * left in gLinkError, and the last converter codes in gDacShadow. The two connection functions
 * choose a port and record the outcome, which decides between demo mode and real operation.
 */
#include "engine/kernel/hw_commands.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "engine/kernel/kernel_hw.h"
#include "engine/kernel/kernel_internal.h"
#include "engine/kernel/supplied_files.h"
#include "engine/link/deadlines.h"
#include "engine/link/engine_state.h"
#include "engine/link/prog_command.h"
#include "services/shell.h"

namespace {

constexpr uint8_t kAa = zx::kLongFormMark1;
constexpr uint8_t k55 = zx::kLongFormMark2;
constexpr int32_t kMaxLifeCount = 9999999;

// The adapter routine: the real controller code is vendor data; until the program installs
// it the store holds the placeholder.
std::array<uint8_t, kAdapterRoutineLength> PlaceholderRoutine() {
  // The copy has no limit of its own, so the placeholder may hold at most kAdapterRoutineLength
  // bytes; a shorter one leaves zeros after it.
  std::array<uint8_t, kAdapterRoutineLength> code{};
  const std::vector<uint8_t> placeholder = MakeAdapterRoutinePlaceholder();
  std::copy(placeholder.begin(), placeholder.end(), code.begin());
  return code;
}
std::array<uint8_t, kAdapterRoutineLength> gAdapterRoutineStore = PlaceholderRoutine();
// Keeps the address of the store, not a copy of it, so overwriting the store is enough to change
// the code that is uploaded.
const TStoredRoutine kBuiltinAdapterRoutine{kAdapterRoutineAddress, kAdapterRoutineLength,
                                            gAdapterRoutineStore.data()};

bool IsPosition(int position) {
  return position >= 0 && position < zx::kSocketPositions;
}
bool IsState(int state) {
  return state >= 0 && state <= 3;
}

// Starts a command function: arms the deadline and clears gLinkError. Without a transport
// the exchange fails as a disconnected programmer does.
CDrvBase* Begin(uint32_t ms) {
  SetCommTimeoutMs(ms);
  gLinkError = kLinkOk;
  // Set after the clearing above: callers see only the null pointer, and the reason must already
  // be in gLinkError.
  if (gDriver == nullptr) gLinkError = kLinkTimeout;
  return gDriver;
}

// A command function that sends one packet.
int Command(uint32_t ms, const uint8_t* bytes, uint16_t n) {
  return Begin(ms) ? HwSendPacket(bytes, n) : 0;
}

int ReadVersion(char out[256], int* length) {
  static constexpr uint8_t kIdentify[3] = {PC_IDENTIFY, kAa, k55};
  CDrvBase* drv = Begin(1000);
  // A one-byte count is at most 255, so the text and its terminating NUL fit the 256 bytes of both
  // buffers. The caller's buffer is written only once the whole text has arrived.
  uint8_t count = 0;
  uint8_t text[256] = {};
  if (!drv || !drv->SendPacket(kIdentify, 3) || !drv->ReadReply(&count, 1) ||
      !drv->ReadReply(text, count)) {
    return 0;
  }
  std::memcpy(out, text, count);
  out[count] = '\0';
  *length = count;
  return 1;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Records the result of a port connection in the application state.
void ApplyConnection(TProgModel model) {
  gFoundModel = model;
  // Only these two models end demo mode. With any other result hardwareModel and gLinkPortNumber
  // keep their former values.
  if (model == kModelR7PL || model == kModelR7USB) {
    gStatCounters.hardwareModel = model;
    gDemoMode = 0;
    gLinkPortNumber = static_cast<uint16_t>(gPortSettings.portIndex + 1);
    SetPortLinkIcon(gLinkPortNumber);
  } else {
    gDemoMode = 1;
    SetPortLinkIcon(0);
  }
}

TProgModel TryPort(uint32_t address) {
  // Uses gDriver untested, so callers must have passed CanConnect first. Each try gets a fresh
  // deadline and a cleared error.
  SetCommTimeoutMs(2000);
  gLinkError = kLinkOk;
  return gDriver->ConnectPort(address);
}

bool CanConnect() {
  return gPortOpen != 0 && gDriver != nullptr;
}

}  // namespace

const TStoredRoutine* gAdapterContactRoutine = &kBuiltinAdapterRoutine;

int HwSendPacket(const uint8_t* bytes, uint16_t n) {
  if (gDriver == nullptr) {
    gLinkError = kLinkTimeout;
    return 0;
  }
  return gDriver->SendPacket(bytes, n) ? 1 : 0;
}

void ResetHwCommands() {
  gAdapterRoutineStore = PlaceholderRoutine();
  gAdapterContactRoutine = &kBuiltinAdapterRoutine;
}

int SetAdapterContactRoutine(const uint8_t* code, size_t size) {
  // Refused before the copy, so too short a routine leaves the installed one unchanged. Bytes
  // beyond the first 476 are ignored.
  if (code == nullptr || size < kAdapterRoutineLength) return 0;
  std::memcpy(gAdapterRoutineStore.data(), code, kAdapterRoutineLength);
  gAdapterContactRoutine = &kBuiltinAdapterRoutine;
  return 1;
}

int HwLoadImage(const uint8_t* image) {
  // Returns before Begin, so neither the deadline nor gLinkError changes without an image.
  if (image == nullptr) return 1;
  return Begin(2000) ? HwSendImage(image) : 0;
}

int HwSendIdle() {
  static constexpr uint8_t kIdle[3] = {PC_IDLE, kAa, k55};
  return Command(1000, kIdle, 3);
}

int HwReadContacts(uint8_t out[12]) {
  static constexpr uint8_t kRead[3] = {PC_CONTACT_READ, kAa, k55};
  uint8_t reply[zx::kContactReportSize];
  // The reply goes to a local array first, so a failed read leaves the caller's array untouched. A
  // successful Command also proves that gDriver is not null.
  if (!Command(1000, kRead, 3) || !gDriver->ReadReply(reply, zx::kContactReportSize)) return 0;
  std::memcpy(out, reply, sizeof reply);
  return 1;
}

int HwReadAdapterContacts(uint8_t out[12]) {
  static constexpr uint8_t kRead[3] = {PC_ADAPTER_CONTACT, kAa, k55};
  CDrvBase* drv = Begin(3000);
  uint8_t reply[zx::kContactReportSize];
  const TStoredRoutine* routine = gAdapterContactRoutine;
  // The order matters: the routine must have run before the contacts are read. The first failing
  // step ends the chain, and even a failed closing PC_NOP discards the report already received.
  if (!drv ||
      !LinkTakesBlob(routine->code, routine->length, "The adapter-contact routine",
                     kAdapterRoutineFile) ||
      !UploadAndCallRoutine(routine) || !drv->SendPacket(kRead, 3) ||
      !drv->ReadReply(reply, zx::kContactReportSize) || !drv->WriteCommand(PC_NOP)) {
    return 0;
  }
  std::memcpy(out, reply, sizeof reply);
  return 1;
}

int HwReadLifeCounter(int32_t* value) {
  static constexpr uint8_t kRead[4] = {PC_EEPROM_READ, 0x40, 0x30, 0x01};
  uint8_t reply[4];
  // Zeroed in advance, so that every failing path below leaves 0. A null pointer is allowed and
  // makes this a mere check of the counter.
  if (value != nullptr) *value = 0;
  if (!Command(2000, kRead, 4) || !gDriver->ReadReply(reply, 4)) return 0;
  // Taken as signed: four bytes of FF read as -1 and are refused by the range test.
  const int32_t stored = static_cast<int32_t>(zx::kernel::Get32(reply));
  if (stored < 0 || stored > kMaxLifeCount) {
    gLinkError = kLinkBadReply;
    PrintMsg(kMsgError, "The programmer's lifetime counter reads %ld, outside 0 to 9999999 !",
             static_cast<long>(stored));
    return 0;
  }
  if (value != nullptr) *value = stored;
  return 1;
}

int HwWriteLifeCounter(uint32_t value) {
  static constexpr uint8_t kWrite[6] = {PC_EEPROM_WRITE, kAa, k55, 0x40, 0x30, 0x01};
  uint8_t bytes[4];
  zx::kernel::Put32(bytes, value);
  // The value bytes follow only when the command was sent. HwSendPacket arms nothing, so both
  // packets share the one 2000 ms deadline.
  return Command(2000, kWrite, 6) && HwSendPacket(bytes, 4) ? 1 : 0;
}

int HwLinkTest() {
  // A build with a link test of its own (the USB build finds an unplugged unit again) runs it
  // in place of the echo test below.
  if (zx::LinkDeadlineHook* hook = zx::GetLinkDeadlineHook()) {
    const int own = hook->LinkTest();
    // A negative answer means that the hook has no test of its own, and the echo test goes ahead.
    if (own >= 0) return own;
  }
  CDrvBase* drv = Begin(1000);
  bool passed = drv != nullptr;
  for (int i = 0; passed && i < 4; ++i) {
    const uint8_t pattern = zx::kEchoPatterns[i];
    const uint8_t echo[2] = {PC_ECHO, pattern};
    uint8_t answer = 0;
    passed = drv->SendPacket(echo, 2) && drv->ReadReply(&answer, 1) && answer == pattern;
    if (!passed) break;
    // The data write gets a fresh deadline, whatever time the echo took. The echo of the next
    // round runs under this one too, since only Begin armed one before the loop.
    SetCommTimeoutMs(1000);
    passed = drv->WriteData(zx::SocketCode(i, zx::kPinHighZ)) != 0;
  }
  // The model is asked for even after a failed echo, as long as there is a driver.
  gStatCounters.hardwareModel = drv ? drv->IdentifyModel() : kModelNone;
  SetPortLinkIcon(passed ? gLinkPortNumber : 0);
  return passed ? 1 : 0;
}

int HwDrivePin(int position, int state) {
  if (!IsPosition(position) || !IsState(state)) return 0;
  CDrvBase* drv = Begin(1000);
  return drv && drv->WriteData(zx::SocketCode(position, state)) ? 1 : 0;
}

int HwSupplyPin(int kind, int position, int on) {
  if (kind < 0 || kind >= zx::kDacChannels || !IsPosition(position)) return 0;
  const uint8_t packet[2] = {SUPPLY_DRIVER_CMD[kind], zx::SupplyPinOperand(position, on)};
  return Command(1000, packet, 2);
}

int HwGroundPin(int position, int on) {
  if (!IsPosition(position)) return 0;
  const uint8_t q = zx::SupplyPinOperand(position, on);
  // One array serves both cases; skipping its first two bytes leaves out the relay command.
  // Position 14 on gives q = 29 and sends all four bytes, position 15 on gives q = 31 and sends
  // the last two.
  const uint8_t withRelay[4] = {PC_RELAY_GND_PIN, q, PC_VIRTUAL_GND_PIN, q};
  return zx::IsRelayGroundPosition(position) ? Command(1000, withRelay, 4)
                                             : Command(1000, withRelay + 2, 2);
}

int HwSetLevelCode(int channel, int code) {
  if (channel < 0 || channel >= zx::kDacChannels || code < 0 || code > 0xFF) return 0;
  const uint8_t packet[3] = {PC_SET_LEVEL, static_cast<uint8_t>(channel),
                             static_cast<uint8_t>(code)};
  // Recorded before sending, so the shadow holds the code last requested, even when the send
  // fails.
  gDacShadow[channel] = static_cast<uint8_t>(code);
  return HwSendPacket(packet, 3);
}

int HwSetLevelFromSetting(TFamSetting* setting) {
  // The order of the tests matters: Compute must succeed before effective is read, and the pointer
  // must be tested before both.
  if (setting == nullptr || setting->channel < 0 || setting->channel >= zx::kDacChannels ||
      !setting->Compute() || setting->effective < 0 || setting->effective > 0xFF) {
    gLinkError = kLinkBadOpcode;
    return 0;
  }
  return HwSetLevelCode(setting->channel, setting->effective);
}

int HwSetDac(int channel, int code) {
  if (channel < 0 || channel >= zx::kDacChannels || code < 0 || code > 0xFF) return 0;
  return Begin(1000) ? HwSetLevelCode(channel, code) : 0;
}

int HwSendDelay(uint32_t n) {
  if (n < 256) {
    const uint8_t packet[2] = {PC_DELAY_US, static_cast<uint8_t>(n)};
    return HwSendPacket(packet, 2);
  }
  // The remainder is dropped: n = 1234 gives q = 12, a delay of 1200 microseconds, sent as 0C 00.
  // The cap of 65535 units is about 6.55 seconds, which stays below the 7000 ms that HwDelay arms.
  const uint32_t q = std::min<uint32_t>(n / 100, 0xFFFF);
  const uint8_t packet[3] = {PC_DELAY_100US, static_cast<uint8_t>(q), static_cast<uint8_t>(q >> 8)};
  return HwSendPacket(packet, 3);
}

int HwDelay(uint32_t us) {
  return Begin(7000) ? HwSendDelay(us) : 0;
}

int HwReadPinList(const uint8_t* list, uint8_t* bits) {
  // The USB build gives a pin-list read its own deadline.
  zx::LinkDeadlineHook* hook = zx::GetLinkDeadlineHook();
  CDrvBase* drv = Begin(hook != nullptr ? hook->PinListMs() : 1000);
  return drv && drv->ReadPinList(bits, list) ? 1 : 0;
}

int HwSetLeds(int n) {
  if (n < 0 || n > 3) return 0;
  const uint8_t packet[2] = {PC_LED, static_cast<uint8_t>(n == 3 ? 0 : 1 << n)};
  return Command(1000, packet, 2);
}

int HwReadVersionText(char out[256]) {
  int length = 0;
  return ReadVersion(out, &length);
}

double HwGetFirmwareVersion() {
  char text[256];
  int length = 0;
  if (!ReadVersion(text, &length)) return 0.0;
  // Starting at index 11 keeps digits in the first eleven characters from being taken for the
  // version. A shorter text falls through to 0.0.
  int i = 11;
  while (i < length && !IsDigit(text[i]))
    ++i;
  if (i >= length) return 0.0;
  double value = 0.0;
  for (; i < length && IsDigit(text[i]); ++i)
    value = value * 10.0 + (text[i] - '0');
  if (i < length && text[i] == '.') {
    // The scale shrinks after each digit: for "2.15" the value goes from 2 to 2.1 and then to
    // 2.15.
    double scale = 0.1;
    for (++i; i < length && IsDigit(text[i]); ++i, scale /= 10.0)
      value += (text[i] - '0') * scale;
  }
  return value;
}

uint16_t HwCheckFirmwareVersion() {
  // A failed read counts as version 0.0 and therefore clears the bit.
  if (HwGetFirmwareVersion() >= 2.0) {
    gProgrammerCaps = static_cast<uint16_t>(gProgrammerCaps | kCapsFirmware2);
  } else {
    gProgrammerCaps = static_cast<uint16_t>(gProgrammerCaps & ~kCapsFirmware2);
  }
  return gProgrammerCaps;
}

int HwReadPin(int position) {
  // A refused position returns before Begin, so gLinkError still holds the result of an earlier
  // exchange.
  if (!IsPosition(position)) return 0;
  CDrvBase* drv = Begin(1000);
  return drv ? drv->ReadPinLevel(zx::SocketCode(position)) : 0;
}

int HwDrivePinRead(int position, int state) {
  if (!IsPosition(position) || !IsState(state)) return 0;
  CDrvBase* drv = Begin(1000);
  return drv ? drv->WriteDataGetBit(zx::SocketCode(position, state)) : 0;
}

int HwSetGroundRelays(uint8_t mask) {
  const uint8_t packet[2] = {PC_GROUND_MASK, mask};
  return Command(1000, packet, 2);
}

int HwSelect4(int n) {
  // Out-of-range values are not refused here but pulled to the nearest limit: -3 sends 0 and 20
  // sends 15.
  const uint8_t packet[2] = {PC_SELECT4, static_cast<uint8_t>(std::clamp(n, 0, 15))};
  return Command(1000, packet, 2);
}

int ConnectByPortTable() {
  TProgModel model = kModelNone;
  if (CanConnect()) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      // A saved custom index has no entry among the standard ports, so the search starts at 0
      // instead.
      if (gPortSettings.portIndex >= kPortIndexCustom) gPortSettings.portIndex = 0;
      model = TryPort(kStandardPorts[gPortSettings.portIndex]);
      if (model != kModelNone) break;
      // From index 2 the tries go 2, 0, 1. After three failures the index is back where it
      // started; after a success the loop has ended before this step, so the index names the port
      // that answered.
      gPortSettings.portIndex = static_cast<uint16_t>((gPortSettings.portIndex + 1) % 3);
    }
  }
  // Called even when nothing was tried, which switches to demo mode. It must follow the search,
  // because the port number is derived from the final portIndex.
  ApplyConnection(model);
  return model != kModelNone ? 1 : 0;
}

int ConnectAtPort() {
  TProgModel model = kModelNone;
  const uint16_t index = gPortSettings.portIndex;
  // An index above the custom one tries nothing and counts as no programmer found. Unlike the
  // search above, this function never changes the saved index.
  if (CanConnect() && index <= kPortIndexCustom) {
    model = TryPort(index == kPortIndexCustom ? gPortSettings.ioAddress : kStandardPorts[index]);
  }
  ApplyConnection(model);
  return model != kModelNone ? 1 : 0;
}
