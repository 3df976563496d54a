/*
 * Drives devices whose POF bytes must become a fuse map before the script can program them. Data
 * go from the main buffer through Convert into linearFuses and on into fuseMap, and after a read
 * the same way back. RunOperation walks the map's records, while the script calls the row routines
 * below to move device rows through one static store. MemAlloc has to run before those routines,
 * and Initialise before any command, since it builds the map and hands it to the kernel.
 */
#include "engine/groups/pof_fuse_group.h"

#include <algorithm>
#include <cstring>

#include "buffers/buffer.h"
#include "buffers/fuse_buffer.h"
#include "buffers/fuse_code.h"
#include "buffers/pof_core.h"
#include "buffers/vector_table.h"
#include "devicedb/dev_record.h"
#include "engine/groups/group_ui.h"
#include "engine/kernel/kernel.h"
#include "engine/link/engine_state.h"
#include "formats/file_options.h"
#include "services/shell.h"

namespace zx::pof7000 {
// Built on the first call and kept until the program ends, so what one group leaves in the stores
// is still there for the next until MemAlloc, MemFree or ReleaseResources resets them.
Stores& GlobalStores() {
  static Stores stores;
  return stores;
}
}  // namespace zx::pof7000

namespace {

using zx::pof7000::GlobalStores;

constexpr int kRowEntries = 80;     // entries 0 to 79 hold one device row
// Must equal the array sizes in Stores: the column checks in GetDataIn and CookARow rely on it to
// stay inside row.
constexpr int kStoreEntries = 100;  // the stores' size
// The comparisons cover exactly six bytes, so the terminating zero takes no part.
constexpr char kSignature[] = "ALTERA";

uint32_t Fail4() {
  gLinkError = 4;
  return 0;
}

}  // namespace

// ---- Construction -------------------------------------------------------------------------------

TPofFuseGroup::~TPofFuseGroup() {
  // The kernel is given a bare pointer to the map, so it is cleared before the map is freed.
  InstallKernelFuseMap(nullptr);
  fuseMap.reset();
}

void TPofFuseGroup::ReleaseResources() {
  // Same order as in the destructor, and the map goes before linearFuses because it was built over
  // that buffer.
  InstallKernelFuseMap(nullptr);
  fuseMap.reset();
  linearFuses.reset();
  GlobalStores() = zx::pof7000::Stores{};
  TPofGroup::ReleaseResources();
}

int TPofFuseGroup::Initialise() {
  if (!TPofGroup::Initialise()) return 0;
  auto* device = dynamic_cast<TPofFuseDev*>(deviceRecord);
  // fuseCode is borrowed from the device record. A record of another type leaves it null, so the
  // one test below covers a wrong record, a missing fuse code and one that is not compiled.
  fuseCode = device != nullptr ? dynamic_cast<TFuseCode*>(device->fuse.get()) : nullptr;
  if (fuseCode == nullptr || !fuseCode->IsCompiled()) {
    ErrorBox("The device record of %s has no fuse code !", selectedDevice->deviceName);
    return 0;
  }
  if (ServesCode({1027})) {
    if (!LoadDefineNames()) return 0;
    BindLogicNames();
    BindRecordWalk("_BUF_PLine", "_BUF_ILine", "_BUF_DataMask");
    tBE = BindSetting("_VAR_tBE");
    tPG = BindSetting("_VAR_tPG");
    vPG = BindSetting("_VAR_VPG");
    piaBitCount = BindSetting("_VAR_PIAbitCnt");
    BindFunctions({kFunPowerOn, kFunPowerOff, kFunDevInit, kFunDevReset, kFunLoad, kFunProgram,
                   kFunErase, kFunSecu});
    const auto index = [this](const char* name) {
      return static_cast<int16_t>(GetDefinedIndex(name));
    };
    loadStartAnd = index("_FUN_LoadStartAnd");
    loadStartArch = index("_FUN_LoadStartArch");
    getACol = index("_FUN_GETaCOL");
    shortPulse = index("_FUN_ShortPulse");
    sSlow = index("_FUN_SSlow");
    next = index("_FUN_Next");
    putACol = index("_FUN_PUTaCOL");
    using T = TPofFuseGroup;
    auto table = RoutineTable<T>(this, {{"_CFUN_7032MemAlloc", &T::MemAlloc},
                                        {"_CFUN_7032MemFree", &T::MemFree},
                                        {"_CFUN_7032LOADidROW", &T::LoadIdRow7032},
                                        {"_CFUN_7032LOADaROW", &T::LoadARow7032},
                                        {"_CFUN_7032GetDataIn", &T::GetDataIn},
                                        {"_CFUN_7032COOKaROW", &T::CookARow},
                                        {"_CFUN_7032PUTaROW", &T::PutARow},
                                        {"_CFUN_7032COOKid", &T::CookId7032},
                                        {"_CFUN_7064LOADidROW", &T::LoadIdRow7064},
                                        {"_CFUN_7064LOADaROW", &T::LoadARow7064},
                                        {"_CFUN_7064COOKid", &T::CookId7064},
                                        {"_CFUN_7096LOADidROW", &T::LoadIdRow7096},
                                        {"_CFUN_7128ELOADaROW", &T::LoadARow7128E},
                                        {"_CFUN_7128ELOADidROW", &T::LoadIdRow7128E}});
    if (!FinishBinding(std::move(table))) return 0;
  }
  // This stands outside the binding block, so a null piaBitCount is refused here too. The upper
  // limit matters because the width is cast to uint16_t for the map: 65536 would become 0.
  if (piaBitCount == nullptr || *piaBitCount <= 0 || *piaBitCount > 0xFFFF) {
    ErrorBox("The counted-field width of %s (_VAR_PIAbitCnt) must be 1 to 65535 !",
             selectedDevice->deviceName);
    return 0;
  }
  // 16384 is just a starting size: Convert grows the buffer as packets need it and ends by
  // resizing it to the highest fuse end.
  linearFuses = std::make_unique<TBuffer>(16384, 16);
  if (!DataToFuses()) return 0;
  auto map = std::make_unique<TPOFFuseMapBuffer>(fuseCode, linearFuses.get(),
                                                 static_cast<uint16_t>(*piaBitCount));
  if (map->Rows() == 0 || map->Columns() == 0 || map->N() > TKernelBuf::kBytes) {
    ErrorBox("The fuse map of %s cannot be laid out !", selectedDevice->deviceName);
    return 0;
  }
  // The member and the kernel get the map after the layout test has passed, so a refused map is
  // freed here and never installed.
  fuseMap = std::move(map);
  InstallKernelFuseMap(fuseMap.get());
  fuseMap->LinearToMap();
  return 1;
}

// ---- Data and fuses -----------------------------------------------------------------------------

int TPofFuseGroup::Convert(bool toFuses) {
  // The fuses the device has: data that would reach beyond them is refused.
  const uint64_t limit = std::max<uint64_t>(fuseCode->fuseTotal, 1);
  // d is the position in the main buffer and runs on from packet to packet without gaps, while end
  // keeps the highest fuse end seen, as packets may address fuses in any order.
  uint64_t d = 0;
  uint64_t end = 0;
  for (int32_t u = 0; u < pofTemplate->UnitCount(); ++u) {
    const TPOFUnit* unit = pofTemplate->units->Item(u);
    const uint16_t tag = unit != nullptr ? unit->Tag() : 0;
    uint64_t first = 0;
    uint64_t count = 0;
    bool packed = false;
    // A packet skipped here takes no bytes of the buffer, so d stays where it is.
    if (IsPofTagWithoutCells(tag)) continue;
    // Both layouts yield the same three values: the first fuse, the fuse count and, in bit 0 of a
    // flag byte, whether eight fuses share one data byte.
    switch (tag) {
      case kPofTagLinear:
        first = unit->StoredWord(0);
        count = unit->StoredWord(4);
        packed = (unit->StoredByte(6) & 1) != 0;
        break;
      case kPofTagLinear32:
        first = zx::le::Get32(unit->stored);
        count = zx::le::Get32(unit->stored + 6);
        packed = (unit->StoredByte(10) & 1) != 0;
        break;
      default:
        PrintMsg(kMsgError, "The POF template of %s holds a packet of tag %u !",
                 selectedDevice->deviceName, static_cast<unsigned>(tag));
        return 0;
    }
    // Rounded up, so 12 packed fuses take 2 bytes; unpacked they take 12.
    const uint64_t bytes = packed ? (count + 7) / 8 : count;
    // The sums are 64 bits wide, so two large 32-bit fields cannot wrap past the limit. The test
    // comes before the packet's first byte is moved, but packets ahead of it have already been
    // converted.
    if (first + count > limit || d + bytes > static_cast<uint64_t>(gMainBuffer->Size())) {
      PrintMsg(kMsgError, "The POF data of %s reaches beyond its %llu fuses !",
               selectedDevice->deviceName, static_cast<unsigned long long>(limit));
      gLinkError = 4;
      return 0;
    }
    end = std::max(end, first + count);
    if (toFuses && static_cast<uint64_t>(linearFuses->Size()) < end)
      linearFuses->Resize(static_cast<int>(end));
    const int k = packed ? 8 : 1;
    uint64_t f = first;
    while (count > 0) {
      uint8_t byte = 0;
      if (toFuses) byte = gMainBuffer->GetByte(static_cast<int>(d));
      // Fuses leave and enter a byte lowest bit first: packed 0x05 sets fuses f and f + 2 and
      // clears the other six. The test on count ends a partly used last byte early, and packing
      // leaves its spare bits 0.
      for (int i = 0; i < k && count > 0; ++i, ++f, --count) {
        if (toFuses) {
          linearFuses->SetByte(static_cast<int>(f), static_cast<uint8_t>(byte & 1));
          byte = static_cast<uint8_t>(byte >> 1);
        } else if (linearFuses->GetByte(static_cast<int>(f)) != 0) {
          byte = static_cast<uint8_t>(byte | (packed ? 1u << i : 1u));
        }
      }
      // An unpacked fuse is stored as the character '0' or '1'. Unpacking looks at bit 0 alone,
      // which is 0 in 0x30 and 1 in 0x31, so both directions agree.
      if (!toFuses)
        gMainBuffer->SetByte(static_cast<int>(d), packed ? byte : static_cast<uint8_t>('0' + byte));
      ++d;
    }
  }
  // Cuts off what the starting size left beyond the last fuse.
  if (toFuses) linearFuses->Resize(static_cast<int>(end));
  if (!toFuses) gMainBuffer->modified = 1;
  return 1;
}

int TPofFuseGroup::DataToFuses() {
  return Convert(true);
}

int TPofFuseGroup::FusesToData() {
  return Convert(false);
}

void TPofFuseGroup::Rebuild() {
  // If unpacking fails, the map keeps its former contents.
  if (DataToFuses() && fuseMap) fuseMap->LinearToMap();
}

// ---- The walk ----------------------------------------------------------------------------------

int TPofFuseGroup::RunOperation(int16_t mode, const char* title) {
  PrintMsg(kMsgInfo, "%s", title);
  SetOperation(mode);
  if (!started) {
    // A start result other than 1 is handed on unchanged, so callers may see values besides 0 and
    // 1.
    const int start = StartDevice();
    if (start != 1) return start;
  }
  if (!CallScriptFunction(kFunDevInit, 10)) return 0;
  // A copy, so that the map and its limits are set for this run while walkNames keeps just the
  // bound names.
  TRecordWalk walk = walkNames;
  walk.map = fuseMap.get();
  // The fuse code holds the highest index, not a count: a largest row of 127 means 128 rows.
  walk.rows = uint32_t{fuseCode->largestRow} + 1;
  walk.columns = uint32_t{fuseCode->largestColumn} + 1;
  int verdict = 1;
  // result tells whether the walk itself succeeded and verdict whether the device matched; success
  // needs both.
  const int result = WalkRecords(mode, title, walk, &verdict);
  // A mismatch and a user break still reset the device; a failed script call does not.
  if (result || userBreak) CallScriptFunction(kFunDevReset, 10);
  if (userBreak) PrintMsg(kMsgError, "User break !");
  return result && verdict ? 1 : 0;
}

// ---- Commands and files ------------------------------------------------------------------------

int TPofFuseGroup::Read() {
  const int result = EndCommand(RunOperation(kModeRead, "Reading..."), "Read complete.");
  // The copy back runs whatever the result was, so the buffer shows the map as the walk left it.
  // It must come before the checksum, which is summed over the main buffer.
  fuseMap->MapToLinear();
  FusesToData();
  SetChecksumField(RangeChecksum());
  // The data come into the buffer from the map, so the pane's changed mark is set here when
  // their checksum differs from the loaded one.
  IsChecksumChanged();
  SetFileNameField("Read From Device");
  RefreshDevView();
  return result;
}

int TPofFuseGroup::ReloadPof(const std::string& name) {
  std::string copy = name;
  return LoadRecentFile(0, copy);
}

void TPofFuseGroup::OnDataLoaded() {
  Rebuild();
}

void TPofFuseGroup::EditBuffer() {
  // EditWords calls OnDataLoaded after a change, which rebuilds the fuses and the map; the base
  // class's EditBuffer does not.
  EditWords();
}

// ---- Row routines ------------------------------------------------------------------------------

uint32_t TPofFuseGroup::MemAlloc() {
  zx::pof7000::Stores& s = GlobalStores();
  // Nothing is taken from the heap: allocation is a flag on the static stores, and a second call
  // clears the row, copy and identification again.
  s = zx::pof7000::Stores{};
  s.allocated = true;
  return 1;
}

uint32_t TPofFuseGroup::MemFree() {
  GlobalStores() = zx::pof7000::Stores{};
  return 1;
}

void TPofFuseGroup::TakeEntry(int entry) {
  TKernel::CallFunction(getACol, 10);
  // The value is taken between the two script calls, so whatever the pulse does to bufDataIn
  // cannot reach the store.
  GlobalStores().row[static_cast<size_t>(entry)] = bufDataIn->Value();
  TKernel::CallFunction(shortPulse, 10);
}

void TPofFuseGroup::AndRowPass() {
  TKernel::CallFunction(loadStartAnd, 10);
  // Five passes of sixteen fill all 80 entries once: g = 0 takes 75, 70, down to 0, g = 1 takes 76
  // down to 1, and g = 4 takes 79 down to 4.
  for (int g = 0; g < 5; ++g) {
    for (int entry = 75 + g; entry >= g; entry -= 5)
      TakeEntry(entry);
    TKernel::CallFunction(sSlow, 10);
    TKernel::CallFunction(next, 10);
  }
}

void TPofFuseGroup::ArchRow(const int (&entries)[16]) {
  // Sixteen of the 80 entries are filled; the others keep what the store held.
  TKernel::CallFunction(loadStartArch, 10);
  for (int entry : entries)
    TakeEntry(entry);
}

namespace {
constexpr int kArchFives[16] = {75, 70, 65, 60, 55, 50, 45, 40, 35, 30, 25, 20, 15, 10, 5, 0};
constexpr int kArch7032[16] = {79, 70, 69, 60, 59, 50, 49, 40, 39, 30, 29, 20, 19, 10, 9, 0};
}  // namespace

// family: 32 (7032), 64 (7064), 128 (7128E).
uint32_t TPofFuseGroup::LoadARow(int family) {
  if (!GlobalStores().allocated) return Fail4();
  const uint32_t line = bufPLine->U16();
  if (family == 128) {
    if (line < 128)
      ArchRow(kArchFives);
    else
      AndRowPass();
  } else if (line < 88 || line == 124) {
    AndRowPass();
  } else if (family == 32) {
    ArchRow(kArch7032);
  } else {
    ArchRow(kArchFives);
  }
  TKernel::CallFunction(sSlow, 10);
  return 1;
}

uint32_t TPofFuseGroup::LoadARow7032() {
  return LoadARow(32);
}
uint32_t TPofFuseGroup::LoadARow7064() {
  return LoadARow(64);
}
uint32_t TPofFuseGroup::LoadARow7128E() {
  return LoadARow(128);
}

uint32_t TPofFuseGroup::GetDataIn() {
  zx::pof7000::Stores& s = GlobalStores();
  const uint32_t column = bufILine->Byte();
  // The limit is the store's 100 entries, not the 80 of a device row, so columns 80 to 99 are
  // accepted as well.
  if (!s.allocated || column >= kStoreEntries) return Fail4();
  bufDataIn->SetValue(s.row[column]);
  return 1;
}

uint32_t TPofFuseGroup::CookARow() {
  zx::pof7000::Stores& s = GlobalStores();
  const uint32_t column = bufILine->Byte();
  if (!s.allocated || column >= kStoreEntries) return Fail4();
  // Just 16 bits are taken, so the upper half of the 32-bit entry becomes 0.
  s.row[column] = bufDataOut->U16();
  return 1;
}

uint32_t TPofFuseGroup::PutARow() {
  zx::pof7000::Stores& s = GlobalStores();
  if (!s.allocated) return Fail4();
  // bufDataOut carries each entry to the script, so its two low bytes are saved here and put back
  // after the loop. Entry 79 goes out first and entry 0 last.
  const uint16_t kept = bufDataOut->U16();
  for (int e = kRowEntries - 1; e >= 0; --e) {
    bufDataOut->bytes[0] = static_cast<uint8_t>(s.row[static_cast<size_t>(e)]);
    bufDataOut->bytes[1] = static_cast<uint8_t>(s.row[static_cast<size_t>(e)] >> 8);
    TKernel::CallFunction(putACol, 10);
  }
  bufDataOut->bytes[0] = static_cast<uint8_t>(kept);
  bufDataOut->bytes[1] = static_cast<uint8_t>(kept >> 8);
  // Entries the script does not cook for the next row then go out as 0.
  s.row.fill(0);
  return 1;
}

uint32_t TPofFuseGroup::CookId7032() {
  zx::pof7000::Stores& s = GlobalStores();
  if (!s.allocated) return Fail4();
  std::copy(s.id.begin(), s.id.end(), bufDataOut->bytes);
  return 1;
}

uint32_t TPofFuseGroup::CookId7064() {
  zx::pof7000::Stores& s = GlobalStores();
  if (!s.allocated) return Fail4();
  // Sends the copy that LoadIdRow set aside, since row may have been reused by then. The low byte
  // alone is set; bytes[1] stays as the caller left it.
  for (int e = kRowEntries - 1; e >= 0; --e) {
    bufDataOut->bytes[0] = static_cast<uint8_t>(s.copy[static_cast<size_t>(e)]);
    TKernel::CallFunction(putACol, 10);
  }
  return 1;
}

uint32_t TPofFuseGroup::LoadIdRow7032() {
  zx::pof7000::Stores& s = GlobalStores();
  if (!s.allocated) return Fail4();
  // Cleared first because a sixteen-entry load would leave old values in the other entries.
  s.row.fill(0);
  s.id.fill(0);
  if (!LoadARow(32)) return 0;
  for (int i = 0; i < kRowEntries; ++i) {
    // Entry i becomes bit i % 8 of byte i / 8, so entry 19 sets bit 3 of id[2].
    if (s.row[static_cast<size_t>(i)] & 1) s.id[static_cast<size_t>(i / 8)] |= 1u << (i % 8);
  }
  // On a mismatch the settings keep their old values. Otherwise the shifts and masks keep each
  // index inside its table: id[0] = 0x1A gives entry 2 of kTbe, 300, and entry 3 of kTpg, 80.
  if (Option(LOGOPT_DEVICE_ID_CHECK) && std::memcmp(s.id.data() + 2, kSignature, 6) != 0) {
    gLinkError = 5;
    return 0;
  }
  *tBE = zx::pof7000::kTbe[s.id[0] & 7];
  *tPG = zx::pof7000::kTpg[s.id[0] >> 3];
  *vPG = zx::pof7000::kVpg[s.id[1] & 7];
  return 1;
}

// family: 64 (7064), 96 (7096), 128 (7128E).
uint32_t TPofFuseGroup::LoadIdRow(int family) {
  zx::pof7000::Stores& s = GlobalStores();
  if (!s.allocated) return Fail4();
  s.row.fill(0);
  s.id.fill(0);
  // The loader is not the family of the same number: 7064 uses the 7032 row loader and 7096 the
  // 7064 one.
  const int loader = family == 64 ? 32 : (family == 96 ? 64 : 128);
  if (!LoadARow(loader)) return 0;
  // Kept apart from row for CookId7064, because later routines overwrite row.
  std::copy(s.row.begin(), s.row.begin() + kRowEntries, s.copy.begin());
  uint8_t id[10] = {};
  // Each of the bits 0 to 3 gives a 16-bit word, with bit j taken from entry 75 - 5 * j. The high
  // byte is stored first, so a plane 0 word of 0x414C puts 'A' in id[2] and 'L' in id[3].
  for (int plane = 0; plane < 4; ++plane) {
    uint16_t word = 0;
    for (int j = 0; j < 16; ++j) {
      if ((s.row[static_cast<size_t>(75 - 5 * j)] >> plane) & 1)
        word |= static_cast<uint16_t>(1u << j);
    }
    id[2 + 2 * plane] = static_cast<uint8_t>(word >> 8);
    id[3 + 2 * plane] = static_cast<uint8_t>(word);
  }
  uint16_t w = 0;
  for (int j = 0; j < 16; ++j) {
    // The parameter word sits elsewhere per family: bit 0 of entries 76, 71, down to 1 for 7064,
    // and bit 4 of entries 75, 70, down to 0 for the others.
    const uint32_t entry = family == 64 ? s.row[static_cast<size_t>(76 - 5 * j)]
                                        : s.row[static_cast<size_t>(75 - 5 * j)] >> 4;
    if (entry & 1) w |= static_cast<uint16_t>(1u << j);
  }
  // Swaps the two fields of each byte: bits 5 to 7 move to the bottom and bits 0 to 4 above them.
  // A low byte of 0xA1 gives 5 ^ 0x08 = 0x0D. The fields do not overlap, so the XOR simply joins
  // them.
  id[1] = static_cast<uint8_t>(((w >> 5) & 7) ^ ((w << 3) & 0xFF));
  id[0] = static_cast<uint8_t>(((w >> 13) & 7) ^ (((w >> 8) << 3) & 0xFF));
  uint32_t result = 1;
  if (Option(LOGOPT_DEVICE_ID_CHECK) && std::memcmp(id + 2, kSignature, 6) != 0) {
    if (family == 64) {
      PrintMsg(kMsgError, "Device ID %X %X %X %X %X %X", id[2], id[3], id[4], id[5], id[6], id[7]);
    }
    gLinkError = 5;
    result = 0;
  } else {
    *tBE = zx::pof7000::kTbe[id[0] & 7];
    *tPG = zx::pof7000::kTpg[id[0] >> 3];
    // For 7128E the voltage setting is left as it was.
    if (family != 128) *vPG = zx::pof7000::kVpg[id[1] & 7];
  }
  // Done after a failed check too; the loaded values remain in copy.
  if (family == 128) s.row.fill(0xFFFFFFFFu);
  return result;
}

uint32_t TPofFuseGroup::LoadIdRow7064() {
  return LoadIdRow(64);
}
uint32_t TPofFuseGroup::LoadIdRow7096() {
  return LoadIdRow(96);
}
uint32_t TPofFuseGroup::LoadIdRow7128E() {
  return LoadIdRow(128);
}
