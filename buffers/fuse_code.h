// The fuse-code generator language: the per-device program that says which linear fuse lies at
// which record type, row, column and bit of the fuse map, and how the linear fuses are cut into
// rows for the fuse editor and the JEDEC writer.
//
// Stored form ("TFuseCode", little-endian): u16 instruction count (the end instruction
// included), u16 largest row, u16 largest column, u16 largest bit, u16 widest row, u16 row
// count, u32 fuse total, then the instructions, 3 bytes each: an operation character and a
// signed 16-bit operand, low byte first. The program ends at the first operation 0xFF.
//
// Operations: "@" section switch (the next instruction's operation names the section T, P, I,
// O or R), "x" declared largest value, "#" new run from a start, "+"/"-" direction and step,
// "^" repeat, ">" count (appends the run), ":" open a group, "!" close it with its times.
//
// Compiling turns the instructions into five generators: T (record type), P (row), I
// (column), O (bit) and R (row layout). Walking T, P, I and O together gives, for linear fuse
// k, its type, row, column and bit; nothing is tabulated, only the elements' iteration states
// are kept.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "buffers/fuse_field_map.h"
#include "streams/object_stream.h"

class TFMapCollection;
class TFMapEditCollection;

// One element of a generator: a linear run (T, P, I, O), a row run (R) or a group of
// elements repeated a number of times (any generator).
class TFMapItem {
 public:
  enum Kind : uint32_t { kLinearRun = 0, kRowRun = 1, kGroup = 2 };

  static TFMapItem* LinearRun(uint16_t start, int16_t direction, uint16_t step, uint16_t repeat,
                              uint16_t count);
  static TFMapItem* RowRun(uint16_t width, uint16_t rows);
  // Takes the sub-collection.
  static TFMapItem* Group(uint16_t times, TFMapEditCollection* elements);
  ~TFMapItem();
  TFMapItem(const TFMapItem&) = delete;
  TFMapItem& operator=(const TFMapItem&) = delete;

  // Makes the element's iteration state (a run back at its start, a group with all its
  // times to go).
  void Begin();
  // The element's next value; true while more values follow it.
  bool Next(uint16_t* value);
  // Writes the rows of a row-layout element at the cursor: for each row its width into the
  // current record and the next row's first fuse into the following record, then moves on. A
  // group expands its elements `times` over. `last` is the table's final record, which only
  // receives a first fuse; false when the table ends before the element does.
  bool ExpandRows(TFuseRow** cursor, TFuseRow* last) const;

  // Values a generator element gives (a run its count, a group its times x its elements');
  // saturates at 2^62.
  uint64_t Total() const;
  // Fuses a row-layout element covers (width x rows, a group x times); saturates likewise.
  uint64_t RowFuses() const;
  // Rows a row-layout element writes; saturates likewise.
  uint64_t RowCount() const;
  // The largest value the element gives, and the widest row of a row-layout element.
  uint16_t Largest() const;
  uint16_t WidestRow() const;

  uint32_t kind;
  // Linear run.
  uint16_t start = 0;
  int16_t direction = 0;
  uint16_t step = 0;
  uint16_t repeat = 0;
  uint16_t count = 0;
  // Row run.
  uint16_t width = 0;
  uint16_t rows = 0;
  // Group.
  uint16_t times = 0;
  uint32_t restart = 0;
  TFMapEditCollection* elements = nullptr;  // owned

 private:
  explicit TFMapItem(uint32_t aKind) : kind(aKind) {}

  // Iteration state.
  uint16_t value_ = 0;
  uint16_t stepLeft_ = 0;
  uint16_t repeatLeft_ = 0;
  uint16_t remaining_ = 0;
  uint16_t timesLeft_ = 0;
  uint32_t restartNow_ = 0;
};

// The row-layout collection R and the base of the generators: an owning collection of
// elements that deletes the elements' sub-collections with them.
class TFMapEditCollection : public TNSCollection {
 public:
  TFMapEditCollection(int32_t aLimit, int32_t aDelta) : TNSCollection(aLimit, aDelta) {}
  ~TFMapEditCollection() override;

  void FreeItem(void* item) override;
  void Append(TFMapItem* item) { InsertAt(count, item); }
  TFMapItem* Item(int32_t index) const { return static_cast<TFMapItem*>(At(index)); }
  // This collection as a generator (with a cursor), or null.
  virtual TFMapCollection* AsGenerator() { return nullptr; }
};

// A generator: elements read one value at a time through a cursor.
class TFMapCollection : public TFMapEditCollection {
 public:
  TFMapCollection(int32_t aLimit, int32_t aDelta) : TFMapEditCollection(aLimit, aDelta) {}

  TFMapCollection* AsGenerator() override { return this; }
  // Back to the first element.
  void Reset();
  // The next value; true while more values follow it. After the last value it keeps
  // answering that value and false.
  bool Next(uint16_t* value);
  // True once the last value was given.
  bool Finished() const { return finished_; }

 private:
  int32_t started_ = 1;
  int32_t current_ = 0;
  int32_t nextIndex_ = 1;
  bool finished_ = false;
  uint16_t last_ = 0;
};

// What CheckTotals finds.
struct TFuseTotals {
  uint64_t values[4] = {};   // values T, P, I and O give
  uint64_t rowFuses = 0;     // fuses the row layout covers
  uint64_t rows = 0;         // rows of the row layout
  uint16_t largest[4] = {};  // largest value of T, P, I and O
  uint16_t widestRow = 0;
};

class TFuseCode : public TStreamable, public TObject {
 public:
  static constexpr char name[] = "TFuseCode";
  static TStreamable* Build() { return new TFuseCode; }
  // Groups nest at most this deep.
  static constexpr int kMaxGroupDepth = 10;
  // The sections, in the order of the generators.
  enum Section : int { kSectionT = 0, kSectionP, kSectionI, kSectionO, kSectionR, kSections };

  TFuseCode() = default;
  ~TFuseCode() override;
  TFuseCode(const TFuseCode&) = delete;
  TFuseCode& operator=(const TFuseCode&) = delete;

  const char* StreamName() const override { return name; }
  // The header and the instructions; an instruction count the stream cannot hold fails the
  // read before anything is allocated. The generators stay empty until compiled.
  void* Read(ipstream& is) override;
  // The header and the instructions held (none after FreeInstructions).
  void Write(opstream& os) const override;
  // Frees the instructions and the generators.
  void Dispose() override;

  // Replaces the instructions (count x 3 bytes).
  void SetInstructions(const uint8_t* bytes, uint16_t count);
  const std::vector<uint8_t>& Instructions() const { return code_; }
  uint16_t InstructionCount() const { return static_cast<uint16_t>(code_.size() / 3); }
  void FreeInstructions();

  // Builds the five generators from the instructions: 1 done; 0 for a code that breaks the
  // language's rules (an empty section or group, a close without an open group, nesting
  // deeper than kMaxGroupDepth, a count or times of 0, a row of width 0, a section switch
  // inside a group or without its section letter, a run outside any section, no end
  // instruction). A refused code keeps no generators; the reason is in CompileError() and in
  // the log.
  int Compile();
  bool IsCompiled() const { return gen_[0] != nullptr; }
  const std::string& CompileError() const { return error_; }

  // Puts the cursors of T, P, I and O back to their first element.
  void ResetGenerators();
  // The next value of T, P, I and O at once; answers T's "more values follow". Generators
  // that ran out keep giving their last value; *placed (when given) is set false when P, I or
  // O had ended before this fuse, so that the fuse has no place.
  bool NextFuse(uint16_t* type, uint16_t* row, uint16_t* column, uint16_t* bit,
                bool* placed = nullptr);

  // Totals and largest values of the generators. Raises the largest row, column and bit to
  // the largest values found and to the declared ones, sets the fuse total to T's total (cut
  // at 32 bits), and answers true when T, P, I and O give as many values as the row layout
  // covers fuses.
  bool CheckTotals();
  const TFuseTotals& Totals() const { return totals_; }

  // Expands R into table[0 .. records - 1]: table[0].first is the caller's first fuse; each
  // row gets its width and the next record its first fuse; at most records - 1 rows are
  // written. Answers the number of rows written.
  int ExpandEditRows(TFuseRow* table, int records) const;
  // R expanded from fuse 0 into row count + 1 records (the stored row count), the last one
  // with width 0 holding the first fuse past the rows written.
  std::vector<TFuseRow> EditRows() const;

  // The generators (null until compiled).
  TFMapCollection* Generator(int section) const {
    return section >= 0 && section < kSectionR ? gen_[section] : nullptr;
  }
  TFMapEditCollection* RowLayout() const { return rowLayout_; }
  // The declared largest value of a section ("x"); T shares P's.
  uint16_t Declared(int section) const;

  // The stored header.
  uint16_t largestRow = 0;
  uint16_t largestColumn = 0;
  uint16_t largestBit = 0;
  uint16_t widestRow = 0;
  uint16_t rowCount = 0;
  uint32_t fuseTotal = 0;

 private:
  void FreeGenerators();
  int Refuse(const char* reason, int at);

  std::vector<uint8_t> code_;
  TFMapCollection* gen_[4] = {};
  TFMapEditCollection* rowLayout_ = nullptr;
  uint16_t declared_[kSections] = {};
  TFuseTotals totals_;
  std::string error_;
};
