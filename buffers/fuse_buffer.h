// Fuse-map buffers: the fuses of a logic device arranged as a grid of records.
//
// The linear fuse array (one fuse per byte, 0 or 1, in JEDEC fuse-number order) is what files
// are read into and written from. The map arranges the same fuses as rows x columns of
// records; a record of n bitmap bytes is 2n + 2 bytes: the record type, a used flag, a
// presence bitmap and a value bitmap (bit b in byte b / 8, mask 1 << (b % 8)). The device
// scripts read and write the map through the kernel's fuse instructions.
//
// Three converters between the linear array and the map: by a fuse code (TFuseMapBuffer),
// the same with counted fields (TPOFFuseMapBuffer), and from the data packets of a POF
// template through a caller's mapping function (TTrsPOFBuffer). Every conversion checks the
// linear array's length and every position it places: a fuse that falls outside the map or
// the array is not placed, counted in Faults(), and reported once in the log.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "buffers/fuse_field_map.h"

class TBuffer;
class TFuseCode;
class TPOFCoreCode;

// One fuse record in memory.
class TFuseBuf {
 public:
  // n bitmap bytes (1 .. TFuseBuffer::kMaxBitmapBytes; others are clamped); all bytes 0.
  explicit TFuseBuf(int n);
  virtual ~TFuseBuf();
  TFuseBuf(const TFuseBuf&) = delete;
  TFuseBuf& operator=(const TFuseBuf&) = delete;
  TFuseBuf(TFuseBuf&&) = default;
  TFuseBuf& operator=(TFuseBuf&&) = default;

  // Type byte := type, used := 1, presence bit := 1, value bit := 1 when value is nonzero
  // (never cleared). 0 for a bit outside the record (nothing changes).
  int SetBit(int type, int bit, int value);
  // The value bit (0 outside the record).
  int TestBit(int bit) const;
  // The presence bit (0 outside the record).
  int HasBit(int bit) const;
  void Clear();

  int Bits() const { return n * 8; }
  uint8_t* Bytes() { return bytes.get(); }
  const uint8_t* Bytes() const { return bytes.get(); }
  uint8_t& Type() { return bytes[0]; }
  uint8_t& Used() { return bytes[1]; }
  uint8_t* Presence() { return bytes.get() + 2; }
  uint8_t* Values() { return bytes.get() + 2 + n; }

  int n;
  int recordSize;
  std::unique_ptr<uint8_t[]> bytes;
};

class TFuseBuffer : public zx::FuseFieldMap {
 public:
  // The largest map a buffer makes.
  static constexpr int64_t kMaxMapBytes = int64_t{64} << 20;
  // The widest record bitmap.
  static constexpr int kMaxBitmapBytes = 8192;

  // 10 rows, 10 columns, 10 bits.
  explicit TFuseBuffer(const char* name);
  ~TFuseBuffer() override;
  TFuseBuffer(const TFuseBuffer&) = delete;
  TFuseBuffer& operator=(const TFuseBuffer&) = delete;

  // Slot 1: rebuilds the map from the linear fuses. Slot 2: the linear fuses from the map.
  void LinearToMap() override = 0;
  virtual void MapToLinear() = 0;

  // The linear fuses (none here) and the row layout (none here).
  TBuffer* LinearFuses() override { return nullptr; }
  std::vector<TFuseRow> RowLayout() override { return {}; }

  // Recomputes n and the record size and replaces the map by a new one,
  // ((record size x rows x columns) / 1024 + 1) x 1024 bytes of 0xFF. 1 done; 0 for a map
  // larger than kMaxMapBytes or records wider than kMaxBitmapBytes: the map then has no rows
  // or columns (the error is logged).
  int SetDims(uint32_t rows, uint32_t columns, uint32_t bits);

  // Map offset of the record at (row, column); -1 outside the map.
  int64_t RecordOffset(uint32_t row, uint32_t column) const;
  // Copy one record (RecordSize() bytes) out of or into the map. 1 done; 0 outside the map.
  int ReadRecord(uint16_t row, uint16_t column, uint8_t* record) const;
  int WriteRecord(uint16_t row, uint16_t column, const uint8_t* record);
  int ReadAt(int64_t offset, uint8_t* record) const;
  int WriteAt(int64_t offset, const uint8_t* record);
  // Every byte of the map := 0.
  void ClearMap();

  int N() const { return n_; }
  int RecordSize() const { return recordSize_; }
  uint32_t Rows() const { return rows_; }
  uint32_t Columns() const { return columns_; }
  uint32_t BitsPerRecord() const { return bits_; }
  TBuffer* Map() const { return map_.get(); }
  const std::string& Name() const { return name_; }
  // Fuses the last conversion could not place or read.
  uint64_t Faults() const { return faults_; }

 protected:
  // A record's offset and bit for a position, or false (counted as a fault).
  bool Locate(uint32_t row, uint32_t column, uint32_t bit, int64_t* offset);
  void BeginConversion() { faults_ = 0; }
  void Fault(uint64_t n = 1) { faults_ += n; }
  // Logs the faults of a conversion, if any.
  void EndConversion(const char* direction);

 private:
  int n_ = 0;
  int recordSize_ = 0;
  std::unique_ptr<TBuffer> map_;
  std::string name_;
  uint32_t rows_ = 0;
  uint32_t columns_ = 0;
  uint32_t bits_ = 0;
  uint64_t faults_ = 0;
};

// A map laid out by a fuse code.
class TFuseMapBuffer : public TFuseBuffer {
 public:
  static constexpr int kMaxCodes = 10;

  // One code over a linear array (both owned by the caller).
  TFuseMapBuffer(const char* name, TFuseCode* code, TBuffer* linear);
  // Up to kMaxCodes codes (owned by the device record) over gMainBuffer, named "ZxFuse.swp";
  // the first code is current.
  TFuseMapBuffer(TFuseCode* const* codes, int count);

  // Makes code `index` current and re-dimensions the map (contents lost). 1 done; 0 for an
  // index outside 0 .. count - 1 or an empty entry (nothing changes).
  int SelectMap(int index);

  void LinearToMap() override;
  void MapToLinear() override;
  TBuffer* LinearFuses() override { return linear_; }
  // The current code's row layout, expanded from fuse 0 (empty without a compiled code).
  std::vector<TFuseRow> RowLayout() override;

  TFuseCode* Code() const { return code_; }
  int CodeCount() const { return codeCount_; }
  int LargeMap() const { return largeMap_; }

 protected:
  // One step of the walk over the code's generators.
  struct Fuse {
    uint32_t k;  // linear fuse number
    uint16_t type;
    uint16_t row;
    uint16_t column;
    uint16_t bit;
    bool placed;  // false when the code's row, column or bit generator had ended
  };
  // Walks the fuses the code maps, at most as many as the linear array holds; one fuse of
  // lookahead for the counted fields.
  class Walk {
   public:
    Walk(TFuseCode& code, uint32_t linearSize);
    bool Next(Fuse* out);
    const Fuse* Peek();
    // Fuses the array had no room for: the code's fuses left when the array ended.
    uint64_t Shortfall() const;

   private:
    bool Fetch();
    TFuseCode& code_;
    uint32_t size_;
    uint32_t k_ = 0;
    bool more_ = true;
    bool pending_ = false;
    Fuse next_{};
  };

  // Whether conversions can run (a compiled code and a linear array).
  bool Ready() const;
  // Hooks of the walks: convert the fuse (and the fuses that belong with it, taken from the
  // walk) in a way of their own; false leaves the fuse to the plain conversion.
  virtual bool LinearToField(const Fuse& f, Walk& walk, TFuseBuf& record);
  virtual bool FieldToLinear(const Fuse& f, Walk& walk, TFuseBuf& record);
  // Places / reads one fuse of a plain record.
  void PutFuse(const Fuse& f, TFuseBuf& record, int value);
  int GetFuse(const Fuse& f, TFuseBuf& record);
  void Dimension();

  TBuffer* linear_ = nullptr;
  TFuseCode* codes_[kMaxCodes] = {};
  TFuseCode* code_ = nullptr;
  int16_t codeCount_ = 0;
  int largeMap_ = 0;
};

// A fuse-code map whose record types 12, 13, 15 and 16 mark counted fields: runs of
// consecutive fuses of one type in one column holding a number N (most significant fuse
// first) that the map shows as `width` records down (12, 15) or up (13, 16) from the field's
// first row.
class TPOFFuseMapBuffer : public TFuseMapBuffer {
 public:
  TPOFFuseMapBuffer(TFuseCode* code, TBuffer* linear, uint16_t countedWidth);

  uint16_t CountedWidth() const { return countedWidth_; }

 protected:
  bool LinearToField(const Fuse& f, Walk& walk, TFuseBuf& record) override;
  bool FieldToLinear(const Fuse& f, Walk& walk, TFuseBuf& record) override;

 private:
  static bool IsCounted(uint16_t type) {
    return type == 12 || type == 13 || type == 15 || type == 16;
  }
  // Takes the rest of the counted field that begins with `first` from the walk and counts
  // its fuses; false (the fuses counted as faults) when the field has no place.
  bool TakeField(const Fuse& first, Walk& walk, uint32_t* fuses);
  // Reads record j of a field (down or up from its first row); false (a fault) when it lies
  // outside the map.
  bool FieldRecord(const Fuse& first, uint32_t j, TFuseBuf& record, int64_t* offset);

  uint16_t countedWidth_;
};

// The position of a map fuse that a POF cell's bit maps to.
struct TPofFusePos {
  uint32_t row;
  uint32_t column;
  uint32_t bit;
};

// The caller's mapping of a cell's device column a, device row b and bit j to a map fuse.
struct TPofMapFn {
  void* context;
  void (*map)(uint32_t a, uint32_t b, uint32_t j, TPofFusePos* out, void* context);
};

// A map filled from the fuse-row packets (tag 7) of a POF template: every cell (1 byte, or 2
// when the packet's flags bit 0 is set) of the linear data, in template order, with each of
// its masked bits placed where the mapping function says.
class TTrsPOFBuffer : public TFuseBuffer {
 public:
  // Named "ZxFuse.swp"; the linear data is `linear`, gMainBuffer when null. The template
  // and the mapping function stay the caller's.
  TTrsPOFBuffer(TPOFCoreCode* pofTemplate, TPofMapFn* mapping, TBuffer* linear = nullptr);

  // Takes another template and re-dimensions (contents lost). 1 done; 0 when a packet's
  // cells do not fit its data or the map would be too large (the map then is empty).
  int SetPof(TPOFCoreCode* pofTemplate);

  void LinearToMap() override;
  void MapToLinear() override;
  TBuffer* LinearFuses() override { return linear_; }

 private:
  // Calls f(a, b, mask, cellBytes, position) for every cell of every tag-7 packet; false
  // when a packet's cells pass its data length.
  template <typename F>
  bool ForEachCell(F f) const;
  // Calls f(j, record bit, record offset) for every masked bit j of a cell, with the record
  // the bit maps to read into `record`; a bit that maps outside the map is a fault.
  template <typename F>
  void ForEachBit(uint32_t a, uint32_t b, uint16_t mask, int cellBytes, TFuseBuf& record, F f);

  TBuffer* linear_;
  TPOFCoreCode* pof_ = nullptr;
  TPofMapFn* mapping_;
  bool usable_ = false;
};
