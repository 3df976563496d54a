/*
 * Turns a byte program into cursors that deliver, fuse by fuse, a type, row, column and bit, and
 * expands the program's row layout into a table. Compile has to succeed first: it parses the
 * instructions once into trees of elements, four with a cursor and one without. NextFuse then
 * moves the four cursors in step, a group element driving the cursor of its own sub-collection.
 * CheckTotals and ExpandEditRows walk the same trees without moving any cursor, so they may be
 * called between two NextFuse calls. Read and a new Compile free the old trees.
 */
#include "buffers/fuse_code.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "buffers/rec_stack.h"
#include "services/shell.h"
#include "streams/le_bytes.h"

namespace {

// Two values at this cap add up to 2^63, which still fits 64 bits, so SatAdd can add first and cut
// afterwards. Its arguments must therefore not exceed the cap.
constexpr uint64_t kSaturated = uint64_t{1} << 62;

uint64_t SatAdd(uint64_t a, uint64_t b) {
  return std::min(a + b, kSaturated);
}

uint64_t SatMul(uint64_t a, uint64_t b) {
  if (a == 0 || b == 0) return 0;
  // The division tests the product before it is formed, so a * b is evaluated only when it cannot
  // pass the cap. The zero test above also keeps 0 out of the divisor.
  return a > kSaturated / b ? kSaturated : std::min(a * b, kSaturated);
}

template <typename F>
uint64_t SumOver(const TFMapEditCollection* items, F f) {
  uint64_t total = 0;
  for (int32_t i = 0; items && i < items->count; ++i)
    total = SatAdd(total, f(*items->Item(i)));
  return total;
}

}  // namespace

// ---- TFMapItem ------------------------------------------------------------------------------

TFMapItem* TFMapItem::LinearRun(uint16_t start, int16_t direction, uint16_t step, uint16_t repeat,
                                uint16_t count) {
  auto* item = new TFMapItem(kLinearRun);
  item->start = start;
  item->direction = direction;
  item->step = step;
  item->repeat = repeat;
  item->count = count;
  return item;
}

TFMapItem* TFMapItem::RowRun(uint16_t width, uint16_t rows) {
  auto* item = new TFMapItem(kRowRun);
  item->width = width;
  item->rows = rows;
  return item;
}

TFMapItem* TFMapItem::Group(uint16_t times, TFMapEditCollection* elements) {
  auto* item = new TFMapItem(kGroup);
  item->times = times;
  item->restart = 1;
  item->elements = elements;
  return item;
}

TFMapItem::~TFMapItem() {
  delete elements;
}

// For a group this only notes that the sub-collection needs a reset; the first Next carries it
// out. A run copies its parameters into counters, so the parameters stay intact for the next
// Begin.
void TFMapItem::Begin() {
  if (kind == kGroup) {
    timesLeft_ = times;
    restartNow_ = 1;
  } else {
    value_ = start;
    stepLeft_ = step;
    repeatLeft_ = repeat;
    remaining_ = count;
  }
}

bool TFMapItem::Next(uint16_t* value) {
  if (kind == kGroup) {
    // A sub-collection without a cursor, as the groups of the row layout have, cannot be iterated:
    // the group then answers 0 and false.
    TFMapCollection* sub = elements ? elements->AsGenerator() : nullptr;
    if (!sub || timesLeft_ == 0) {
      *value = 0;
      return false;
    }
    if (restartNow_) {
      restartNow_ = 0;
      sub->Reset();
    }
    // False from the sub-collection means that its value was the last of one pass, not that there
    // is no value. With times 2 over a run giving 0, 1 the group gives 0, 1, 0, 1 and answers
    // true, true, true, false.
    if (sub->Next(value)) return true;
    if (--timesLeft_ == 0) return false;
    sub->Reset();
    return true;
  }
  if (kind != kLinearRun) {
    *value = 0;
    return false;
  }
  *value = value_;
  // The value is already handed out here, so the last one returns before any counter moves. A
  // count of 1 answers false at once.
  if (remaining_ == 0 || --remaining_ == 0) return false;
  // A step of 0 holds the value still; the test also keeps the zero counter from wrapping to
  // 65535. Start 0, direction 1, step 2, repeat 4 and count 8 give 0, 0, 1, 1, 0, 0, 1, 1.
  if (step && --stepLeft_ == 0) {
    stepLeft_ = step;
    value_ = static_cast<uint16_t>(value_ + direction);
  }
  // This comes after the step so that the return to the start wins when both counters run out
  // together. The step counter runs on: with step 2 and repeat 3 a run from 0 gives 0, 0, 1, 0, 1,
  // 1.
  if (repeat && --repeatLeft_ == 0) {
    repeatLeft_ = repeat;
    value_ = start;
  }
  return true;
}

bool TFMapItem::ExpandRows(TFuseRow** cursor, TFuseRow* last) const {
  if (kind == kRowRun) {
    for (uint32_t r = 0; r < rows; ++r) {
      // Stopping at the last record keeps row[1] inside the table. From a first fuse of 0, two
      // rows of width 10 fill records {0, 10} and {10, 10} and put 20 into the third record's
      // first.
      if (*cursor >= last) return false;
      TFuseRow* row = *cursor;
      row->width = width;
      row[1].first = row->first + width;
      ++*cursor;
    }
    return true;
  }
  // A group that writes no rows is left at once; otherwise nested repeats would be walked through
  // without moving the cursor.
  if (kind != kGroup || !elements || RowCount() == 0) return true;
  for (uint32_t t = 0; t < times; ++t) {
    for (int32_t i = 0; i < elements->count; ++i) {
      if (!elements->Item(i)->ExpandRows(cursor, last)) return false;
    }
  }
  return true;
}

namespace {

// A value summed over an element: `leaf` of a run, times x the sum over its elements for a
// group.
template <typename Leaf>
uint64_t Accumulate(const TFMapItem& item, Leaf leaf) {
  // The recursion ends at the runs. A group with times 3 over runs of 4 and 2 values totals 3 x (4
  // + 2) = 18.
  if (item.kind != TFMapItem::kGroup) return leaf(item);
  return SatMul(item.times,
                SumOver(item.elements, [&](const TFMapItem& e) { return Accumulate(e, leaf); }));
}

}  // namespace

uint64_t TFMapItem::Total() const {
  return Accumulate(
      *this, [](const TFMapItem& e) -> uint64_t { return e.kind == kLinearRun ? e.count : 0; });
}

uint64_t TFMapItem::RowFuses() const {
  return Accumulate(*this, [](const TFMapItem& e) -> uint64_t {
    return e.kind == kRowRun ? uint64_t{e.width} * e.rows : 0;
  });
}

uint64_t TFMapItem::RowCount() const {
  return Accumulate(*this,
                    [](const TFMapItem& e) -> uint64_t { return e.kind == kRowRun ? e.rows : 0; });
}

uint16_t TFMapItem::Largest() const {
  if (kind == kGroup) {
    uint16_t best = 0;
    for (int32_t i = 0; elements && i < elements->count; ++i)
      best = std::max(best, elements->Item(i)->Largest());
    return best;
  }
  if (kind != kLinearRun) return 0;
  // The run's counters, as Next moves them (the step counter is not reset by the repeat).
  uint16_t v = start;
  uint16_t best = v;
  uint16_t stepLeft = step;
  uint16_t repeatLeft = repeat;
  // The run is replayed because wrapping at 16 bits and the repeat can put the largest value
  // anywhere: going down from 0 gives 65535 next. With step 0 the value never leaves the start, so
  // the loop is skipped.
  for (uint32_t k = 1; k < count && step != 0; ++k) {
    if (--stepLeft == 0) {
      stepLeft = step;
      v = static_cast<uint16_t>(v + direction);
    }
    if (repeat && --repeatLeft == 0) {
      repeatLeft = repeat;
      v = start;
    }
    best = std::max(best, v);
  }
  return best;
}

uint16_t TFMapItem::WidestRow() const {
  if (kind == kRowRun) return width;
  uint16_t best = 0;
  for (int32_t i = 0; kind == kGroup && elements && i < elements->count; ++i)
    best = std::max(best, elements->Item(i)->WidestRow());
  return best;
}

// ---- Collections ----------------------------------------------------------------------------

TFMapEditCollection::~TFMapEditCollection() {
  // Has to happen in this destructor: once it is done, virtual calls no longer reach this class's
  // FreeItem.
  Dispose();
}

void TFMapEditCollection::FreeItem(void* item) {
  // The cast is needed so that the element's destructor runs and takes a group's nested collection
  // with it.
  delete static_cast<TFMapItem*>(item);
}

void TFMapCollection::Reset() {
  // The first element's Begin is put off until Next, so resetting an empty collection touches no
  // element.
  started_ = 1;
  current_ = 0;
  nextIndex_ = 1;
  finished_ = false;
}

bool TFMapCollection::Next(uint16_t* value) {
  if (count == 0 || finished_) {
    *value = last_;
    return false;
  }
  TFMapItem* item = Item(current_);
  if (started_) {
    started_ = 0;
    item->Begin();
  }
  const bool more = item->Next(value);
  last_ = *value;
  if (more) return true;
  // The element has given its last value, but that ends the collection only if no element follows.
  // Otherwise the next one is begun now and the answer is true: runs of 2 and 1 values answer
  // true, true, false.
  if (nextIndex_ >= count) {
    finished_ = true;
    return false;
  }
  current_ = nextIndex_++;
  Item(current_)->Begin();
  return true;
}

// ---- TFuseCode ------------------------------------------------------------------------------

TFuseCode::~TFuseCode() {
  FreeGenerators();
}

void* TFuseCode::Read(ipstream& is) {
  FreeGenerators();
  code_.clear();
  const uint16_t count = is.ReadWord();
  largestRow = is.ReadWord();
  largestColumn = is.ReadWord();
  largestBit = is.ReadWord();
  widestRow = is.ReadWord();
  rowCount = is.ReadWord();
  fuseTotal = is.ReadValue<uint32_t>();
  // The count is checked against the stream before the resize, so a false count cannot cause a
  // large allocation.
  if (is.Fail() || !is.CheckCount(count, 3)) return nullptr;
  code_.resize(size_t{count} * 3);
  is.ReadBytes(code_.data(), code_.size());
  if (is.Fail()) {
    code_.clear();
    return nullptr;
  }
  return this;
}

void TFuseCode::Write(opstream& os) const {
  os.WriteWord(InstructionCount());
  os.WriteWord(largestRow);
  os.WriteWord(largestColumn);
  os.WriteWord(largestBit);
  os.WriteWord(widestRow);
  os.WriteWord(rowCount);
  os << fuseTotal;
  os.WriteBytes(code_.data(), size_t{InstructionCount()} * 3);
}

void TFuseCode::Dispose() {
  FreeInstructions();
  FreeGenerators();
}

void TFuseCode::SetInstructions(const uint8_t* bytes, uint16_t count) {
  // Generators already built are left as they are; the new instructions take effect with the next
  // Compile.
  code_.assign(bytes, bytes + size_t{count} * 3);
}

void TFuseCode::FreeInstructions() {
  // Compiled generators go on working without the instructions, since Compile copies the operands
  // into the elements.
  code_.clear();
  code_.shrink_to_fit();
}

void TFuseCode::FreeGenerators() {
  for (TFMapCollection*& g : gen_) {
    delete g;
    g = nullptr;
  }
  delete rowLayout_;
  rowLayout_ = nullptr;
}

uint16_t TFuseCode::Declared(int section) const {
  if (section == kSectionT) section = kSectionP;
  return section >= 0 && section < kSections ? declared_[section] : 0;
}

int TFuseCode::Refuse(const char* reason, int at) {
  char text[160];
  if (at >= 0)
    std::snprintf(text, sizeof text, "instruction %d: %s", at, reason);
  else
    std::snprintf(text, sizeof text, "%s", reason);
  error_ = text;
  // With the generators gone IsCompiled answers false, so a refused code cannot be iterated in
  // part. The 0 returned is Compile's own result. A negative `at` marks a reason that concerns the
  // whole code.
  FreeGenerators();
  PrintMsg(kMsgError, "Fuse code refused, %s", text);
  return 0;
}

int TFuseCode::Compile() {
  FreeGenerators();
  error_.clear();
  std::fill(std::begin(declared_), std::end(declared_), uint16_t{0});
  gen_[kSectionT] = new TFMapCollection(5, 5);
  gen_[kSectionP] = new TFMapCollection(20, 10);
  gen_[kSectionI] = new TFMapCollection(20, 10);
  gen_[kSectionO] = new TFMapCollection(10, 5);
  rowLayout_ = new TFMapEditCollection(10, 5);

  // The run record, cleared by "#" and after each ">".
  struct Run {
    uint16_t start = 0;
    int16_t direction = 0;
    uint16_t step = 0;
    uint16_t repeat = 0;
  } run;
  // The innermost open group's collection, which receives its elements (null: no group open).
  TFMapEditCollection* group = nullptr;
  // savedCollections holds where elements go once a group is closed, which may be a section's own
  // collection. savedGroups holds only the outer open groups, so that a refusal can delete them
  // without touching the sections.
  TRecStack savedCollections(sizeof(TFMapEditCollection*), kMaxGroupDepth);
  TRecStack savedGroups(sizeof(TFMapEditCollection*), kMaxGroupDepth);
  TFMapEditCollection* current = nullptr;
  int section = -1;
  bool rMode = false;

  // Open groups belong to nobody until they are closed.
  auto refuse = [&](const char* reason, int at) {
    // An open group is not yet an element of its parent, so deleting the innermost and then the
    // saved ones frees each of them once.
    delete group;
    TFMapEditCollection* outer = nullptr;
    while (savedGroups.Pop(&outer))
      delete outer;
    return Refuse(reason, at);
  };

  const int n = InstructionCount();
  bool ended = false;
  for (int i = 0; i < n && !ended; ++i) {
    const uint8_t op = code_[size_t(i) * 3];
    const uint16_t operand = zx::le::Get16(&code_[size_t(i) * 3 + 1]);
    switch (op) {
      case '@': {
        if (i + 1 >= n) return refuse("a section switch without its section", i);
        ++i;
        static constexpr char kLetters[] = "TPIOR";
        // The position of a letter in kLetters is its Section value, so the two orders must stay
        // the same.
        for (int s = 0; s < kSections; ++s) {
          if (code_[size_t(i) * 3] != static_cast<uint8_t>(kLetters[s])) continue;
          // Elements would go past the open group into the section.
          if (group) return refuse("a section switch inside a group", i - 1);
          section = s;
          rMode = s == kSectionR;
          // gen_ has no slot for R, whose elements go to rowLayout_.
          current = rMode ? rowLayout_ : gen_[s];
        }
        break;
      }
      case 'x':
        if (section >= 0) declared_[section == kSectionT ? kSectionP : section] = operand;
        break;
      case '#':
        // Clears direction, step and repeat too, so "#" has to come before the "+", "-" and "^" of
        // its run.
        run = Run{};
        run.start = operand;
        break;
      case '+':
      case '-':
        run.direction = op == '+' ? 1 : -1;
        run.step = operand;
        break;
      case '^':
        run.repeat = operand;
        break;
      case '>':
        if (!current) return refuse("a run outside any section", i);
        if (operand == 0) return refuse("a run with a count of 0", i);
        // In R the run's start is read as a width and the count as a number of rows: "#" 16 and
        // ">" 4 make four rows of 16 fuses.
        if (rMode) {
          if (run.start == 0) return refuse("a row of width 0", i);
          current->Append(TFMapItem::RowRun(run.start, operand));
        } else {
          current->Append(
              TFMapItem::LinearRun(run.start, run.direction, run.step, run.repeat, operand));
        }
        run = Run{};
        break;
      case ':': {
        if (!current) return refuse("a group outside any section", i);
        // savedGroups is always one entry behind while a group is open, so testing this stack
        // covers both.
        if (savedCollections.Full()) return refuse("groups nested deeper than 10", i);
        if (group) savedGroups.Push(&group);
        savedCollections.Push(&current);
        current = rMode ? new TFMapEditCollection(5, 5) : new TFMapCollection(5, 5);
        group = current;
        break;
      }
      case '!': {
        if (!group) return refuse("a group closed that was not opened", i);
        if (operand == 0) return refuse("a group repeated 0 times", i);
        if (group->count == 0) return refuse("an empty group", i);
        TFMapEditCollection* outer = nullptr;
        savedCollections.Pop(&outer);
        // The element takes over the collection before `group` is set to the enclosing one. From
        // here on the outer collection owns it, also when the code is refused later.
        TFMapItem* item = TFMapItem::Group(operand, group);
        if (!savedGroups.Pop(&group)) group = nullptr;
        outer->Append(item);
        current = outer;
        break;
      }
      case 0xFF:
        ended = true;
        break;
      default:
        break;
    }
  }
  if (!ended) return refuse("the code has no end instruction", -1);
  if (group) return refuse("a group is left open", -1);
  static constexpr const char* kEmpty[] = {"section T is empty", "section P is empty",
                                           "section I is empty", "section O is empty"};
  for (int s = 0; s < kSectionR; ++s) {
    if (gen_[s]->count == 0) return refuse(kEmpty[s], -1);
  }
  if (rowLayout_->count == 0) return refuse("section R is empty", -1);
  ResetGenerators();
  return 1;
}

void TFuseCode::ResetGenerators() {
  for (TFMapCollection* g : gen_) {
    if (g) g->Reset();
  }
}

bool TFuseCode::NextFuse(uint16_t* type, uint16_t* row, uint16_t* column, uint16_t* bit,
                         bool* placed) {
  if (!IsCompiled()) {
    *type = *row = *column = *bit = 0;
    if (placed) *placed = false;
    return false;
  }
  // Has to be asked before the cursors move: Finished turns true as the last value is given, and
  // that value still has a place.
  if (placed) {
    *placed = !gen_[kSectionP]->Finished() && !gen_[kSectionI]->Finished() &&
              !gen_[kSectionO]->Finished();
  }
  const bool more = gen_[kSectionT]->Next(type);
  gen_[kSectionP]->Next(row);
  gen_[kSectionI]->Next(column);
  gen_[kSectionO]->Next(bit);
  return more;
}

bool TFuseCode::CheckTotals() {
  totals_ = TFuseTotals{};
  if (!IsCompiled()) return false;
  for (int s = 0; s < kSectionR; ++s) {
    for (int32_t k = 0; k < gen_[s]->count; ++k) {
      const TFMapItem& item = *gen_[s]->Item(k);
      totals_.values[s] = SatAdd(totals_.values[s], item.Total());
      totals_.largest[s] = std::max(totals_.largest[s], item.Largest());
    }
  }
  totals_.rowFuses = SumOver(rowLayout_, [](const TFMapItem& e) { return e.RowFuses(); });
  totals_.rows = SumOver(rowLayout_, [](const TFMapItem& e) { return e.RowCount(); });
  for (int32_t k = 0; k < rowLayout_->count; ++k)
    totals_.widestRow = std::max(totals_.widestRow, rowLayout_->Item(k)->WidestRow());
  // The header values can only rise here, and its widest row and row count are not touched; the
  // computed ones are in totals_.
  largestRow = std::max({largestRow, totals_.largest[kSectionP], Declared(kSectionP)});
  largestColumn = std::max({largestColumn, totals_.largest[kSectionI], Declared(kSectionI)});
  largestBit = std::max({largestBit, totals_.largest[kSectionO], Declared(kSectionO)});
  fuseTotal = static_cast<uint32_t>(
      std::min<uint64_t>(totals_.values[kSectionT], std::numeric_limits<uint32_t>::max()));
  const uint64_t t = totals_.values[kSectionT];
  return totals_.values[kSectionP] == t && totals_.values[kSectionI] == t &&
         totals_.values[kSectionO] == t && totals_.rowFuses == t;
}

int TFuseCode::ExpandEditRows(TFuseRow* table, int records) const {
  if (!table || records < 1) return 0;
  TFuseRow* cursor = table;
  TFuseRow* last = table + (records - 1);
  for (int32_t i = 0; rowLayout_ && i < rowLayout_->count; ++i) {
    if (!rowLayout_->Item(i)->ExpandRows(&cursor, last)) break;
  }
  // The cursor never passes the last record, so this closing record fits. With 3 records and a
  // layout of 3 rows, two are written and 2 is returned.
  cursor->width = 0;
  return static_cast<int>(cursor - table);
}

std::vector<TFuseRow> TFuseCode::EditRows() const {
  std::vector<TFuseRow> rows(size_t{rowCount} + 1, TFuseRow{0, 0});
  const int written = ExpandEditRows(rows.data(), static_cast<int>(rows.size()));
  // Drops the unused records when the layout has fewer rows than the header says, but keeps the
  // closing one.
  rows.resize(static_cast<size_t>(written) + 1);
  return rows;
}
