/*
 * Reads and writes the small script records field by field, checking each count against the stream
 * before memory is sized from it. A record that breaks a limit goes through Refuse, which notes
 * the reason for FetchReported and fails the stream; a stream that merely runs out gives null
 * without a reason. Pin codes are checked as a whole before their socket masks are computed, since
 * the masks are derived and not stored.
 */
#include "devicedb/script_records.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "devicedb/record_problem.h"

namespace {

// Notes the formatted reason, cut to 159 characters, and marks the stream failed. It returns a
// null void* so that a Read can refuse and return in one statement.
template <class... Args>
void* Refuse(ipstream& is, const char* format, Args... args) {
  char text[160];
  std::snprintf(text, sizeof text, format, args...);
  zx::NoteRecordProblem(text);
  is.SetFailed();
  return nullptr;
}

// Reads a counted name of at most `max` characters into buf (max + 1 bytes). Answers false
// and refuses the record for a longer one; *isNull is set for the null name (0xFF).
bool ReadName(ipstream& is, char* buf, int max, bool* isNull) {
  *isNull = false;
  // ReadStringTo answers false both for the null name and for a failure; the stream's fail state
  // tells the two apart.
  if (is.ReadStringTo(buf, static_cast<size_t>(max) + 1)) return true;
  if (is.Fail()) return false;
  *isNull = true;
  return true;
}

// Sets the bit of one socket position. A position outside 0 to 47 changes nothing, because
// PositionMask gives two zero words for it.
void Add(RowWords& mask, int position) {
  const RowWords bit = zx::PositionMask(position);
  mask[0] |= bit[0];
  mask[1] |= bit[1];
}

// Only the last group of the list index counts, and without one the mask is empty. Pins are moved
// to socket positions first: in a 28-pin device the offset is 10, so pin 0 sets position 10.
RowWords GroupMask(const TPinDesc& desc, uint16_t listIndex) {
  RowWords mask{};
  if (const TPinGroup* g = desc.LastGroup(listIndex)) {
    for (uint8_t pin : g->pins)
      Add(mask, desc.Position(pin));
  }
  return mask;
}

}  // namespace

// ---- TVersion ------------------------------------------------------------------------------

void* TVersion::Read(ipstream& is) {
  version = is.ReadWord();
  return this;
}

void TVersion::Write(opstream& os) const {
  os.WriteWord(version);
}

// ---- TVarName ------------------------------------------------------------------------------

TVarName::TVarName(int count, const char* const* texts) {
  for (int i = 0; i < count; ++i)
    names.push_back(NewStr(texts ? texts[i] : nullptr));
}

TVarName::~TVarName() {
  for (char* n : names)
    delete[] n;
}

void* TVarName::Read(ipstream& is) {
  const uint16_t n = is.ReadWord();
  // Even an empty name takes one byte, so a count larger than the bytes left is refused before
  // anything is reserved for it.
  if (!is.CheckCount(n, 1)) return Refuse(is, "%u variable names do not fit the record", n);
  names.reserve(n);
  for (int i = 0; i < n; ++i) {
    char buf[kMaxName + 1];
    bool isNull = false;
    if (!ReadName(is, buf, kMaxName, &isNull))
      return is.Eof() ? nullptr
                      : Refuse(is, "variable name %d is longer than %d characters", i, kMaxName);
    names.push_back(isNull ? nullptr : NewStr(buf));
  }
  return this;
}

void TVarName::Write(opstream& os) const {
  os.WriteWord(static_cast<uint16_t>(names.size()));
  for (const char* n : names)
    os.WriteString(n);
}

const char* TVarName::Name(int slot) const {
  if (slot < 0 || slot >= Count()) return nullptr;
  return names[static_cast<size_t>(slot)];
}

// ---- TDN and TDNCol ------------------------------------------------------------------------

TDN::TDN(const char* aName, uint16_t aValue) : value(aValue), text(NewStr(aName)) {}

TDN::~TDN() {
  delete[] text;
}

void* TDN::Read(ipstream& is) {
  char buf[kMaxName + 1];
  bool isNull = false;
  if (!ReadName(is, buf, kMaxName, &isNull))
    return is.Eof() ? nullptr : Refuse(is, "defined name longer than %d characters", kMaxName);
  text = isNull ? nullptr : NewStr(buf);
  value = is.ReadWord();
  return this;
}

void TDN::Write(opstream& os) const {
  os.WriteString(text);
  os.WriteWord(value);
}

const void* TDNCol::KeyOf(void* item) {
  return static_cast<TDN*>(item)->text;
}

void TDNCol::FreeItem(void* item) {
  delete static_cast<TDN*>(item);
}

// TDN has two base classes, so the void* must be made from a TDN*; KeyOf, FreeItem and WriteItem
// cast it straight back to that type.
void* TDNCol::ReadItem(ipstream& is) {
  return static_cast<void*>(zx::ReadOwnedItem<TDN>(is));
}

void TDNCol::WriteItem(opstream& os, void* item) const {
  os.WritePointer(static_cast<const TDN*>(item));
}

bool TDNCol::Add(const char* text, uint16_t value) {
  int32_t index = 0;
  // When the name is absent, Search leaves in index the place where it belongs, which keeps the
  // collection sorted after the insert.
  if (Search(text, index)) return false;
  InsertAt(index, new TDN(text, value));
  return true;
}

bool TDNCol::Lookup(const char* text, uint16_t* value) {
  int32_t index = 0;
  if (!Search(text, index)) return false;
  if (value) *value = Item(index)->value;
  return true;
}

// ---- TPinCode ------------------------------------------------------------------------------

TPinCode::TPinCode(const TPinDesc& description) : desc(description) {
  ComputeMasks();
}

void* TPinCode::Read(ipstream& is) {
  desc.pinCount = static_cast<uint8_t>(is.ReadByte());
  const int groups = is.ReadByte();
  const int assigns = is.ReadByte();
  desc.adapter = static_cast<uint8_t>(is.ReadByte());
  if (is.Fail()) return nullptr;
  // The count is a signed byte in the file but is read as 0 to 255, so a stored 0xFE is reported
  // as -2.
  if (groups > kMaxPinRecords) return Refuse(is, "group count %d is negative", groups - 256);
  if (assigns > kMaxPinRecords) return Refuse(is, "assignment count %d is negative", assigns - 256);
  // A group takes at least 4 bytes, its list index and its pin count, even when it has no pins.
  if (!is.CheckCount(groups, 4)) return nullptr;
  desc.groups.resize(static_cast<size_t>(groups));
  for (TPinGroup& g : desc.groups) {
    g.listIndex = is.ReadWord();
    const uint16_t n = is.ReadWord();
    if (is.Fail()) return nullptr;
    if (n > kPinListCodes)
      return Refuse(is, "pin group of list %u has %u pins, more than %d", g.listIndex, n,
                    kPinListCodes);
    if (!is.CheckCount(n, 1)) return nullptr;
    g.pins.resize(n);
    is.ReadBytes(g.pins.data(), n);
  }
  if (!is.CheckCount(assigns, 4)) return nullptr;
  desc.assigns.resize(static_cast<size_t>(assigns));
  for (TPinAssign& a : desc.assigns) {
    a.pinVar = is.ReadWord();
    a.pin = static_cast<uint8_t>(is.ReadByte());
    a.spare = static_cast<uint8_t>(is.ReadByte());
  }
  if (is.Fail()) return nullptr;
  std::string problem;
  // The check comes before ComputeMasks, which relies on a pin count of 1 to 48 and on pin numbers
  // below it.
  if (!zx::CheckPinDesc(desc, &problem)) return Refuse(is, "%s", problem.c_str());
  ComputeMasks();
  return this;
}

// The casts to a byte and a word keep their values for a description within CheckPinDesc's limits
// of 127 groups, 127 assignments and 47 pins a group.
void TPinCode::Write(opstream& os) const {
  os.WriteByte(desc.pinCount);
  os.WriteByte(static_cast<uint8_t>(desc.groups.size()));
  os.WriteByte(static_cast<uint8_t>(desc.assigns.size()));
  os.WriteByte(desc.adapter);
  for (const TPinGroup& g : desc.groups) {
    os.WriteWord(g.listIndex);
    os.WriteWord(static_cast<uint16_t>(g.pins.size()));
    os.WriteBytes(g.pins.data(), g.pins.size());
  }
  for (const TPinAssign& a : desc.assigns) {
    os.WriteWord(a.pinVar);
    os.WriteByte(a.pin);
    os.WriteByte(a.spare);
  }
}

// Derives the four masks from desc, so it must run again after desc changes. With 40 pins the
// device covers positions 4 to 43, and 0 to 3 and 44 to 47 are free.
void TPinCode::ComputeMasks() {
  freeMask = {};
  deviceMask = {};
  const int first = desc.Offset();
  const int end = first + desc.pinCount;
  for (int s = 0; s < kSocketPositions; ++s)
    Add(s >= first && s < end ? deviceMask : freeMask, s);
  // Pins of list 3 leave the device mask but are not added to the free mask, so their positions
  // are in neither.
  const RowWords excluded = GroupMask(desc, 3);
  deviceMask[0] &= ~excluded[0];
  deviceMask[1] &= ~excluded[1];
  list1Mask = GroupMask(desc, 1);
  list2Mask = GroupMask(desc, 2);
}

// ---- TNCPinMap -----------------------------------------------------------------------------

TNCPinMap::TNCPinMap(const uint8_t* block) {
  std::memcpy(map.data(), block, kBytes);
}

void* TNCPinMap::Read(ipstream& is) {
  is.ReadBytes(map.data(), kBytes);
  return this;
}

void TNCPinMap::Write(opstream& os) const {
  os.WriteBytes(map.data(), kBytes);
}

// ---- Xilinx address tables -----------------------------------------------------------------

void* TXAddrUnit::Read(ipstream& is) {
  tag = is.ReadWord();
  is >> mask;
  const uint16_t n = is.ReadWord();
  // Each address takes two bytes; a count that does not fit gives null before the vector is
  // resized.
  if (!is.CheckCount(n, 2)) return nullptr;
  addresses.resize(n);
  for (uint16_t& a : addresses)
    a = is.ReadWord();
  return this;
}

void TXAddrUnit::Write(opstream& os) const {
  os.WriteWord(tag);
  os << mask;
  os.WriteWord(static_cast<uint16_t>(addresses.size()));
  for (uint16_t a : addresses)
    os.WriteWord(a);
}

void TXAddrCollection::FreeItem(void* item) {
  delete static_cast<TXAddrUnit*>(item);
}

void* TXAddrCollection::ReadItem(ipstream& is) {
  return static_cast<void*>(zx::ReadOwnedItem<TXAddrUnit>(is));
}

void TXAddrCollection::WriteItem(opstream& os, void* item) const {
  os.WritePointer(static_cast<const TXAddrUnit*>(item));
}

TXilinxAddrData::~TXilinxAddrData() {
  zx::DestroyStreamable(units);
  zx::DestroyStreamable(unit);
}

void* TXilinxAddrData::Read(ipstream& is) {
  // The stream order is fixed: the collection, the single unit, then the total. A null pointer is
  // not refused here, unlike a null entry inside the collection.
  units = is.ReadOwned<TXAddrCollection>();
  unit = is.ReadOwned<TXAddrUnit>();
  total = is.ReadWord();
  return this;
}

void TXilinxAddrData::Write(opstream& os) const {
  os.WritePointer(units);
  os.WritePointer(unit);
  os.WriteWord(total);
}
