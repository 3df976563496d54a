// The kernel object, its tables and the entry points around the interpreter (kernel_run.cpp).
#include "engine/kernel/kernel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "buffers/buffers_types.h"
#include "engine/kernel/hw_commands.h"
#include "engine/kernel/kernel_hw.h"
#include "engine/kernel/kernel_internal.h"
#include "engine/kernel/supplied_files.h"
#include "engine/link/deadlines.h"
#include "engine/link/engine_state.h"
#include "engine/link/prog_command.h"
#include "services/shell.h"
#include "streams/memory_stream.h"

// Owner, header pointer and tables of the kernel read last. There is one set for the whole
// program, so a later TKernel::Read replaces the tables of an earlier kernel.
TKernelState gKernelState;
// Each non-null page is owned here and deleted by FreeOptionPages.
TOptionBlock* gOptionPages[kMaxOptionPages] = {};
int16_t gErrorMsgIndex = 0;
TForEachState gForEachState;
TCFunTable* gCFunTable = nullptr;

// PrintBufHex uses a script operand as the index into this array, so reordering the texts changes
// what existing scripts print.
const char* const SCRIPT_NOTICE_TEXTS[kScriptNoticeCount] = {
    "",
    "Please wait 58sec more after the programming progress reach to 100% !",
    ("Warning: Because the device's highest program memory space \nis not blank, so this "
     "location will not be programmed."),
    "Erasing again. ",
    "Device ID Code",
    "Expected ID Code",
    "The device is secured !",
    "The READ Option is Read Config Only !!!",
    "This device does not support LF mode",
};

namespace zx::kernel {

TRunContext gRun;

}  // namespace zx::kernel

using zx::kernel::gRun;

// ---- Header -------------------------------------------------------------------------------

namespace zx {

// Counts are stored unsigned but read as signed: stored 0xFFFF becomes -1, which is how
// TKernel::Read recognises a header it must refuse.
void DecodeKernelHeader(const uint8_t* bytes, TKernelHeader& header) {
  using zx::kernel::Get16;
  header.settingCount = static_cast<int16_t>(Get16(bytes + 0));
  header.bufVarCount = static_cast<int16_t>(Get16(bytes + 2));
  header.pinListCount = static_cast<int16_t>(Get16(bytes + 4));
  header.pinVarCount = static_cast<int16_t>(Get16(bytes + 6));
  header.blockCount = static_cast<int16_t>(Get16(bytes + 8));
  header.builtinCount = static_cast<int16_t>(Get16(bytes + 10));
  std::memcpy(header.reserved, bytes + 12, sizeof header.reserved);
  DecodeOptionArea(bytes + 28, header.optionArea);
}

// Must mirror DecodeKernelHeader offset for offset, because ReadKernelHeader encodes a header and
// immediately decodes it again.
void EncodeKernelHeader(const TKernelHeader& header, uint8_t* bytes) {
  using zx::kernel::Put16;
  Put16(bytes + 0, static_cast<uint16_t>(header.settingCount));
  Put16(bytes + 2, static_cast<uint16_t>(header.bufVarCount));
  Put16(bytes + 4, static_cast<uint16_t>(header.pinListCount));
  Put16(bytes + 6, static_cast<uint16_t>(header.pinVarCount));
  Put16(bytes + 8, static_cast<uint16_t>(header.blockCount));
  Put16(bytes + 10, static_cast<uint16_t>(header.builtinCount));
  std::memcpy(bytes + 12, header.reserved, sizeof header.reserved);
  EncodeOptionArea(header.optionArea, bytes + 28);
}

}  // namespace zx

// Ties the literal offset 28 in both functions above to the header size. With 240 header bytes the
// option area must take 212; any other size stops the build.
static_assert(28 + kOptionAreaBytes == kKernelHeaderBytes);

// ---- Tables -------------------------------------------------------------------------------

namespace {

template <class T>
void Release(std::vector<T>& v) {
  // clear() would keep the capacity. Swapping with an empty temporary hands the storage to the
  // temporary, which frees it at the end of the statement.
  std::vector<T>().swap(v);
}

}  // namespace

// Nulling each entry after the delete lets this run again, for example from ResetKernelState and
// later from a destructor, without deleting a page twice.
void FreeOptionPages() {
  for (TOptionBlock*& page : gOptionPages) {
    delete page;
    page = nullptr;
  }
}

// Leaves the option pages and gCFunTable alone; callers that want those gone clear them
// separately. With owner null, OwnsTables is false for every kernel, so a kernel destroyed later
// frees nothing here.
void FreeKernelTables() {
  TKernelState& s = gKernelState;
  Release(s.settings);
  Release(s.bufVars);
  Release(s.resetFlags);
  Release(s.pinLists);
  Release(s.pinVars);
  Release(s.blocks);
  Release(s.blockTypes);
  Release(s.blockLengths);
  s.configLayout.reset();
  s.configMap.reset();
  s.header = nullptr;
  s.owner = nullptr;
}

// The option pages need their own call because gOptionPages holds raw pointers. A TKernel still
// alive afterwards no longer owns the tables, but keeps its installedDevice until it is read again
// or destroyed.
void ResetKernelState() {
  FreeKernelTables();
  FreeOptionPages();
  gKernelState = TKernelState();
  gErrorMsgIndex = 0;
  gForEachState = TForEachState();
  gCFunTable = nullptr;
  gRun = zx::kernel::TRunContext();
  ResetBuiltinDriverImages();
}

namespace {

// Creates the tables of a header whose counts are all 0 or more.
void CreateTables(TKernel* owner, TKernelHeader* header) {
  // Drops the tables of whichever kernel had them. Ownership then moves to the new owner, so the
  // earlier kernel's destructor finds OwnsTables false and leaves these tables alone.
  FreeKernelTables();
  TKernelState& s = gKernelState;
  s.owner = owner;
  // Points into the owning kernel's own header_, so it must be cleared before that kernel goes;
  // the destructor does this through FreeKernelTables.
  s.header = header;
  s.dataBuffer = nullptr;
  s.fuseMap = nullptr;
  s.settings.assign(static_cast<size_t>(header->settingCount), nullptr);
  s.bufVars.assign(static_cast<size_t>(header->bufVarCount), TKernelBuf());
  // A flag of 1 makes ResetBufs clear the variable, so every variable starts out as one that is
  // cleared.
  s.resetFlags.assign(static_cast<size_t>(header->bufVarCount), 1);
  s.pinLists.assign(static_cast<size_t>(header->pinListCount), TPinList());
  s.pinVars.assign(static_cast<size_t>(header->pinVarCount), 0);
  // Blocks own their words and are moved into their slots. Emptying and resizing builds each slot
  // in place, where assign would have to copy a block.
  s.blocks.clear();
  s.blocks.resize(static_cast<size_t>(header->blockCount));
  s.blockTypes.assign(static_cast<size_t>(header->blockCount), 0);
  s.blockLengths.assign(static_cast<size_t>(header->blockCount), 0);
  // The shadow holds the last level code set on each channel, so a new script starts with all
  // channels counted as off.
  std::fill(gDacShadow, gDacShadow + zx::kDacChannels, 0);
}

// Guards the functions that index the block tables with a script's block number, which is signed
// and may be negative.
bool IsSlot(int16_t k) {
  return k >= 0 && k < gKernelState.BlockCount();
}

}  // namespace

// ---- TKernel ------------------------------------------------------------------------------

TKernel::TKernel() = default;

TKernel::TKernel(const TKernelHeader& header) : header_(header) {}

// The device goes first, while the tables it was resolved into still exist. The ownership test
// keeps a kernel that was replaced, or never read, from freeing tables that belong to another.
TKernel::~TKernel() {
  ReleaseDevice();
  if (OwnsTables()) {
    FreeKernelTables();
    FreeOptionPages();
    gCFunTable = nullptr;
  }
}

// Dispose must come before delete. The pointer is then nulled, so a release in Read followed by
// one in the destructor does the work once.
void TKernel::ReleaseDevice() {
  if (installedDevice == nullptr) return;
  installedDevice->Dispose();
  delete installedDevice;
  installedDevice = nullptr;
}

// Decodes into a local header and changes nothing until all checks pass, so a short stream or a
// bad count leaves this kernel, its device and the current tables as they were.
void* TKernel::Read(ipstream& is) {
  uint8_t bytes[kKernelHeaderBytes];
  is.ReadBytes(bytes, sizeof bytes);
  if (is.Fail()) return nullptr;
  TKernelHeader header;
  zx::DecodeKernelHeader(bytes, header);
  // CreateTables casts these counts to size_t, where -1 would become the largest possible size.
  // Zero is accepted and gives an empty table.
  if (header.settingCount < 0 || header.bufVarCount < 0 || header.pinListCount < 0 ||
      header.pinVarCount < 0 || header.blockCount < 0 || header.builtinCount < 0) {
    return nullptr;
  }
  header_ = header;
  // Must precede CreateTables, since the old device was resolved into the tables about to be
  // freed.
  ReleaseDevice();
  CreateTables(this, &header_);
  return this;
}

void TKernel::Write(opstream& os) const {
  uint8_t bytes[kKernelHeaderBytes];
  zx::EncodeKernelHeader(header_, bytes);
  os.WriteBytes(bytes, sizeof bytes);
}

void RegisterKernelTypes() {
  zx::RegisterStreamable<TKernel>();
  // The logic devices' records read fuse codes and POF templates from the script file.
  zx::RegisterBuffersTypes();
}

// Goes through the byte form so that the checks of TKernel::Read apply here too. On success the
// new kernel has already replaced the global tables, and they live only as long as the returned
// object. On refusal the temporary kernel owns no tables, so its destruction leaves the current
// ones in place.
std::unique_ptr<TKernel> ReadKernelHeader(const TKernelHeader& header) {
  uint8_t bytes[kKernelHeaderBytes];
  zx::EncodeKernelHeader(header, bytes);
  zx::MemoryStream stream(bytes, sizeof bytes);
  auto kernel = std::make_unique<TKernel>();
  if (kernel->Read(stream) == nullptr) return nullptr;
  return kernel;
}

// The return value is the size of the table, not the number cleared: with 5 variables of which 2
// are flagged it returns 5.
int TKernel::ResetBufs() {
  const int count = gKernelState.BufVarCount();
  for (int i = 0; i < count; ++i) {
    if (gKernelState.resetFlags[i] == 1) gKernelState.bufVars[i] = TKernelBuf();
  }
  return count;
}

void TKernel::ResetForEach() {
  gForEachState.active = 0;
}

TFamSetting* TKernel::Setting(int i) {
  return i >= 0 && i < gKernelState.SettingCount() ? gKernelState.settings[i] : nullptr;
}

// The pointer leads into the table's vector, so it is valid only until the tables are freed or
// created again; the same holds for PinList.
TKernelBuf* TKernel::BufVar(int i) {
  return i >= 0 && i < gKernelState.BufVarCount() ? &gKernelState.bufVars[i] : nullptr;
}

TPinList* TKernel::PinList(int i) {
  return i >= 0 && i < gKernelState.PinListCount() ? &gKernelState.pinLists[i] : nullptr;
}

const uint16_t* TKernel::Block(int i) {
  return i >= 0 && i < gKernelState.BlockCount() ? gKernelState.blocks[i].words.get() : nullptr;
}

TBlockType TKernel::BlockType(int i) {
  return i >= 0 && i < gKernelState.BlockCount() ? gKernelState.blockTypes[i] : 0;
}

uint16_t TKernel::BlockLength(int i) {
  return i >= 0 && i < gKernelState.BlockCount() ? gKernelState.blockLengths[i] : 0;
}

// For n = 3 this allocates 4 words, stores 3 in word 0 and the code in words 1 to 3, and records 8
// bytes and a length entry of 4. A null code is accepted when n is 0. The block is built
// completely before it is moved into the slot, replacing the old one.
int TKernel::InstallWordCode(int16_t k, const uint16_t* code, uint16_t n) {
  if (!IsSlot(k) || (code == nullptr && n > 0)) return 0;
  TKernelBlock block;
  block.words = std::make_unique<uint16_t[]>(size_t{n} + 1);
  block.words[0] = n;
  if (n > 0) std::memcpy(block.words.get() + 1, code, size_t{n} * 2);
  block.bytes = (uint32_t{n} + 1) * 2;
  gKernelState.blocks[k] = std::move(block);
  gKernelState.blockTypes[k] = kBlockWordCode;
  gKernelState.blockLengths[k] = static_cast<uint16_t>(n + 1);
  return 1;
}

// Type 0 is refused because word code needs its count in word 0, which only InstallWordCode
// writes. For length 5 it allocates 4 words (8 bytes) and puts the end mark at bytes 5 and 6; the
// extra words leave room for the mark at odd lengths too.
int TKernel::InstallStoredBlock(int16_t k, TBlockType type, const uint8_t* bytes, uint16_t length) {
  if (!IsSlot(k) || type == kBlockWordCode || (bytes == nullptr && length > 0)) return 0;
  // Room for L / 2 + 2 words: the bytes, then 0xFFFF at byte offset L.
  const size_t words = size_t{length} / 2 + 2;
  TKernelBlock block;
  block.words = std::make_unique<uint16_t[]>(words);
  uint8_t* raw = reinterpret_cast<uint8_t*>(block.words.get());
  if (length > 0) std::memcpy(raw, bytes, length);
  raw[length] = 0xFF;
  raw[length + 1] = 0xFF;
  // The end mark is left out of the byte count, so CallFunction and UploadRoutine never take it
  // for content, while the length entry is still one more than the length.
  block.bytes = length;
  gKernelState.blocks[k] = std::move(block);
  gKernelState.blockTypes[k] = type;
  gKernelState.blockLengths[k] = static_cast<uint16_t>(length + 1);
  return 1;
}

// Type 0 is also the word-code type, so the type alone does not show that a slot is empty.
// CallFunction tests the block itself before it looks at the type.
int TKernel::ClearBlock(int16_t k) {
  if (!IsSlot(k)) return 0;
  gKernelState.blocks[k] = TKernelBlock();
  gKernelState.blockTypes[k] = kBlockWordCode;
  gKernelState.blockLengths[k] = 0;
  return 1;
}

const TKernelFault& TKernel::LastFault() {
  return gRun.fault;
}

// ---- Entry points -------------------------------------------------------------------------

uint32_t KernelCompare(uint32_t a, uint8_t code, uint32_t b) {
  // The first six codes give 0 or 1; AND, OR and modulo give the plain result. 12 AND 10 gives 8,
  // which counts as true, and 9 modulo 3 gives 0, which counts as false, so callers must test for
  // nonzero and not for 1.
  switch (code) {
    case kCmpEqual:
      return a == b;
    case kCmpNotEqual:
      return a != b;
    case kCmpLess:
      return a < b;
    case kCmpLessEqual:
      return a <= b;
    case kCmpGreater:
      return a > b;
    case kCmpGreaterEqual:
      return a >= b;
    case kCmpAnd:
      return a & b;
    case kCmpOr:
      return a | b;
    case kCmpModulo:
      return b == 0 ? 0 : a % b;
    default:
      return 0;
  }
}

// Checks the slot, then dispatches on its type. The built-in and routine calls receive the word
// count, so they can refuse a block too short to hold word 0.
uint32_t TKernel::CallFunction(int16_t k, int16_t seconds) {
  const TKernelBlock* block = IsSlot(k) ? &gKernelState.blocks[k] : nullptr;
  if (block == nullptr || !*block) {
    gRun.fault = {k, 0, "missing function"};
    gLinkError = kLinkNoFunction;
    return 0;
  }
  // Whole words only: a stored block of one byte holds no index or address.
  const size_t words = block->bytes / 2;
  switch (gKernelState.blockTypes[k]) {
    case kBlockWordCode: {
      // The scope object lives until RunBlock has returned, so the call stays entered for its
      // whole run. If entry is refused, the block is not run and the result is 0.
      zx::kernel::TCallScope scope(k);
      return scope.Entered() ? zx::kernel::RunBlock(block->words.get(), words, seconds, k) : 0;
    }
    case kBlockBuiltin:
      return CallBuiltin(block->words.get(), words, seconds);
    case kBlockRoutine:
      return CallRoutine(block->words.get(), words, seconds);
    default:
      return 1;
  }
}

uint32_t TKernel::Run(const uint16_t* block, size_t words, int16_t seconds) {
  zx::kernel::TCallScope scope(-1);
  return scope.Entered() ? zx::kernel::RunBlock(block, words, seconds, -1) : 0;
}

// The slot number is not known here, so the fault carries block -1 even when the call came through
// CallFunction.
uint32_t TKernel::CallBuiltin(const uint16_t* block, size_t words, int16_t seconds) {
  SetCommTimeoutSeconds(seconds);
  gLinkError = kLinkOk;
  if (block == nullptr || words == 0 || gCFunTable == nullptr ||
      block[0] >= gCFunTable->entries.size()) {
    gRun.fault = {-1, 0, "missing built-in function"};
    gLinkError = kLinkNoFunction;
    return 0;
  }
  const uint16_t index = block[0];
  const TCFun& entry = gCFunTable->entries[index];
  // The entry is passed its own index, so one function can serve several entries and tell them
  // apart.
  return entry ? entry(index) : 1;
}

// Sends only the routine's address. The code has to be in the programmer already, put there by
// UploadRoutine.
uint32_t TKernel::CallRoutine(const uint16_t* block, size_t words, int16_t seconds) {
  SetCommTimeoutSeconds(seconds);
  gLinkError = kLinkOk;
  if (block == nullptr || words == 0) {
    gRun.fault = {-1, 0, "routine block without its address"};
    gLinkError = kLinkBadOpcode;
    return 0;
  }
  uint8_t packet[5];
  BuildCallPacket(block[0], packet);
  return HwSendPacket(packet, 5);
}

// All checks come before the first packet, so a refused block sends nothing. The block must be
// present as well as typed as a routine, and its own byte count must fit the stored bytes.
int TKernel::UploadRoutine(int16_t k) {
  SetCommTimeoutMs(1000);
  gLinkError = kLinkOk;
  if (!IsSlot(k) || !gKernelState.blocks[k] || gKernelState.blockTypes[k] != kBlockRoutine) {
    gRun.fault = {k, 0, "not a routine"};
    gLinkError = kLinkNoFunction;
    return 0;
  }
  const TKernelBlock& block = gKernelState.blocks[k];
  TStoredRoutine routine;
  // Length 0 is refused because the upload packet carries the count less one: 1 is sent as 0, but
  // 0 would wrap to 65535 and announce bytes that never follow.
  if (!ParseStoredRoutine(block.Bytes(), block.bytes, &routine) || routine.length == 0) {
    gRun.fault = {k, 0, "routine without code or longer than its block"};
    gLinkError = kLinkBadOpcode;
    return 0;
  }
  const std::string what = "Routine block " + std::to_string(k) + " of the group script";
  if (!LinkTakesBlob(routine.code, routine.length, what.c_str(), "the group script file")) {
    return 0;
  }
  uint8_t header[7];
  BuildUploadPacket(routine, header);
  // The code follows only if the header packet went out; the programmer needs the address and
  // count first.
  return HwSendPacket(header, 7) && HwSendPacket(routine.code, routine.length) ? 1 : 0;
}

// Empty slots and other block types are skipped, so a script without routines succeeds and sends
// nothing.
int TKernel::UploadAllRoutines() {
  for (int k = 0; k < gKernelState.BlockCount(); ++k) {
    if (gKernelState.blocks[k] && gKernelState.blockTypes[k] == kBlockRoutine &&
        !UploadRoutine(static_cast<int16_t>(k))) {
      return 0;
    }
  }
  return 1;
}

// A pending error returns at once, without the delay or the pin-driver reset, so the first cause
// is not overwritten.
uint16_t TKernel::EndSequence() {
  if (gLinkError != kLinkOk) return static_cast<uint16_t>(gLinkError);
  SetCommTimeoutMs(7000);
  // The delay's error is set aside because gLinkError is cleared for the reset, which is tried
  // even when the delay failed. An argument of 10000 is sent as 100 = 0x64, low byte first.
  const int16_t delayError = HwSendDelay(10000) ? int16_t{kLinkOk} : gLinkError;  // 4F 64 00
  SetCommTimeoutMs(1000);
  gLinkError = kLinkOk;
  if (gDriver == nullptr) {
    gLinkError = kLinkTimeout;
  } else if (!gDriver->ResetPinDrivers() && gLinkError == kLinkOk) {
    gLinkError = kLinkTimeout;
  }
  // The reset's error wins; the delay's error is returned only when the reset succeeded.
  if (gLinkError == kLinkOk) gLinkError = delayError;
  return static_cast<uint16_t>(gLinkError);
}

int TKernel::PrintBufHex(uint8_t var, uint8_t n, uint16_t text, uint16_t level) {
  const size_t storage = gKernelState.bufVars.size() * TKernelBuf::kBytes;
  const size_t from = size_t{var} * TKernelBuf::kBytes;
  // The limit is the end of the whole variable table, not of one variable, so n may run on from
  // var into the variables after it.
  if (text >= kScriptNoticeCount || from + n > storage) return 0;
  // With no variables the check above lets only var 0 and n 0 through, so the loop does not run
  // and the null pointer is never read.
  const uint8_t* bytes = gKernelState.bufVars.empty()
                             ? nullptr
                             : reinterpret_cast<const uint8_t*>(gKernelState.bufVars.data()) + from;
  char hex[256];
  size_t used = 0;
  hex[0] = '\0';
  for (int i = 0; i < n; ++i) {
    char item[8];
    const int w = std::snprintf(item, sizeof item, "%2x,", bytes[i]);
    // Each byte takes 3 characters: 5 prints as " 5," and 0xAB as "ab,". 85 bytes fill 255
    // characters and the 86th would need 258, so a longer request is cut there and still returns
    // 1.
    if (used + static_cast<size_t>(w) > 255) break;
    std::memcpy(hex + used, item, static_cast<size_t>(w) + 1);
    used += static_cast<size_t>(w);
  }
  PrintMsg(level, "%s %s", SCRIPT_NOTICE_TEXTS[text], hex);
  return 1;
}
