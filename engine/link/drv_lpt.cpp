/*
 * Drives the programmer box over a parallel port through the driver kit, in two ways. The channel
 * primitives fill the shared gKpParams block, send it to a kernel plug-in with gKpCall and repeat
 * the message until the plug-in reports done or gCommTimeout has run out. The direct cycles write
 * and read the port registers themselves; they serve mode detection and identification, before a
 * plug-in has been chosen. Open or SelectPort must register the port before its plug-ins are
 * opened, and ConnectPort then picks the plug-in that serves the primitives. All state is global,
 * so exchanges must not overlap, and ReleasePort undoes the set-up in reverse.
 */
#include "engine/link/drv_lpt.h"

#include <array>
#include <cstring>

#include "engine/link/deadlines.h"
#include "engine/link/engine_state.h"
#include "engine/link/prog_command.h"
#include "platform/clock.h"
#include "platform/timeout.h"
#include "services/shell.h"

// Owned here: created by Open or OpenKernelDriver, deleted by Close. Null means that the link is
// closed.
TLptCard* gLptCard = nullptr;
// portBase is the base that the direct cycles address through Base(), so it must be set before any
// of them runs.
TKpOpenData gKpOpenData{0, kLptRetryLimit};
// The one parameter block of every plug-in call. A primitive sets only the fields its message
// needs; the others keep what earlier calls left in them.
TKpParams gKpParams{};
// Its handle decides which plug-in gets the next call. ReadVersion changes it as well, so after
// reading versions it names the plug-in that was read last.
WD_KERNEL_PLUGIN_CALL gKpCall{};
TKpPluginOpen gKpPluginE{};
TKpPluginOpen gKpPluginB{};
TSavedPortRegs gSavedPortRegs{};
char gEppPluginVersion[kPluginVersionSize] = "LPT Driver ZXKP1 Not Initialed";
char gBytePluginVersion[kPluginVersionSize] = "LPT Driver ZXKP2 Not Initialed";

namespace {

// The texts the program starts with, which ResetLptState puts back.
const std::array<char, kPluginVersionSize> kEppVersionStart = std::to_array(gEppPluginVersion);
const std::array<char, kPluginVersionSize> kByteVersionStart = std::to_array(gBytePluginVersion);

zx::DriverKitInterface* Kit() {
  return zx::GetDriverKit();
}

// The test before kit calls: a card, a valid handle and a kit must all be there. Writes, batches
// and sleeps turn into no-ops when it fails.
bool KitOpen() {
  return gLptCard != nullptr && gLptCard->kit != kKitInvalidHandle && Kit() != nullptr;
}

uint32_t Base() {
  return gKpOpenData.portBase;
}

TPortTransfer ReadOf(uint32_t address) {
  return TPortTransfer{kPortReadByte, address, 1, 0, 0, 0};
}

TPortTransfer WriteOf(uint32_t address, uint8_t value) {
  return TPortTransfer{kPortWriteByte, address, 1, 0, 0, value};
}

// A register read; only made once the kit has answered (a registration or a status wait).
uint8_t PortRead(uint32_t address) {
  // No KitOpen test here: the caller must already know that the card and the kit exist.
  TPortTransfer t = ReadOf(address);
  Kit()->Transfer(gLptCard->kit, &t);
  return static_cast<uint8_t>(t.data);
}

// The status register; a read the kit could not make (the port failed) reads as 0, so that
// a wait for the programmer does not take a failing port for a ready one.
uint8_t StatusRead() {
  TPortTransfer t = ReadOf(Base() + kRegStatus);
  return KitOpen() && Kit()->Transfer(gLptCard->kit, &t) ? static_cast<uint8_t>(t.data) : 0;
}

void PortWrite(uint32_t address, uint8_t value) {
  TPortTransfer t = WriteOf(address, value);
  if (KitOpen()) Kit()->Transfer(gLptCard->kit, &t);
}

void PortBatch(TPortTransfer* transfers, uint32_t count) {
  if (KitOpen()) Kit()->TransferMany(gLptCard->kit, transfers, count);
}

void KitSleepUs(uint32_t us) {
  if (KitOpen()) Kit()->Sleep(gLptCard->kit, us);
}

void KitSleepMs(uint32_t ms) {
  KitSleepUs(ms * 1000u);
}

void Control(uint8_t value) {
  PortWrite(Base() + kRegControl, value);
}

void ExtControl(uint8_t value) {
  PortWrite(Base() + kRegEcr, value);
}

// One plug-in call with the current parameter block; false when the call did not reach a
// plug-in (kit closed, no plug-in under the handle).
bool Call(uint32_t message, uint32_t* result) {
  // The handle is not set here; it is whatever ConnectPort or ReadVersion stored last. On failure
  // *result is left alone.
  gKpCall.message = message;
  gKpCall.params = &gKpParams;
  if (!KitOpen() || !Kit()->PluginCall(gLptCard->kit, &gKpCall)) return false;
  *result = gKpCall.result;
  return true;
}

// Bit 3 of a plug-in result: the answer bit of a packed answer, the error line of a status byte.
int AnswerBit(uint8_t packed) {
  // For example 0x08 gives 1, while 0xF7 shifts to 0x1E and gives 0.
  return (packed >> 3) & 1;
}

// Records the failure and returns 0, so that a caller can return it directly. Each failure of
// Exchange gets this same code.
int LinkFailed() {
  gLinkError = kLinkTimeout;
  return 0;
}

// The repeat protocol: the message again while the programmer is not ready, then the
// follow-up while the exchange stalls, all under the caller's gCommTimeout. Only a complete
// exchange counts as done; a message the plug-in does not serve, a phase the operation does
// not expect and a call that reaches no plug-in fail like a time-out.
// The deadline is looked at before each repeat: the exchange fails only when a repeat made
// after the deadline had passed still stalls, however long the host was away between two.
int Exchange(uint32_t message, uint32_t phase = 0, uint32_t followUp = 0) {
  uint32_t r = 0;
  if (!Call(message, &r)) return LinkFailed();
  for (bool expired = false; r == KPR_NOT_READY;) {
    if (expired) return LinkFailed();
    expired = CommTimeoutExpired() != 0;
    if (!Call(message, &r)) return LinkFailed();
  }
  // Reaching the phase means that the first part of the exchange is over, so from here on only the
  // follow-up is sent and the first message is not repeated. CommandZeroRead, for instance, goes
  // on with KPM_READ once phase 6 is reported.
  if (followUp != 0 && r == phase) {
    // 41, 61 and 74 end with done or not ready; the others may stall again at the phase.
    const bool resumes = followUp != KPM_READ && followUp != KPM_ANSWER && followUp != KPM_STATUS;
    if (!Call(followUp, &r)) return LinkFailed();
    // `expired` starts afresh here. Even if the deadline passed in the first loop, the follow-up
    // gets its first call and, if that stalls, one repeat before the exchange fails.
    for (bool expired = false; r == KPR_NOT_READY || (resumes && r == phase);) {
      if (expired) return LinkFailed();
      expired = CommTimeoutExpired() != 0;
      if (!Call(followUp, &r)) return LinkFailed();
    }
  }
  // Catches what neither loop treats as a stall, such as an unexpected phase or an unserved
  // message. gLinkError is cleared only after this test.
  if (r != KPR_DONE) return LinkFailed();
  gLinkError = kLinkOk;
  return 1;
}

int Stream(uint32_t message, uint32_t phase, uint32_t followUp, const uint8_t* data,
           uint16_t elementSize, int16_t* count, int* stopped) {
  // A negative count is refused before anything is sent, and gLinkError keeps its old value.
  if (*count < 0) return 0;
  // The block has one buffer field for both directions, hence the cast; Block does the same for
  // reads and writes.
  gKpParams.buffer = const_cast<uint8_t*>(data);
  gKpParams.elementSize = static_cast<int16_t>(elementSize);
  gKpParams.count = *count;
  // The plug-in counts down in gKpParams. Its count and stop flag are copied out only after a
  // complete exchange, so after a failure the caller still holds its own values.
  if (!Exchange(message, phase, followUp)) return 0;
  *count = gKpParams.count;
  *stopped = static_cast<int>(gKpParams.stopped);
  return 1;
}

int Block(uint32_t message, uint32_t phase, uint32_t followUp, const uint8_t* data, uint16_t n) {
  gKpParams.buffer = const_cast<uint8_t*>(data);
  gKpParams.count = static_cast<int16_t>(n);
  return Exchange(message, phase, followUp);
}

// Waits until the status register shows `bit`, on a deadline of its own.
int WaitStatus(uint8_t bit, uint16_t ms) {
  // A closed kit fails at once, without waiting out the time.
  if (!KitOpen()) return 0;
  TTimeout deadline;
  deadline.Arm(ms);
  zx::Clock& clock = zx::GetClock();
  uint64_t seen = clock.NowUs();
  for (uint32_t misses = 1;; ++misses) {
    // The deadline is sampled before the register is read, so the last read is always made after
    // it has passed. A box that became ready while the host was held up still counts as ready.
    const bool expired = deadline.Expired() != 0;
    if (StatusRead() & bit) return 1;
    if (expired) return 0;
    // Every kWaitStandstillReads fruitless reads the clock is compared with its last value. If it
    // has not moved, a short sleep through the kit lets time pass; otherwise a clock that advances
    // only during sleeps would keep this loop from ending.
    if (misses % kWaitStandstillReads == 0) {
      const uint64_t now = clock.NowUs();
      if (now == seen) KitSleepUs(kWaitStandstillSleepUs);
      seen = now;
    }
  }
}

void ReadVersion(uint32_t handle, char* out) {
  char record[kPluginVersionSize] = {};
  // The plug-in gets a pointer to a local buffer, so the pointer and size are cleared after the
  // call, before the buffer goes out of scope.
  gKpParams.text = record;
  gKpParams.textSize = sizeof record;
  gKpCall.handle = handle;
  uint32_t ignored = 0;
  Call(KPM_VERSION, &ignored);
  gKpParams.text = nullptr;
  gKpParams.textSize = 0;
  record[kPluginVersionSize - 1] = '\0';
  const char* text = record + kKpVersionTextOffset;
  const char* at = std::strstr(text, "for");
  // Keeps the text before "for", less the one character in front of it. In "ABC for X" the match
  // is at offset 4, so keep is 3 and the result is "ABC". If "for" is missing or comes first, or
  // the call failed and left the record zeroed, out becomes an empty string.
  const size_t keep = at != nullptr && at > text ? static_cast<size_t>(at - text - 1) : 0;
  std::memcpy(out, text, keep);
  out[keep] = '\0';
}

// Closes both plug-ins and gives the port back: its saved registers, then the registration.
void ReleasePort() {
  // Plug-ins go first, while the kit handle is still open. Clearing each handle makes a second
  // ReleasePort harmless.
  for (TKpPluginOpen* plugin : {&gKpPluginE, &gKpPluginB}) {
    if (plugin->handle != 0) {
      if (KitOpen()) Kit()->PluginClose(gLptCard->kit, plugin);
      plugin->handle = 0;
    }
  }
  if (gLptCard == nullptr || gLptCard->record.handle == 0) return;
  // The registers are written back before Unregister, while the port still belongs to this
  // program. The saved flag is dropped so that old values are not written again later.
  if (gSavedPortRegs.saved) {
    PortWrite(gSavedPortRegs.base + kRegControl, gSavedPortRegs.control);
    PortWrite(gSavedPortRegs.base + kRegEcr, gSavedPortRegs.extControl);
    gSavedPortRegs.saved = 0;
  }
  if (KitOpen()) Kit()->Unregister(gLptCard->kit, &gLptCard->record);
  gLptCard->record.handle = 0;
}

}  // namespace

// ---- Channel primitives ---------------------------------------------------------------------

int CDrvLPT::WriteCommand(uint8_t b) {
  gKpParams.command = b;
  return Exchange(KPM_COMMAND);
}

int CDrvLPT::CommandZeroRead(uint8_t* out) {
  gKpParams.command = 0;
  if (!Exchange(KPM_COMMAND_READ, 6, KPM_READ)) return 0;
  *out = gKpParams.result;
  return 1;
}

int CDrvLPT::WriteData(uint8_t b) {
  gKpParams.data1 = b;
  return Exchange(KPM_DATA);
}

int CDrvLPT::DataZeroRead(uint8_t* out) {
  gKpParams.data1 = 0;
  if (!Exchange(KPM_DATA_READ, 6, KPM_READ)) return 0;
  *out = gKpParams.result;
  return 1;
}

int CDrvLPT::WaitReady() {
  return Exchange(KPM_WAIT_READY);
}

// Also the follow-up half of CommandZeroRead and DataZeroRead: the same KPM_READ message, here
// sent on its own.
int CDrvLPT::ReadData(uint8_t* out) {
  if (!Exchange(KPM_READ)) return 0;
  *out = gKpParams.result;
  return 1;
}

int CDrvLPT::WriteBlock(const uint8_t* data, uint16_t n) {
  return Block(KPM_WRITE_BLOCK, 10, KPM_WRITE_BLOCK_RESUME, data, n);
}

int CDrvLPT::ReadBlock(uint8_t* buf, uint16_t n) {
  return Block(KPM_READ_BLOCK, 12, KPM_READ_BLOCK_RESUME, buf, n);
}

int CDrvLPT::ReadThenAck(uint8_t* out) {
  gKpParams.data1 = zx::kReadAck;
  if (!Exchange(KPM_READ_DATA)) return 0;
  *out = gKpParams.result;
  return 1;
}

int CDrvLPT::WriteCommandTestBit(int* bit, uint8_t b) {
  gKpParams.command = b;
  if (!Exchange(KPM_COMMAND_ANSWER, 13, KPM_ANSWER)) return 0;
  *bit = AnswerBit(gKpParams.result);
  return 1;
}

int CDrvLPT::WriteDataTestBit(int* bit, uint8_t b) {
  gKpParams.data1 = b;
  if (!Exchange(KPM_DATA_ANSWER, 13, KPM_ANSWER)) return 0;
  *bit = AnswerBit(gKpParams.result);
  return 1;
}

int CDrvLPT::WriteStreamEcho(const uint8_t* data, uint16_t elementSize, int16_t* count,
                             int* stopped) {
  return Stream(KPM_ECHO_STREAM, 14, KPM_ECHO_STREAM_RESUME, data, elementSize, count, stopped);
}

int CDrvLPT::ReadBlockAck(uint8_t* buf, uint16_t n) {
  gKpParams.ack = zx::kReadAck;
  return Block(KPM_READ_BLOCK_ACK, 15, KPM_READ_BLOCK_ACK_RESUME, buf, n);
}

int CDrvLPT::SendPacket(const uint8_t* bytes, uint16_t n) {
  return Block(KPM_PACKET, 18, KPM_PACKET_RESUME, bytes, n);
}

int CDrvLPT::ReadReply(uint8_t* buf, uint16_t n) {
  // The command byte that the plug-in sends before each read of the reply. It must be set every
  // time, because WriteCommand and others leave their own byte in the field.
  gKpParams.command = 0;
  return Block(KPM_READ_REPLY, 16, KPM_READ_REPLY_RESUME, buf, n);
}

// Asks for all pins in one exchange, where the base class helper makes one exchange per pin. With
// codes 8, 252 and 12, entry 252 is skipped and two codes are sent; packed answers 0x00 and 0x08
// become 0 and 1, and the entries receive the bits 0, 0 and 1.
int CDrvLPT::ReadPinList(uint8_t* bits, const uint8_t* list) {
  if (ListTooLong(list)) return 0;
  uint8_t codes[kPinListSize];
  const int n = CollectPinCodes(list, 0, codes);
  for (int i = 0; i < n; ++i)
    codes[i] = static_cast<uint8_t>(codes[i] | zx::kPinHighZ);
  // A list without used pins sends nothing and leaves gLinkError alone, but still succeeds with
  // all bits 0.
  if (n != 0 &&
      !Block(KPM_PIN_ANSWERS, 17, KPM_PIN_ANSWERS_RESUME, codes, static_cast<uint16_t>(n)))
    return 0;
  // The plug-in left each code's packed answer in its place.
  uint8_t answers[kPinListSize] = {};
  for (int i = 0; i < n; ++i)
    answers[i] = static_cast<uint8_t>(AnswerBit(codes[i]));
  PackPinAnswers(list, answers, bits);
  return 1;
}

// Hands over the whole status byte, since callers test its bits themselves; StatusBit reduces its
// result to one bit.
int CDrvLPT::ReadStatus(uint8_t* out) {
  if (!Exchange(KPM_ANSWER)) return 0;
  *out = gKpParams.result;
  return 1;
}

int CDrvLPT::WriteStream(const uint8_t* data, uint16_t elementSize, int16_t* count, int* stopped) {
  return Stream(KPM_STATUS_STREAM, 19, KPM_STATUS_STREAM_RESUME, data, elementSize, count, stopped);
}

int CDrvLPT::WriteCommandStatusBit(uint8_t b, int* bit) {
  gKpParams.command = b;
  if (!Exchange(KPM_COMMAND_STATUS, 6, KPM_STATUS)) return 0;
  *bit = AnswerBit(gKpParams.result);
  return 1;
}

int CDrvLPT::WriteDataStatusBit(uint8_t b, int* bit) {
  gKpParams.data1 = b;
  if (!Exchange(KPM_DATA_STATUS, 6, KPM_STATUS)) return 0;
  *bit = AnswerBit(gKpParams.result);
  return 1;
}

int CDrvLPT::StatusBit(int* bit) {
  if (!Exchange(KPM_STATUS)) return 0;
  *bit = AnswerBit(gKpParams.result);
  return 1;
}

// ---- Pin and shift operations ---------------------------------------------------------------

void CDrvLPT::NoOp() {}

// ---- Set-up ---------------------------------------------------------------------------------

int CDrvLPT::OpenKernelDriver() {
  // Open has normally made the card already; this covers a direct call.
  if (gLptCard == nullptr) gLptCard = new TLptCard;
  gLptCard->kit = Kit() != nullptr ? Kit()->Open() : kKitInvalidHandle;
  if (gLptCard->kit == kKitInvalidHandle) return 0;
  // A kit that is too old stays open, so Close still has a handle to close.
  return Kit()->Version(gLptCard->kit) < kKitVersionUsable ? 1 : 2;
}

uint32_t CDrvLPT::OpenPlugins(uint32_t portBase, uint32_t retryLimit) {
  // Both plug-in records point at gKpOpenData, so base and retry limit must be in place before
  // PluginOpen. The records are overwritten with handle 0, so plug-ins opened earlier must have
  // been closed by ReleasePort.
  gKpOpenData = TKpOpenData{portBase, retryLimit};
  gKpPluginE = TKpPluginOpen{0, nullptr, 0, &gKpOpenData};
  gKpPluginB = TKpPluginOpen{0, nullptr, 0, &gKpOpenData};
  // Needs a successful RegisterPort first: the plug-in names are chosen from the port in the
  // registration record.
  if (!KitOpen() || gLptCard->record.handle == 0) return 0;
  // The plug-ins of port 1 (0x378), port 3 (0x278) or port 2 (0x3BC and any other base).
  const uint32_t first = gLptCard->record.items[0].firstPort;
  const int number = first == 0x378 ? 0 : first == 0x278 ? 2 : 1;
  gKpPluginE.name = kKpPluginNames[number][0];
  gKpPluginB.name = kKpPluginNames[number][1];
  Kit()->PluginOpen(gLptCard->kit, &gKpPluginE);
  if (gKpPluginE.handle == 0) return 0;
  Kit()->PluginOpen(gLptCard->kit, &gKpPluginB);
  // If only the second plug-in fails, the first keeps its handle and is closed by the next
  // ReleasePort.
  if (gKpPluginB.handle == 0) return 0;
  ReadPluginVersions();
  return gKpPluginE.handle;
}

void CDrvLPT::FillPortRecord(TPortRecord* record, uint32_t portBase) {
  *record = TPortRecord{};
  record->itemCount = 2;
  record->items[0] = TPortItem{kItemIoRange, 1, portBase, 8};
  // The extended control register lies 0x400 above the base, outside the eight basic ports, so it
  // needs a range of its own. For base 0x378 the two ranges are 0x378 to 0x37F and 0x778 to 0x77A.
  record->items[1] = TPortItem{kItemIoRange, 1, portBase + 0x400, 3};
}

int CDrvLPT::RegisterPort() {
  if (gLptCard == nullptr) return 0;
  const uint32_t base = gKpOpenData.portBase;
  // Clears the whole record, including any old handle, so a registration still held must be
  // released before this call. A zero handle afterwards means that registering failed.
  FillPortRecord(&gLptCard->record, base);
  if (KitOpen()) Kit()->Register(gLptCard->kit, &gLptCard->record);
  if (gLptCard->record.handle == 0) {
    gSavedPortRegs.saved = 0;
    return 0;
  }
  // The registers are read right after registration, before mode detection changes them, so that
  // ReleasePort can put back what the port had before.
  gSavedPortRegs.saved = 1;
  gSavedPortRegs.base = base;
  gSavedPortRegs.control = PortRead(base + kRegControl);
  gSavedPortRegs.extControl = PortRead(base + kRegEcr);
  return static_cast<int>(gLptCard->record.handle);
}

int CDrvLPT::NoOpTrue() {
  return 1;
}

int CDrvLPT::ReadPluginVersions() {
  ReadVersion(gKpPluginE.handle, gEppPluginVersion);
  ReadVersion(gKpPluginB.handle, gBytePluginVersion);
  return 1;
}

void CDrvLPT::PowerUpSequence() {
  ResetProgrammerEpp();
}

namespace {

// The reset pulse of EPP and byte mode on the control register, up to the last write.
void ResetPulse() {
  Control(0xE4);
  KitSleepMs(100);
  Control(0xEE);
  KitSleepMs(100);
  Control(0xEA);
  KitSleepMs(300);
  Control(0xEE);
  KitSleepMs(100);
  Control(0xE4);
}

}  // namespace

// Takes about 1000 ms: 600 in the pulse, then 100 and 300 around the status write.
void CDrvLPT::ResetProgrammerEpp() {
  ResetPulse();
  KitSleepMs(100);
  PortWrite(Base() + kRegStatus, 0x01);  // clears the port's EPP time-out flag
  KitSleepMs(300);
}

void CDrvLPT::ResetProgrammerByteMode() {
  ResetPulse();
  KitSleepMs(300);
}

// Uses its own, simpler pulse and sleeps 1300 ms in all.
void CDrvLPT::ResetProgrammerNibbleMode() {
  Control(0x00);
  KitSleepMs(200);
  Control(0x02);
  KitSleepMs(200);
  Control(0x00);
  KitSleepMs(900);
}

// ---- Direct port cycles ---------------------------------------------------------------------

int CDrvLPT::EppWriteAddress(uint8_t b) {
  // The direct cycles wait on a deadline of their own, kDirectCycleWaitMs, and touch neither
  // gCommTimeout nor gLinkError.
  if (!WaitStatusBit5(kDirectCycleWaitMs)) return 0;
  Control(kCtlForward);
  PortWrite(Base() + kRegEppAddress, b);
  return 1;
}

int CDrvLPT::EppWriteData(uint8_t b) {
  if (!WaitStatusBit5(kDirectCycleWaitMs)) return 0;
  Control(kCtlForward);
  PortWrite(Base() + kRegEppData, b);
  return 1;
}

int CDrvLPT::EppReadData(uint8_t* out) {
  // Turned round before the wait, unlike in the writes, so readiness is judged with the port
  // already in reverse. The register stays that way afterwards, which is why each EPP write sets
  // the forward value again.
  Control(kCtlReverse);
  if (!WaitStatusBit5(kDirectCycleWaitMs)) return 0;
  *out = PortRead(Base() + kRegEppData);
  return 1;
}

namespace {

// A write by control strobes: control C4, data := b, the strobe value, control C4.
void StrobedWrite(uint8_t idle, uint8_t strobe, uint8_t b) {
  // The first idle write also undoes the control value left by a preceding read, so the data byte
  // goes out only after the port has been set back for writing.
  TPortTransfer batch[4] = {WriteOf(Base() + kRegControl, idle), WriteOf(Base() + kRegData, b),
                            WriteOf(Base() + kRegControl, strobe),
                            WriteOf(Base() + kRegControl, idle)};
  PortBatch(batch, 4);
}

}  // namespace

int CDrvLPT::ByteWriteAddress(uint8_t b) {
  if (!WaitStatusBit5(kDirectCycleWaitMs)) return 0;
  StrobedWrite(kCtlForward, 0xCD, b);
  return 1;
}

int CDrvLPT::ByteWriteData(uint8_t b) {
  if (!WaitStatusBit5(kDirectCycleWaitMs)) return 0;
  StrobedWrite(kCtlForward, 0xC7, b);
  return 1;
}

int CDrvLPT::ByteReadData(uint8_t* out) {
  if (!WaitStatusBit5(kDirectCycleWaitMs)) return 0;
  // Entry 2 of the batch is the read. It lies between the strobe 0xE6 and the return to idle, so
  // the data register is sampled while the strobe is active.
  TPortTransfer batch[4] = {WriteOf(Base() + kRegControl, kCtlReverse),
                            WriteOf(Base() + kRegControl, 0xE6), ReadOf(Base() + kRegData),
                            WriteOf(Base() + kRegControl, kCtlReverse)};
  PortBatch(batch, 4);
  *out = static_cast<uint8_t>(batch[2].data);
  return 1;
}

int CDrvLPT::NibbleWriteAddress(uint8_t b) {
  if (!WaitStatusBit7(kDirectCycleWaitMs)) return 0;
  StrobedWrite(0x00, 0x01, b);
  return 1;
}

int CDrvLPT::NibbleWriteData(uint8_t b) {
  if (!WaitStatusBit7(kDirectCycleWaitMs)) return 0;
  StrobedWrite(0x04, 0x05, b);
  return 1;
}

int CDrvLPT::NibbleReadData(uint8_t* out) {
  if (!WaitStatusBit7(kDirectCycleWaitMs)) return 0;
  // The byte comes in two halves on the status lines: the high half with control 0x0C, the low
  // half with 0x04.
  TPortTransfer batch[4] = {WriteOf(Base() + kRegControl, 0x0C), ReadOf(Base() + kRegStatus),
                            WriteOf(Base() + kRegControl, 0x04), ReadOf(Base() + kRegStatus)};
  PortBatch(batch, 4);
  // Bits 3 to 6 of each status carry a nibble. Status 0x50 then 0x28 gives 0x0A and 0x05, so the
  // byte is 0xA5. Bit 7 is not masked out of the high half: 0xD0 gives 0x1A, which shifts to
  // 0x1A0, and the cast to eight bits leaves 0xA0.
  const uint32_t high = batch[1].data >> 3;
  const uint32_t low = (batch[3].data >> 3) & 0x0F;
  *out = static_cast<uint8_t>(high << 4 | low);
  return 1;
}

int CDrvLPT::WaitStatusBit5(uint16_t ms) {
  return WaitStatus(0x20, ms);
}

int CDrvLPT::WaitStatusBit7Alt(uint16_t ms) {
  return WaitStatus(0x80, ms);
}

int CDrvLPT::WaitStatusBit7(uint16_t ms) {
  return WaitStatus(0x80, ms);
}

// ---- Life cycle, connection and identification ----------------------------------------------

void CDrvLPT::Open() {
  // A card still open is closed first, otherwise its kit handle and port registration would be
  // lost with the pointer.
  if (gLptCard != nullptr) Close();
  gLptCard = new TLptCard;
  const int opened = OpenKernelDriver();
  gPortOpen = opened == 2 ? 1 : 0;
  if (opened != 2) {
    ErrorBox("The LPT Driver can't be opened");
    return;
  }
  // The first port that registers is kept, even if its plug-ins do not open; the later ports are
  // tried only when registration fails.
  for (uint32_t base : kStandardPorts) {
    gKpOpenData.portBase = base;
    if (!RegisterPort()) continue;
    if (OpenPlugins(base, kLptRetryLimit)) ReadPluginVersions();
    return;
  }
}

void CDrvLPT::Close() {
  // Must come before the kit is closed and the card deleted, because restoring registers and
  // unregistering need both.
  ReleasePort();
  if (gLptCard == nullptr) return;
  if (KitOpen()) Kit()->Close(gLptCard->kit);
  delete gLptCard;
  gLptCard = nullptr;
}

int CDrvLPT::SelectPort(uint32_t portBase) {
  // The old port is released while its record and saved registers are intact; RegisterPort
  // overwrites both.
  ReleasePort();
  gKpParams.portBase = portBase;
  gKpOpenData.portBase = portBase;
  return RegisterPort() && OpenPlugins(portBase, gKpOpenData.retryLimit) ? 1 : 0;
}

TProgModel CDrvLPT::ConnectPort(uint32_t portBase) {
  // Arms the deadline for plug-in exchanges only; the resets and direct cycles below do not look
  // at it.
  SetCommTimeoutMs(2000);
  int mode = kPortEpp;
  // DetectPortMode needs the registered port and base from SelectPort, and a failure of either
  // leaves no model.
  if (!SelectPort(portBase) || !DetectPortMode(&mode)) return kModelNone;
  const TProgModel model = IdentifyDirect(mode);
  // These models are recognised only outside standard mode, so a mode other than EPP means byte
  // mode here. The handle must be set again because reading the versions left it on the byte
  // plug-in. For any other result it stays as it was.
  if (model == kModelR7PL || model == kModelR7USB || model == kModelR9PLX)
    gKpCall.handle = mode == kPortEpp ? gKpPluginE.handle : gKpPluginB.handle;
  return model;
}

namespace {

// The direct cycles of one port mode.
struct DirectCycles {
  int (CDrvLPT::*address)(uint8_t);
  int (CDrvLPT::*data)(uint8_t);
  int (CDrvLPT::*read)(uint8_t*);
};

constexpr DirectCycles kEppCycles{&CDrvLPT::EppWriteAddress, &CDrvLPT::EppWriteData,
                                  &CDrvLPT::EppReadData};
constexpr DirectCycles kByteCycles{&CDrvLPT::ByteWriteAddress, &CDrvLPT::ByteWriteData,
                                   &CDrvLPT::ByteReadData};
constexpr DirectCycles kNibbleCycles{&CDrvLPT::NibbleWriteAddress, &CDrvLPT::NibbleWriteData,
                                     &CDrvLPT::NibbleReadData};

// 4C b, 00, a read, for each pattern; passed when every read gave its pattern. The single
// cycles' results are not examined: a read that timed out keeps the previous value.
bool EchoesIn(CDrvLPT* drv, const DirectCycles& cycles) {
  // A mismatch does not end the loop, so the box is taken through whole echo exchanges for each
  // pattern.
  bool passed = true;
  uint8_t value = 0;
  for (uint8_t pattern : zx::kEchoPatterns) {
    (drv->*cycles.address)(PC_ECHO);
    (drv->*cycles.data)(pattern);
    (drv->*cycles.data)(0x00);
    (drv->*cycles.read)(&value);
    if (value != pattern) passed = false;
  }
  return passed;
}

}  // namespace

// Tries EPP, then byte, then standard mode. Each try sets the port's own mode first and then
// resets the box, so that a failed echo in one mode does not carry over into the next. If none
// echoes, the resets alone have slept 1000 + 900 + 1300 = 3200 ms, *mode is untouched and the port
// stays in standard mode.
int CDrvLPT::DetectPortMode(int* mode) {
  ExtControl(kEcrEpp);
  ResetProgrammerEpp();
  Control(kCtlForward);
  if (EchoesIn(this, kEppCycles)) {
    *mode = kPortEpp;
    return 1;
  }
  ExtControl(kEcrByte);
  ResetProgrammerByteMode();
  Control(kCtlForward);
  if (EchoesIn(this, kByteCycles)) {
    *mode = kPortByte;
    return 1;
  }
  ExtControl(kEcrStandard);
  ResetProgrammerNibbleMode();
  if (EchoesIn(this, kNibbleCycles)) {
    *mode = kPortStandard;
    return 1;
  }
  return 0;
}

// Sends the identify command and its marks with the cycles of the given mode, then reads a length
// byte and that many characters. The mode is set again, so it does not rely on DetectPortMode
// having just run.
TProgModel CDrvLPT::IdentifyDirect(int mode) {
  const DirectCycles* cycles = &kEppCycles;
  if (mode == kPortStandard) {
    ExtControl(kEcrStandard);
    cycles = &kNibbleCycles;
  } else if (mode == kPortByte) {
    ExtControl(kEcrByte);
    Control(kCtlForward);
    cycles = &kByteCycles;
  } else {
    ExtControl(kEcrEpp);
    Control(kCtlForward);
  }
  (this->*cycles->address)(PC_IDENTIFY);
  (this->*cycles->data)(zx::kLongFormMark1);
  (this->*cycles->data)(zx::kLongFormMark2);
  (this->*cycles->data)(0x00);
  uint8_t length = 0;
  char text[256] = {};
  // Without a length the text stays empty. The length is one byte, so at most places 0 to 254 are
  // filled and place 255 is left for the terminator.
  if ((this->*cycles->read)(&length)) {
    for (int i = 0; i < length; ++i) {
      (this->*cycles->data)(0x00);
      uint8_t c = 0;
      // A character that could not be read leaves a zero in its place, which ends the text there
      // for the comparison.
      if ((this->*cycles->read)(&c)) text[i] = static_cast<char>(c);
    }
  }
  text[255] = '\0';
  return ModelFromIdText(text, mode == kPortStandard);
}

// ---- Tests ----------------------------------------------------------------------------------

void ResetLptState() {
  // Runs first, because closing needs the handles and saved registers that the following lines
  // wipe. A temporary object will do, as the link's state is in the globals.
  if (gLptCard != nullptr) CDrvLPT().Close();
  gKpOpenData = TKpOpenData{0, kLptRetryLimit};
  gKpParams = TKpParams{};
  gKpCall = WD_KERNEL_PLUGIN_CALL{};
  gKpPluginE = TKpPluginOpen{};
  gKpPluginB = TKpPluginOpen{};
  gSavedPortRegs = TSavedPortRegs{};
  std::memcpy(gEppPluginVersion, kEppVersionStart.data(), kPluginVersionSize);
  std::memcpy(gBytePluginVersion, kByteVersionStart.data(), kPluginVersionSize);
}

// Asks the installed kit and not the open card, so the answer is the same before Open and after
// Close. With no kit it is false.
bool CDrvLPT::IsSimulated() const {
  const zx::DriverKitInterface* kit = zx::GetDriverKit();
  return kit != nullptr && kit->IsSimulated();
}
