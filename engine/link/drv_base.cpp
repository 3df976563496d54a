/*
 * Gives the drivers behind gDriver a common base: default transfers that do nothing and report
 * success, and pin, shift and identification operations composed from a few of those transfers. A
 * Compose function turns a pin list or bit string into a code block or packet with the static
 * helpers, then hands it to transfers such as WriteBlock, SendPacket or WriteDataTestBit, which a
 * concrete driver overrides. CDrvComposed routes its operations to the Compose functions and first
 * refuses pin lists that are too long. UploadAndCallRoutine arms gCommTimeout itself; the Compose
 * functions do not, so their callers must.
 */
#include "engine/link/drv_base.h"

#include <algorithm>
#include <cstring>

#include "engine/link/deadlines.h"
#include "engine/link/engine_state.h"
#include "engine/link/prog_command.h"

CDrvBase* gDriver = nullptr;

CDrvBase::~CDrvBase() = default;

// ---- Defaults -------------------------------------------------------------------------------

int CDrvBase::WriteCommand(uint8_t) {
  // The defaults answer 1, the value of success, and leave output arguments untouched. With them
  // ComposeResetPinDrivers, for one, sees its own initial status of 0 and succeeds.
  return 1;
}
int CDrvBase::WriteCommandRead(uint8_t*, uint8_t) {
  return 1;
}
int CDrvBase::CommandZeroRead(uint8_t*) {
  return 1;
}
int CDrvBase::WriteData(uint8_t) {
  return 1;
}
int CDrvBase::WriteDataRead(uint8_t*, uint8_t) {
  return 1;
}
int CDrvBase::DataZeroRead(uint8_t*) {
  return 1;
}
int CDrvBase::WaitReady() {
  return 1;
}
int CDrvBase::ReadData(uint8_t*) {
  return 1;
}
int CDrvBase::WriteBlock(const uint8_t*, uint16_t) {
  return 1;
}
int CDrvBase::ReadBlock(uint8_t*, uint16_t) {
  return 1;
}
int CDrvBase::ReadThenWriteData(uint8_t*, uint8_t) {
  return 1;
}
int CDrvBase::ReadThenAck(uint8_t*) {
  return 1;
}
int CDrvBase::WriteCommandTestBit(int*, uint8_t) {
  return 1;
}
int CDrvBase::WriteDataTestBit(int*, uint8_t) {
  return 1;
}
int CDrvBase::WriteStreamEcho(const uint8_t*, uint16_t, int16_t*, int*) {
  return 1;
}
int CDrvBase::ReadBlockAck(uint8_t*, uint16_t) {
  return 1;
}
int CDrvBase::SendPacket(const uint8_t*, uint16_t) {
  return 1;
}
int CDrvBase::ReadReply(uint8_t*, uint16_t) {
  return 1;
}
int CDrvBase::WriteReadStatus(uint8_t*, uint8_t) {
  return 1;
}
int CDrvBase::ReadStatus(uint8_t*) {
  return 1;
}
int CDrvBase::WriteStream(const uint8_t*, uint16_t, int16_t*, int*) {
  return 1;
}
int CDrvBase::WriteCommandStatusBit(uint8_t, int*) {
  return 1;
}
int CDrvBase::WriteDataStatusBit(uint8_t, int*) {
  return 1;
}
int CDrvBase::StatusBit(int*) {
  return 1;
}

void CDrvBase::NoOp() {}

int CDrvBase::OpenKernelDriver() {
  return 1;
}
uint32_t CDrvBase::OpenPlugins(uint32_t, uint32_t) {
  return 1;
}
void CDrvBase::FillPortRecord(TPortRecord*, uint32_t) {}
int CDrvBase::RegisterPort() {
  return 1;
}
int CDrvBase::NoOpTrue() {
  return 1;
}
int CDrvBase::ReadPluginVersions() {
  return 1;
}
void CDrvBase::PowerUpSequence() {}
void CDrvBase::ResetProgrammerEpp() {}
void CDrvBase::ResetProgrammerByteMode() {}
void CDrvBase::ResetProgrammerNibbleMode() {}
int CDrvBase::EppWriteAddress(uint8_t) {
  return 1;
}
int CDrvBase::EppWriteData(uint8_t) {
  return 1;
}
int CDrvBase::EppReadData(uint8_t*) {
  return 1;
}
int CDrvBase::ByteWriteAddress(uint8_t) {
  return 1;
}
int CDrvBase::ByteWriteData(uint8_t) {
  return 1;
}
int CDrvBase::ByteReadData(uint8_t*) {
  return 1;
}
int CDrvBase::NibbleWriteAddress(uint8_t) {
  return 1;
}
int CDrvBase::NibbleWriteData(uint8_t) {
  return 1;
}
int CDrvBase::NibbleReadData(uint8_t*) {
  return 1;
}
int CDrvBase::WaitStatusBit5(uint16_t) {
  return 1;
}
int CDrvBase::WaitStatusBit7Alt(uint16_t) {
  return 1;
}
int CDrvBase::WaitStatusBit7(uint16_t) {
  return 1;
}

void CDrvBase::Open() {}
void CDrvBase::Close() {}
TProgModel CDrvBase::ConnectPort(uint32_t) {
  // Connecting and identifying default to kModelNone rather than to 1, so a driver that lacks one
  // of these methods reports no programmer instead of a false match.
  return kModelNone;
}
int CDrvBase::DetectPortMode(int*) {
  return 1;
}
TProgModel CDrvBase::IdentifyDirect(int) {
  return kModelNone;
}
TProgModel CDrvBase::IdentifyModel() {
  return kModelNone;
}
TProgModel CDrvBase::ConnectUsb() {
  return kModelNone;
}
int CDrvBase::EchoTest() {
  return 1;
}
TProgModel CDrvBase::IdentifyUsbModel() {
  return kModelNone;
}
int CDrvBase::Flush() {
  return 1;
}

bool CDrvBase::IsSimulated() const {
  return false;
}

// ---- Shared helpers -------------------------------------------------------------------------

int CDrvBase::PinListCount(const uint8_t* list) {
  // list[0] is the entry count and the codes follow from list[1]. The cap keeps the loops that use
  // this count within the code buffers even when the count byte is larger.
  return std::min<int>(list[0], kPinListMaxEntries);
}

// Skipped entries leave no gap in out, so the result can be smaller than the list's count. A list
// holding 4, a skipped entry and 8, with add = 1, gives 5 and 9 and returns 2. PackPinAnswers
// undoes this compaction.
int CDrvBase::CollectPinCodes(const uint8_t* list, uint8_t add, uint8_t out[48]) {
  const int count = PinListCount(list);
  int n = 0;
  for (int i = 0; i < count; ++i) {
    const uint8_t code = list[1 + i];
    if (code < kPinCodeSkip) out[n++] = static_cast<uint8_t>(code + add);
  }
  return n;
}

// Mask bit i belongs to list entry i, skipped entries included, and becomes the low or high state
// added to that entry's code. With three entries, mask 0b110 and stopAtFirstOn, the walk ends
// after entry 1: entry 0 goes out low, entry 1 high and entry 2 not at all. A mask without a set
// bit sends the whole list low.
int CDrvBase::CollectMaskedPinCodes(const uint8_t* mask, const uint8_t* list, bool stopAtFirstOn,
                                    uint8_t out[48]) {
  int count = PinListCount(list);
  // The mask holds an address or data, which no branch predicts: the walk's end is worked out
  // first, and each code is stored without a branch and counted when it is not skipped.
  uint64_t bits = 0;
  for (int i = 0; i < (count + 7) / 8; ++i)
    bits |= uint64_t{mask[i]} << (8 * i);
  // Drops mask bits beyond the list. With count = 10 two mask bytes are read, and a stray bit 12
  // would otherwise stretch the walk to 13 entries. The shift needs a count below 64.
  bits &= (uint64_t{1} << count) - 1;
  if (stopAtFirstOn && bits != 0) count = __builtin_ctzll(bits) + 1;
  int n = 0;
  for (int i = 0; i < count; ++i) {
    const uint8_t code = list[1 + i];
    // A skipped code is stored too, but n stays put, so the next code overwrites it or the
    // returned count leaves it out.
    out[n] = static_cast<uint8_t>(code + ((bits >> i) & 1));
    n += code < kPinCodeSkip ? 1 : 0;
  }
  return n;
}

// The answers are the chip's data, which no branch predicts: each bit is merged without a branch.
void CDrvBase::PackPinAnswers(const uint8_t* list, const uint8_t* answers, uint8_t* bits) {
  // The answers are compact, one for each entry that is not skipped, while the bits follow list
  // positions; next advances only on an answered entry. Answers 1, 1 for a list whose middle entry
  // of three is skipped pack to 0b101. A skipped entry reads as 0, yet answers[next] is still
  // fetched for it, so the array needs room for the list's full count.
  const int count = PinListCount(list);
  int next = 0;
  for (int i = 0; i < count; i += 8) {
    uint32_t byte = 0;
    for (int bit = 0; bit < 8 && i + bit < count; ++bit) {
      const uint32_t answered = list[1 + i + bit] < kPinCodeSkip ? 1u : 0u;
      byte |= (answers[next] & answered) << bit;
      next += static_cast<int>(answered);
    }
    bits[i / 8] = static_cast<uint8_t>(byte);
  }
}

int CDrvBase::ShiftByteCount(uint8_t bitCount) {
  // Rounds up to whole bytes: 8 bits give 1, 9 give 2, and 255 give 32, the most the 36-byte
  // packet holds after its four header bytes.
  return (bitCount - 1) / 8 + 1;
}

// Returns the packet length. For 12 bits k is 2, out[3] is 11 and the length is 6; the reversed
// form sends bits[1] before bits[0]. Only the byte order changes here, not the bits inside a byte.
int CDrvBase::BuildShiftOutPacket(bool reversed, uint8_t flag, uint8_t bitCount,
                                  const uint8_t* bits, uint8_t code1, uint8_t code2,
                                  uint8_t out[36]) {
  const int k = ShiftByteCount(bitCount);
  out[0] = reversed ? PC_SHIFT_OUT_REVERSED : PC_SHIFT_OUT;
  // The state of code2 comes from bit 0 of the first byte in the caller's order, in the reversed
  // form as well.
  out[1] = static_cast<uint8_t>(code2 + (bits[0] & 1));
  // code1 starts at the opposite of the flag: an even flag adds 1, an odd one adds 0.
  out[2] = static_cast<uint8_t>(code1 + ((flag & 1) == 0 ? 1 : 0));
  out[3] = static_cast<uint8_t>(bitCount - 1);
  for (int i = 0; i < k; ++i)
    out[4 + i] = reversed ? bits[k - 1 - i] : bits[i];
  return 4 + k;
}

void CDrvBase::BuildShiftInPacket(bool reversed, uint8_t flag, uint8_t bitCount, uint8_t code1,
                                  uint8_t code2, uint8_t out[4]) {
  out[0] = reversed ? PC_SHIFT_IN_REVERSED : PC_SHIFT_IN;
  // Adding 2 selects the off state, so the pin is not driven while it is being read.
  out[1] = static_cast<uint8_t>(code2 + 2);
  // The whole flag is tested here, while BuildShiftOutPacket looks at bit 0 only; the two agree
  // for 0 and 1.
  out[2] = static_cast<uint8_t>(code1 + (flag == 0 ? 1 : 0));
  out[3] = static_cast<uint8_t>(bitCount - 1);
}

// Bit i moves to bitCount - 1 - i. With 10 bits, bit 0 of byte 0 lands in bit 9, so byte 1 becomes
// 0x02. The result is built aside because source and target overlap, and unused bits of the last
// byte come out 0.
void CDrvBase::ReverseBitString(uint8_t bitCount, uint8_t* data) {
  uint8_t result[32] = {};
  for (int i = 0; i < bitCount; ++i) {
    if (!((data[i / 8] >> (i % 8)) & 1)) continue;
    const int j = bitCount - 1 - i;
    result[j / 8] = static_cast<uint8_t>(result[j / 8] | (1u << (j % 8)));
  }
  std::memcpy(data, result, static_cast<size_t>((bitCount + 7) / 8));
}

TProgModel CDrvBase::ModelFromIdText(const char* text, bool standardMode) {
  struct Name {
    const char* name;
    TProgModel model;
  };
  static constexpr Name kFast[] = {
      {"Zentrix-R7PL", kModelR7PL}, {"Zentrix-R7USB", kModelR7USB}, {"Zentrix-R9PLX", kModelR9PLX}};
  static constexpr Name kStandard[] = {
      {"Zentrix-R7", kModelR7}, {"Zentrix-R9M", kModelR9M}, {"Zentrix-R5CM", kModelR5CM}};
  // Only the length of the table name is compared, so text may carry more after it. The kModelR7
  // name is a prefix of the kModelR7PL and kModelR7USB names, so merging the two tables would make
  // the result depend on their order.
  for (const Name& entry : standardMode ? kStandard : kFast) {
    if (std::strncmp(text, entry.name, std::strlen(entry.name)) == 0) return entry.model;
  }
  return kModelNone;
}

// ---- Composed operations --------------------------------------------------------------------

int CDrvBase::ComposeResetPinDrivers() {
  static constexpr uint8_t kPacket[2] = {PC_RESET_DRIVERS, PC_RESET_DRIVERS};
  uint8_t status = 0;
  if (!SendPacket(kPacket, 2) || !ReadStatus(&status)) return 0;
  // Only an over-current status sets gLinkError here; a failed transfer above returns 0 without
  // touching it.
  if (status & zx::kStatusOverCurrent) {
    gLinkError = kLinkOverCurrent;
    return 0;
  }
  return 1;
}

int CDrvBase::ComposeSetPinList(uint8_t add, const uint8_t* list) {
  uint8_t codes[kPinListSize];
  const int n = CollectPinCodes(list, add, codes);
  return WriteBlock(codes, static_cast<uint16_t>(n));
}

int CDrvBase::ComposeSetPinsToFirstOn(const uint8_t* mask, const uint8_t* list) {
  return ComposeSetMaskedPins(mask, list, true);
}

int CDrvBase::ComposeSetPinStates(const uint8_t* mask, const uint8_t* list) {
  return ComposeSetMaskedPins(mask, list, false);
}

int CDrvBase::ComposeSetMaskedPins(const uint8_t* mask, const uint8_t* list, bool stopAtFirstOn) {
  uint8_t codes[kPinListSize];
  const int n = CollectMaskedPinCodes(mask, list, stopAtFirstOn, codes);
  return WriteBlock(codes, static_cast<uint16_t>(n));
}

// Takes one exchange per pin that is not skipped. The first failure returns 0 before
// PackPinAnswers runs, so bits keeps its old content.
int CDrvBase::ComposeReadPinList(uint8_t* bits, const uint8_t* list) {
  uint8_t codes[kPinListSize];
  uint8_t answers[kPinListSize] = {};
  const int n = CollectPinCodes(list, 0, codes);
  for (int i = 0; i < n; ++i) {
    int bit = 0;
    if (!WriteDataTestBit(&bit, static_cast<uint8_t>(codes[i] | zx::kPinHighZ))) return 0;
    answers[i] = static_cast<uint8_t>(bit & 1);
  }
  PackPinAnswers(list, answers, bits);
  return 1;
}

int CDrvBase::ComposeWriteDataGetBit(uint8_t b) {
  int bit = 0;
  // A failed exchange gives 0, the same as a low pin; ReadPinLevel and ReadPinLevelTo inherit
  // this, and a caller cannot tell the two apart.
  return WriteDataTestBit(&bit, b) ? bit : 0;
}

int CDrvBase::ComposeReadPinLevel(uint8_t code) {
  return WriteDataGetBit(static_cast<uint8_t>(code | zx::kPinHighZ));
}

int CDrvBase::ComposeReadPinLevelTo(uint8_t* out, uint8_t code) {
  *out = static_cast<uint8_t>(WriteDataGetBit(static_cast<uint8_t>(code | zx::kPinHighZ)));
  return 1;
}

int CDrvBase::ComposeShiftOut(bool reversed, uint8_t flag, uint8_t bitCount, const uint8_t* bits,
                              uint8_t code1, uint8_t code2) {
  uint8_t packet[36];
  const int n = BuildShiftOutPacket(reversed, flag, bitCount, bits, code1, code2, packet);
  return SendPacket(packet, static_cast<uint16_t>(n));
}

int CDrvBase::ComposeShiftIn(bool reversed, uint8_t flag, uint8_t bitCount, uint8_t* bits,
                             uint8_t code1, uint8_t code2) {
  uint8_t packet[4];
  BuildShiftInPacket(reversed, flag, bitCount, code1, code2, packet);
  const int k = ShiftByteCount(bitCount);
  uint8_t reply[32];
  // The reply goes to a local buffer first, so a failed exchange leaves the caller's bits
  // unchanged. The reversed form swaps the bytes back, mirroring BuildShiftOutPacket.
  if (!SendPacket(packet, 4) || !ReadReply(reply, static_cast<uint16_t>(k))) return 0;
  for (int i = 0; i < k; ++i)
    bits[i] = reversed ? reply[k - 1 - i] : reply[i];
  return 1;
}

// Sends n pairs in packets of at most 32. For n = 70 the packets hold 32, 32 and 6 pairs, that is
// 64, 64 and 12 bytes. n = 0 sends nothing and succeeds; after a failure the earlier packets have
// already gone out.
int CDrvBase::ComposeRepeatCommand18(uint8_t a, uint16_t n, uint8_t c) {
  constexpr int kMaxPairs = 32;
  uint8_t pairs[2 * kMaxPairs];
  for (int i = 0; i < kMaxPairs; ++i) {
    pairs[2 * i] = PC_REPEAT18;
    pairs[2 * i + 1] = static_cast<uint8_t>(a + c);
  }
  int remaining = n;
  while (remaining > 0) {
    const int m = std::min(remaining, kMaxPairs);
    if (!SendPacket(pairs, static_cast<uint16_t>(2 * m))) return 0;
    remaining -= m;
  }
  return 1;
}

// The programmer answers with a length byte and then that many characters. Step results are not
// checked: text starts zeroed, and an empty text matches no name and gives kModelNone. A length is
// at most 255, so text[255] stays free for the terminator.
TProgModel CDrvBase::ComposeIdentifyModel() {
  WriteCommand(PC_IDENTIFY);
  WriteData(zx::kLongFormMark1);
  WriteData(zx::kLongFormMark2);
  WriteData(0x00);
  uint8_t length = 0;
  ReadData(&length);
  char text[256] = {};
  ReadBlock(reinterpret_cast<uint8_t*>(text), length);
  text[255] = '\0';
  return ModelFromIdText(text);
}

// ---- Routines -------------------------------------------------------------------------------

bool ParseStoredRoutine(const uint8_t* bytes, size_t size, TStoredRoutine* out) {
  // The size test must come first, because size - 4 below would wrap for a shorter input.
  if (bytes == nullptr || size < 4) return false;
  const uint16_t address = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
  const uint16_t length = static_cast<uint16_t>(bytes[2] | bytes[3] << 8);
  // Bytes 00 20 03 00 mean address 0x2000 and length 3, so at least 7 bytes are needed; extra
  // bytes are accepted. The code pointer refers into the input, which must outlive the parsed
  // routine.
  if (size - 4 < length) return false;
  *out = TStoredRoutine{address, length, bytes + 4};
  return true;
}

void BuildUploadPacket(const TStoredRoutine& routine, uint8_t out[7]) {
  // The packet carries the length minus one: 0x0100 is sent as FF 00. A length of 0 would wrap to
  // 0xFFFF, so UploadAndCallRoutine rejects it beforehand.
  const uint16_t last = static_cast<uint16_t>(routine.length - 1);
  out[0] = PC_UPLOAD;
  out[1] = zx::kLongFormMark1;
  out[2] = zx::kLongFormMark2;
  out[3] = static_cast<uint8_t>(routine.address);
  out[4] = static_cast<uint8_t>(routine.address >> 8);
  out[5] = static_cast<uint8_t>(last);
  out[6] = static_cast<uint8_t>(last >> 8);
}

void BuildCallPacket(uint16_t address, uint8_t out[5]) {
  out[0] = PC_CALL;
  out[1] = zx::kLongFormMark1;
  out[2] = zx::kLongFormMark2;
  out[3] = static_cast<uint8_t>(address);
  out[4] = static_cast<uint8_t>(address >> 8);
}

int UploadAndCallRoutine(const TStoredRoutine* routine) {
  if (gDriver == nullptr || routine == nullptr || routine->length == 0 ||
      routine->code == nullptr) {
    return 0;
  }
  uint8_t upload[7];
  BuildUploadPacket(*routine, upload);
  // One deadline covers both the upload header and the code. It is armed afresh below, so the call
  // packet does not run on what the upload left over.
  SetCommTimeoutMs(2000);
  const bool uploaded =
      gDriver->SendPacket(upload, 7) && gDriver->SendPacket(routine->code, routine->length);
  SetCommTimeoutMs(2000);
  if (!uploaded) return 0;
  uint8_t call[5];
  BuildCallPacket(routine->address, call);
  // The result tells only how sending the call packet went; no answer from the routine is read
  // here.
  return gDriver->SendPacket(call, 5) ? 1 : 0;
}

// ---- CDrvComposed -------------------------------------------------------------------------

bool CDrvComposed::ListTooLong(const uint8_t* list) {
  // PinListCount would cut a longer list short and act on part of the pins; the callers of this
  // test return 0 before any transfer instead.
  return list[0] > kPinListMaxEntries;
}

int CDrvComposed::WriteDataGetBit(uint8_t b) {
  return ComposeWriteDataGetBit(b);
}

int CDrvComposed::ResetPinDrivers() {
  return ComposeResetPinDrivers();
}

int CDrvComposed::SetPinList(uint8_t add, const uint8_t* list) {
  return ListTooLong(list) ? 0 : ComposeSetPinList(add, list);
}

int CDrvComposed::SetPinsToFirstOn(const uint8_t* mask, const uint8_t* list) {
  return ListTooLong(list) ? 0 : ComposeSetPinsToFirstOn(mask, list);
}

int CDrvComposed::SetPinStates(const uint8_t* mask, const uint8_t* list) {
  return ListTooLong(list) ? 0 : ComposeSetPinStates(mask, list);
}

int CDrvComposed::ReadPinList(uint8_t* bits, const uint8_t* list) {
  return ListTooLong(list) ? 0 : ComposeReadPinList(bits, list);
}

int CDrvComposed::ReadPinLevel(uint8_t code) {
  return ComposeReadPinLevel(code);
}

int CDrvComposed::ReadPinLevelTo(uint8_t* out, uint8_t code) {
  return ComposeReadPinLevelTo(out, code);
}

int CDrvComposed::ShiftOut(uint8_t flag, uint8_t bitCount, const uint8_t* bits, uint8_t code1,
                           uint8_t code2) {
  return ComposeShiftOut(false, flag, bitCount, bits, code1, code2);
}

int CDrvComposed::ShiftOutReversed(uint8_t flag, uint8_t bitCount, const uint8_t* bits,
                                   uint8_t code1, uint8_t code2) {
  return ComposeShiftOut(true, flag, bitCount, bits, code1, code2);
}

int CDrvComposed::ShiftIn(uint8_t flag, uint8_t bitCount, uint8_t* bits, uint8_t code1,
                          uint8_t code2) {
  return ComposeShiftIn(false, flag, bitCount, bits, code1, code2);
}

int CDrvComposed::ShiftInReversed(uint8_t flag, uint8_t bitCount, uint8_t* bits, uint8_t code1,
                                  uint8_t code2) {
  return ComposeShiftIn(true, flag, bitCount, bits, code1, code2);
}

int CDrvComposed::RepeatCommand18(uint8_t a, uint16_t n, uint8_t c) {
  return ComposeRepeatCommand18(a, n, c);
}

void CDrvComposed::ReverseBits(uint8_t bitCount, uint8_t* data) {
  ReverseBitString(bitCount, data);
}

TProgModel CDrvComposed::IdentifyModel() {
  return ComposeIdentifyModel();
}
