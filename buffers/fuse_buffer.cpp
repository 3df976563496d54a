/*
 * Converts between a linear fuse array, one byte per fuse, and a grid of bitmap records, in both
 * directions. A fuse code's generators, or a POF template's row packets with a mapping function,
 * decide both the grid's size and where a fuse goes. A conversion resets the fault count, visits
 * fuses in linear order, reads the record, tests or changes it, and logs the faults once at the
 * end. Sizing the grid replaces its storage, so LinearToMap must run before it holds fuses again.
 * Counted fields hook into the walk and take several fuses at a time.
 */
#include "buffers/fuse_buffer.h"

#include <algorithm>
#include <limits>

#include "buffers/buffer.h"
#include "buffers/fuse_code.h"
#include "buffers/pof_core.h"
#include "services/shell.h"
#include "streams/le_bytes.h"

// ---- TFuseBuf -------------------------------------------------------------------------------

TFuseBuf::TFuseBuf(int bitmapBytes)
    : n(std::clamp(bitmapBytes, 1, TFuseBuffer::kMaxBitmapBytes)),
      recordSize(2 * n + 2),
      bytes(std::make_unique<uint8_t[]>(static_cast<size_t>(recordSize))) {}

TFuseBuf::~TFuseBuf() = default;

// Presence and value are separate bitmaps, so a placed 0 differs from a fuse never placed. With n
// = 2, bit 10 is mask 0x04 in record bytes 3 and 5.
int TFuseBuf::SetBit(int type, int bit, int value) {
  if (bit < 0 || bit >= Bits()) return 0;
  Type() = static_cast<uint8_t>(type);
  Used() = 1;
  const uint8_t mask = static_cast<uint8_t>(1u << (bit % 8));
  Presence()[bit / 8] |= mask;
  // A zero value leaves an older 1 in place, so fresh data needs a record whose value bits start
  // at 0.
  if (value) Values()[bit / 8] |= mask;
  return 1;
}

int TFuseBuf::TestBit(int bit) const {
  if (bit < 0 || bit >= Bits()) return 0;
  return (bytes[static_cast<size_t>(2 + n + bit / 8)] >> (bit % 8)) & 1;
}

int TFuseBuf::HasBit(int bit) const {
  if (bit < 0 || bit >= Bits()) return 0;
  return (bytes[static_cast<size_t>(2 + bit / 8)] >> (bit % 8)) & 1;
}

void TFuseBuf::Clear() {
  std::fill(bytes.get(), bytes.get() + recordSize, uint8_t{0});
}

// ---- TFuseBuffer ----------------------------------------------------------------------------

TFuseBuffer::TFuseBuffer(const char* name) : name_(name ? name : "") {
  SetDims(10, 10, 10);
}

TFuseBuffer::~TFuseBuffer() = default;

int TFuseBuffer::SetDims(uint32_t rows, uint32_t columns, uint32_t bits) {
  // Rounds up to whole bytes: 10 bits give n = 2 and a 6-byte record. Zero bits need their own
  // branch because 0 - 1 would wrap.
  const uint64_t n = bits ? (uint64_t{bits} - 1) / 8 + 1 : 1;
  const uint64_t cells = uint64_t{rows} * columns;
  const uint64_t recordSize = 2 * n + 2;
  const bool fits = n <= static_cast<uint64_t>(kMaxBitmapBytes) &&
                    cells <= static_cast<uint64_t>(kMaxMapBytes) &&
                    cells * recordSize <= static_cast<uint64_t>(kMaxMapBytes);
  if (!fits) {
    PrintMsg(kMsgError, "Fuse map %s: %u rows of %u columns of %u bits do not fit in memory",
             name_.c_str(), rows, columns, bits);
    // A small real map keeps map_ non-null, while zero rows and columns make RecordOffset return
    // -1 for every position.
    n_ = 1;
    recordSize_ = 4;
    rows_ = columns_ = bits_ = 0;
    map_ = std::make_unique<TBuffer>(1024, 4);
    return 0;
  }
  n_ = static_cast<int>(n);
  recordSize_ = static_cast<int>(recordSize);
  rows_ = rows;
  columns_ = columns;
  bits_ = bits;
  // One KB is added after rounding down, so even zero cells get storage: 100 records of 6 bytes
  // are 600 bytes and give 1024.
  const uint64_t bytes = (cells * recordSize / 1024 + 1) * 1024;
  map_ = std::make_unique<TBuffer>(static_cast<int>(bytes), 4);
  return 1;
}

int64_t TFuseBuffer::RecordOffset(uint32_t row, uint32_t column) const {
  if (row >= rows_ || column >= columns_) return -1;
  return (int64_t{row} * columns_ + column) * recordSize_;
}

int TFuseBuffer::ReadRecord(uint16_t row, uint16_t column, uint8_t* record) const {
  return ReadAt(RecordOffset(row, column), record);
}

int TFuseBuffer::WriteRecord(uint16_t row, uint16_t column, const uint8_t* record) {
  return WriteAt(RecordOffset(row, column), record);
}

int TFuseBuffer::ReadAt(int64_t offset, uint8_t* record) const {
  if (offset < 0 || !record || offset + recordSize_ > map_->Size()) return 0;
  return map_->Read(record, static_cast<int>(offset), recordSize_) == recordSize_;
}

int TFuseBuffer::WriteAt(int64_t offset, const uint8_t* record) {
  if (offset < 0 || !record || offset + recordSize_ > map_->Size()) return 0;
  return map_->Write(record, static_cast<int>(offset), recordSize_) == recordSize_;
}

// A new map is all 0xFF, which would read as every fuse present and 1. LinearToMap has to zero it
// because SetBit only adds bits.
void TFuseBuffer::ClearMap() {
  TBufRange all{0, map_->Size() - 1, 0};
  map_->Fill(&all);
}

bool TFuseBuffer::Locate(uint32_t row, uint32_t column, uint32_t bit, int64_t* offset) {
  *offset = RecordOffset(row, column);
  return *offset >= 0 && bit < static_cast<uint32_t>(n_) * 8;
}

void TFuseBuffer::EndConversion(const char* direction) {
  if (faults_ == 0) return;
  PrintMsg(kMsgError, "Fuse map %s: %llu fuses could not be %s (outside the map or the fuse array)",
           name_.c_str(), static_cast<unsigned long long>(faults_), direction);
}

// ---- TFuseMapBuffer -------------------------------------------------------------------------

TFuseMapBuffer::Walk::Walk(TFuseCode& code, uint32_t linearSize) : code_(code), size_(linearSize) {
  // The generators live in the code, not in the walk, so two walks over one code at once would
  // disturb each other.
  code_.ResetGenerators();
}

bool TFuseMapBuffer::Walk::Fetch() {
  if (!more_ || k_ >= size_) return false;
  next_.k = k_++;
  bool placed = true;
  // The result says whether another fuse follows, so the one just fetched is still delivered when
  // more_ turns false.
  more_ = code_.NextFuse(&next_.type, &next_.row, &next_.column, &next_.bit, &placed);
  next_.placed = placed;
  return true;
}

bool TFuseMapBuffer::Walk::Next(Fuse* out) {
  if (pending_) {
    pending_ = false;
  } else if (!Fetch()) {
    return false;
  }
  *out = next_;
  return true;
}

const TFuseMapBuffer::Fuse* TFuseMapBuffer::Walk::Peek() {
  if (!pending_) {
    if (!Fetch()) return nullptr;
    pending_ = true;
  }
  return &next_;
}

// A code of 100 fuses over an 80-byte array gives 20. If fuses remain although fuseTotal does not
// exceed the array, the answer is 1, so the conversion is still reported.
uint64_t TFuseMapBuffer::Walk::Shortfall() const {
  if (!more_ || k_ < size_) return 0;
  // The array ended while the code had fuses left.
  return code_.fuseTotal > size_ ? code_.fuseTotal - size_ : 1;
}

TFuseMapBuffer::TFuseMapBuffer(const char* name, TFuseCode* code, TBuffer* linear)
    : TFuseBuffer(name), linear_(linear) {
  codes_[0] = code;
  codeCount_ = code ? 1 : 0;
  code_ = code;
  Dimension();
}

TFuseMapBuffer::TFuseMapBuffer(TFuseCode* const* codes, int count)
    : TFuseBuffer("ZxFuse.swp"), linear_(gMainBuffer) {
  codeCount_ = static_cast<int16_t>(codes ? std::clamp(count, 0, kMaxCodes) : 0);
  for (int i = 0; i < codeCount_; ++i)
    codes_[i] = codes[i];
  code_ = codes_[0];
  Dimension();
}

void TFuseMapBuffer::Dimension() {
  if (!code_) return;
  // The dimensions and fuseTotal are read just below, so compiling has to come first.
  if (!code_->IsCompiled() && code_->InstructionCount() > 0) code_->Compile();
  largeMap_ = code_->fuseTotal > 65535;
  SetDims(uint32_t{code_->largestRow} + 1, uint32_t{code_->largestColumn} + 1,
          uint32_t{code_->largestBit} + 1);
}

int TFuseMapBuffer::SelectMap(int index) {
  if (index < 0 || index >= codeCount_ || !codes_[index]) return 0;
  code_ = codes_[index];
  Dimension();
  return 1;
}

bool TFuseMapBuffer::Ready() const {
  return code_ && code_->IsCompiled() && linear_;
}

std::vector<TFuseRow> TFuseMapBuffer::RowLayout() {
  if (!code_ || !code_->IsCompiled()) return {};
  return code_->EditRows();
}

void TFuseMapBuffer::PutFuse(const Fuse& f, TFuseBuf& record, int value) {
  int64_t offset = 0;
  if (!f.placed || !Locate(f.row, f.column, f.bit, &offset)) {
    Fault();
    return;
  }
  // Fuses share records, so the stored one is read first; writing a blank record with this bit
  // would erase fuses placed earlier.
  ReadAt(offset, record.Bytes());
  record.SetBit(f.type & 0xFF, f.bit, value);
  WriteAt(offset, record.Bytes());
}

int TFuseMapBuffer::GetFuse(const Fuse& f, TFuseBuf& record) {
  int64_t offset = 0;
  if (!f.placed || !Locate(f.row, f.column, f.bit, &offset)) {
    Fault();
    // Distinct from a fuse value of 0, so MapToLinear leaves the linear byte alone.
    return -1;
  }
  ReadAt(offset, record.Bytes());
  return record.TestBit(f.bit);
}

void TFuseMapBuffer::LinearToMap() {
  BeginConversion();
  ClearMap();
  if (Ready()) {
    TFuseBuf record(N());
    Walk walk(*code_, static_cast<uint32_t>(linear_->Size()));
    for (Fuse f{}; walk.Next(&f);) {
      // The hook sees the fuse first; true means it is dealt with, possibly along with following
      // fuses taken from the walk, so the next f.k can jump ahead.
      if (!LinearToField(f, walk, record))
        PutFuse(f, record, linear_->GetByte(static_cast<int>(f.k)) != 0);
    }
    Fault(walk.Shortfall());
  }
  EndConversion("placed");
  if (largeMap_) CloseWorkDialog();
}

void TFuseMapBuffer::MapToLinear() {
  BeginConversion();
  if (Ready()) {
    TFuseBuf record(N());
    Walk walk(*code_, static_cast<uint32_t>(linear_->Size()));
    for (Fuse f{}; walk.Next(&f);) {
      if (FieldToLinear(f, walk, record)) continue;
      const int value = GetFuse(f, record);
      if (value >= 0) linear_->SetByte(static_cast<int>(f.k), static_cast<uint8_t>(value));
    }
    Fault(walk.Shortfall());
    linear_->modified = 1;
  }
  EndConversion("read");
}

bool TFuseMapBuffer::LinearToField(const Fuse&, Walk&, TFuseBuf&) {
  return false;
}

bool TFuseMapBuffer::FieldToLinear(const Fuse&, Walk&, TFuseBuf&) {
  return false;
}

// ---- TPOFFuseMapBuffer ----------------------------------------------------------------------

TPOFFuseMapBuffer::TPOFFuseMapBuffer(TFuseCode* code, TBuffer* linear, uint16_t countedWidth)
    : TFuseMapBuffer("ZxFuse.swp", code, linear), countedWidth_(countedWidth) {}

// The field ends at a change of type or column or at an unplaced fuse, which stays in the walk. A
// first fuse without a place still takes its followers, so they become faults together instead of
// being converted as a new field.
bool TPOFFuseMapBuffer::TakeField(const Fuse& first, Walk& walk, uint32_t* fuses) {
  *fuses = 1;
  for (const Fuse* g;
       (g = walk.Peek()) && g->placed && g->type == first.type && g->column == first.column;) {
    Fuse taken{};
    walk.Next(&taken);
    ++*fuses;
  }
  if (first.placed) return true;
  Fault(*fuses);
  return false;
}

bool TPOFFuseMapBuffer::FieldRecord(const Fuse& first, uint32_t j, TFuseBuf& record,
                                    int64_t* offset) {
  const bool down = first.type == 12 || first.type == 15;
  // Signed arithmetic lets an upward field pass row 0 and be caught: type 13 from row 2 with j = 3
  // gives -1.
  const int64_t row = int64_t{first.row} + (down ? int64_t{j} : -int64_t{j});
  if (row < 0 || row >= Rows() ||
      !Locate(static_cast<uint32_t>(row), first.column, first.bit, offset)) {
    Fault();
    return false;
  }
  ReadAt(*offset, record.Bytes());
  return true;
}

// Shows N by the position of one clear record: fuses 1, 0, 1 give N = 5, so record 5 gets 0 and
// the others in the width get 1. If the width is not above N mod 32, no record is clear.
bool TPOFFuseMapBuffer::LinearToField(const Fuse& f, Walk& walk, TFuseBuf& record) {
  uint32_t fuses = 0;
  if (!IsCounted(f.type)) return false;
  if (!TakeField(f, walk, &fuses)) return true;
  // N, most significant fuse first.
  uint32_t number = 0;
  bool allOnes = true;
  for (uint32_t i = 0; i < fuses; ++i) {
    const uint32_t v = linear_->GetByte(static_cast<int>(f.k + i)) != 0 ? 1 : 0;
    number = 2 * number + v;
    allOnes = allOnes && v == 1;
  }
  // All ones in types 15 and 16 leave no record clear; in types 12 and 13, five ones are N = 31
  // and record 31 is clear.
  const bool full = allOnes && (f.type == 15 || f.type == 16);
  const uint32_t clearAt = number % 32;
  for (uint32_t j = 0; j < countedWidth_; ++j) {
    int64_t offset = 0;
    if (!FieldRecord(f, j, record, &offset)) continue;
    // The record is stored as type 12 whichever counted type the code gave. A 0 here relies on
    // LinearToMap having cleared the map.
    record.SetBit(12, f.bit, full || j != clearAt);
    WriteAt(offset, record.Bytes());
  }
  return true;
}

bool TPOFFuseMapBuffer::FieldToLinear(const Fuse& f, Walk& walk, TFuseBuf& record) {
  uint32_t fuses = 0;
  if (!IsCounted(f.type)) return false;
  if (!TakeField(f, walk, &fuses)) return true;
  // Set records from the first row on, up to the first clear one.
  uint32_t set = 0;
  for (int64_t offset = 0; set < countedWidth_; ++set) {
    // A record outside the map also ends the count, after being counted as a fault.
    if (!FieldRecord(f, set, record, &offset) || !record.TestBit(f.bit)) break;
  }
  // With no clear record, 255 gives ones for up to eight fuses. Otherwise the count is N: five set
  // records before a clear one give 5.
  const uint32_t value = set == countedWidth_ ? 255 : set;
  for (uint32_t i = 0; i < fuses; ++i) {
    // Shifting a 32-bit value by 32 or more is undefined, hence the limit. The lowest bit goes to
    // the field's last fuse.
    const uint8_t bit = i < 32 ? static_cast<uint8_t>(value >> i & 1) : 0;
    linear_->SetByte(static_cast<int>(f.k + fuses - 1 - i), bit);
  }
  return true;
}

// ---- TTrsPOFBuffer --------------------------------------------------------------------------

TTrsPOFBuffer::TTrsPOFBuffer(TPOFCoreCode* pofTemplate, TPofMapFn* mapping, TBuffer* linear)
    : TFuseBuffer("ZxFuse.swp"), linear_(linear ? linear : gMainBuffer), mapping_(mapping) {
  SetPof(pofTemplate);
}

// The position is a byte index into the linear array that runs on across fuse-row packets: after 4
// one-byte cells the next packet starts at 4. A false result can come after f has already seen
// earlier packets' cells.
template <typename F>
bool TTrsPOFBuffer::ForEachCell(F f) const {
  if (!pof_) return true;
  uint64_t position = 0;
  for (int32_t u = 0; u < pof_->UnitCount(); ++u) {
    const TPOFUnit* unit = pof_->units->Item(u);
    if (!unit || unit->Tag() != kPofTagRows) continue;
    // Six 16-bit words head the packet; without this test the subtraction of 12 below could wrap.
    if (unit->storedLength < 12 || unit->Length() < 12) return false;
    const uint32_t firstColumn = unit->StoredWord(0);
    const uint32_t firstRow = unit->StoredWord(2);
    const uint32_t columns = unit->StoredWord(4);
    const uint32_t rows = unit->StoredWord(6);
    const uint16_t mask = unit->StoredWord(8);
    const int cellBytes = (unit->StoredWord(10) & 1) ? 2 : 1;
    const uint64_t data = unit->Length() - 12u;
    if (uint64_t{columns} * rows * static_cast<uint64_t>(cellBytes) > data) return false;
    for (uint32_t a = 0; a < columns; ++a) {
      for (uint32_t b = 0; b < rows; ++b) {
        f(firstColumn + a, firstRow + b, mask, cellBytes, position);
        position += static_cast<uint64_t>(cellBytes);
      }
    }
  }
  return true;
}

// Runs the mapping over every masked bit to find the largest row, column and bit, then sizes the
// map from them. Only full success sets usable_; until then conversions move no fuses.
int TTrsPOFBuffer::SetPof(TPOFCoreCode* pofTemplate) {
  pof_ = pofTemplate;
  usable_ = false;
  if (!mapping_ || !mapping_->map) {
    SetDims(0, 0, 0);
    return 0;
  }
  uint64_t rows = 0;
  uint64_t columns = 0;
  uint64_t bits = 0;
  const bool fits =
      ForEachCell([&](uint32_t a, uint32_t b, uint16_t mask, int cellBytes, uint64_t) {
        for (uint32_t j = 0; j < static_cast<uint32_t>(cellBytes) * 8; ++j) {
          if (!(mask >> j & 1)) continue;
          TPofFusePos p{};
          mapping_->map(a, b, j, &p, mapping_->context);
          // Adding 1 in 64 bits keeps a mapped row of 0xFFFFFFFF from wrapping to 0; clamped, it
          // is still too large for SetDims.
          rows = std::max<uint64_t>(rows, uint64_t{p.row} + 1);
          columns = std::max<uint64_t>(columns, uint64_t{p.column} + 1);
          bits = std::max<uint64_t>(bits, uint64_t{p.bit} + 1);
        }
      });
  if (!fits) {
    PrintMsg(kMsgError,
             "Fuse map %s: a fuse-row packet of the POF template holds more cells "
             "than data",
             Name().c_str());
    SetDims(0, 0, 0);
    return 0;
  }
  constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
  if (!SetDims(static_cast<uint32_t>(std::min(rows, kMax)),
               static_cast<uint32_t>(std::min(columns, kMax)),
               static_cast<uint32_t>(std::min(bits, kMax))))
    return 0;
  usable_ = true;
  return 1;
}

template <typename F>
void TTrsPOFBuffer::ForEachBit(uint32_t a, uint32_t b, uint16_t mask, int cellBytes,
                               TFuseBuf& record, F f) {
  for (uint32_t j = 0; j < static_cast<uint32_t>(cellBytes) * 8; ++j) {
    if (!(mask >> j & 1)) continue;
    TPofFusePos p{};
    // The mapping must answer as it did in SetPof, because the map was sized from those positions.
    mapping_->map(a, b, j, &p, mapping_->context);
    int64_t offset = 0;
    if (!Locate(p.row, p.column, p.bit, &offset)) {
      Fault();
      continue;
    }
    ReadAt(offset, record.Bytes());
    f(j, static_cast<int>(p.bit), offset);
  }
}

void TTrsPOFBuffer::LinearToMap() {
  BeginConversion();
  ClearMap();
  if (usable_ && linear_) {
    TFuseBuf record(N());
    const uint64_t size = static_cast<uint64_t>(linear_->Size());
    ForEachCell([&](uint32_t a, uint32_t b, uint16_t mask, int cellBytes, uint64_t position) {
      // A cell that would run past the array is one fault, however many bits its mask has.
      if (position + static_cast<uint64_t>(cellBytes) > size) {
        Fault();
        return;
      }
      uint8_t bytes[2] = {};
      linear_->Read(bytes, static_cast<int>(position), cellBytes);
      const uint32_t cell = zx::le::Get16(bytes);  // a 1-byte cell leaves bytes[1] 0
      ForEachBit(a, b, mask, cellBytes, record, [&](uint32_t j, int bit, int64_t offset) {
        record.SetBit(0, bit, cell >> j & 1);
        WriteAt(offset, record.Bytes());
      });
    });
  }
  EndConversion("placed");
}

// Rebuilds whole cells, so unmasked bits and bits without a place come back as 0: with mask 0x0F,
// a cell of 0xA5 returns as 0x05.
void TTrsPOFBuffer::MapToLinear() {
  BeginConversion();
  if (usable_ && linear_) {
    TFuseBuf record(N());
    const uint64_t size = static_cast<uint64_t>(linear_->Size());
    ForEachCell([&](uint32_t a, uint32_t b, uint16_t mask, int cellBytes, uint64_t position) {
      uint32_t cell = 0;
      ForEachBit(a, b, mask, cellBytes, record, [&](uint32_t j, int bit, int64_t) {
        if (record.TestBit(bit)) cell |= 1u << j;
      });
      if (position + static_cast<uint64_t>(cellBytes) > size) {
        Fault();
        return;
      }
      uint8_t bytes[2];
      // Put16 stores two bytes, low byte first, so the array holds two even when Write takes only
      // one.
      zx::le::Put16(bytes, static_cast<uint16_t>(cell));
      linear_->Write(bytes, static_cast<int>(position), cellBytes);
    });
    linear_->modified = 1;
  }
  EndConversion("read");
}
