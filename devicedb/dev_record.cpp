/*
 * Loads, stores and resolves device records. Read and Write of a derived record call the base
 * version first and then handle their own fields, so the stream holds the base fields in front,
 * and each pair must keep the same order and widths. Reading brings in just ids and sizes; Resolve
 * later turns the ids into objects fetched from the installer's script file, base part first, and
 * stops with 0 at the first failure. What was fetched by then stays in the record's owning
 * pointers until Release, which leaves the ids alone so that the record can be resolved again.
 */
#include "devicedb/dev_record.h"

#include <string>

#include "devicedb/record_problem.h"

namespace {

// The stream deals in unsigned words, so the cast brings back the sign: 0xFFFF becomes -1.
int16_t ReadShort(ipstream& is) {
  return static_cast<int16_t>(is.ReadWord());
}
void WriteShort(opstream& os, int16_t value) {
  os.WriteWord(static_cast<uint16_t>(value));
}

// Fetches a fuse code and has the installer compile it.
int ResolveFuseCode(zx::DeviceInstaller& installer, int16_t id, zx::OwnedStreamable& slot) {
  const std::string key = MakeScriptKey(kKeyFuse, id);
  // The slot takes ownership before the checks, so an object that does not compile is still freed
  // with the record.
  slot.reset(zx::FetchReported(installer.ScriptFile(), key));
  if (!slot) return 0;
  if (!installer.CompileFuseCode(slot.get())) {
    zx::ReportScriptProblem(key, "is not a fuse code that compiles");
    return 0;
  }
  return 1;
}

}  // namespace

// ---- TDev ----------------------------------------------------------------------------------

void* TDev::Read(ipstream& is) {
  familyId = ReadShort(is);
  pinId = ReadShort(is);
  ncMapId = ReadShort(is);
  blank = static_cast<uint8_t>(is.ReadByte());
  return this;
}

void TDev::Write(opstream& os) const {
  WriteShort(os, familyId);
  WriteShort(os, pinId);
  WriteShort(os, ncMapId);
  os.WriteByte(blank);
}

// Resetting an empty pointer does nothing, so this may run on an unresolved record or twice in a
// row.
void TDev::Release() {
  family.reset();
  pins.reset();
  ncMap.reset();
}

int TDev::Resolve(zx::DeviceInstaller& installer) {
  TResourceFile* file = installer.ScriptFile();
  const std::string pinKey = MakeScriptKey(kKeyPins, pinId);
  pins.reset(zx::FetchReportedAs<TPinCode>(file, pinKey));
  if (!pins) return 0;
  std::string why;
  // The limits check comes before the pin map is built, so a description that fails it does not
  // reach the installer.
  if (!zx::CheckPinDescForKernel(pins->desc, installer.Limits(), &why)) {
    zx::ReportScriptProblem(pinKey, why);
    return 0;
  }
  installer.BuildSocketPinMap(pins->desc);

  const std::string familyKey = MakeScriptKey(kKeyFamily, familyId);
  // The family code resolves its own parts too, and gets its key along with the installer. That
  // happens after the socket pin map is in place.
  family.reset(zx::FetchReportedAs<TFamCode>(file, familyKey));
  if (!family || !family->Resolve(installer, familyKey)) return 0;

  // Id 0 means that the device has no such map, so nothing is looked up and this is no failure.
  if (ncMapId != 0) {
    ncMap.reset(zx::FetchReportedAs<TNCPinMap>(file, MakeScriptKey(kKeyNcMap, ncMapId)));
    if (!ncMap) return 0;
  }
  return 1;
}

// ---- Memory devices ------------------------------------------------------------------------

void* TMemDev::Read(ipstream& is) {
  TDev::Read(is);
  is >> sizeWords;
  widthBits = is.ReadWord();
  is >> bufferBytes;
  return this;
}

void TMemDev::Write(opstream& os) const {
  TDev::Write(os);
  os << sizeWords;
  os.WriteWord(widthBits);
  os << bufferBytes;
}

// The items are taken as stored. Replacing 0 by the size in words is done in the constructor, so a
// record built with item 0 already writes the size out.
void* TQXMemDev::Read(ipstream& is) {
  TMemDev::Read(is);
  is >> normalItem >> configItem;
  return this;
}

void TQXMemDev::Write(opstream& os) const {
  TMemDev::Write(os);
  os << normalItem << configItem;
}

void* TAddTabMemDev::Read(ipstream& is) {
  TQXMemDev::Read(is);
  addressTable = is.ReadWord();
  return this;
}

void TAddTabMemDev::Write(opstream& os) const {
  TQXMemDev::Write(os);
  os.WriteWord(addressTable);
}

void* TXilinxMemDev::Read(ipstream& is) {
  TMemDev::Read(is);
  xilinxId = ReadShort(is);
  return this;
}

void TXilinxMemDev::Write(opstream& os) const {
  TMemDev::Write(os);
  WriteShort(os, xilinxId);
}

void TXilinxMemDev::Release() {
  TMemDev::Release();
  addressData.reset();
}

int TXilinxMemDev::Resolve(zx::DeviceInstaller& installer) {
  if (!TMemDev::Resolve(installer)) return 0;
  const std::string key = MakeScriptKey(kKeyXilinx, xilinxId);
  addressData.reset(zx::FetchReportedAs<TXilinxAddrData>(installer.ScriptFile(), key));
  if (!addressData) return 0;
  // The object can be found and still carry no units, which is refused here because the fetch does
  // not report it.
  if (!addressData->units) {
    zx::ReportScriptProblem(key, "holds no address units");
    return 0;
  }
  return 1;
}

void* TDblBufMemDev::Read(ipstream& is) {
  TMemDev::Read(is);
  is >> secondWords;
  secondWidthBits = is.ReadWord();
  return this;
}

void TDblBufMemDev::Write(opstream& os) const {
  TMemDev::Write(os);
  os << secondWords;
  os.WriteWord(secondWidthBits);
}

// ---- TLogDev -------------------------------------------------------------------------------

TLogDev::TLogDev(int16_t aFamilyId, int16_t aPinId, int16_t aNcMapId, uint8_t aBlank,
                 uint32_t aFuseCount, std::initializer_list<int16_t> aFuseIds,
                 uint32_t aEFieldCount, int16_t aEFieldId, uint32_t aUFieldCount, int16_t aUFieldId)
    : TDev(aFamilyId, aPinId, aNcMapId, aBlank),
      fuseCount(aFuseCount),
      eFieldId(aEFieldCount ? aEFieldId : 0),
      eFieldCount(aEFieldCount),
      uFieldId(aUFieldCount ? aUFieldId : 0),
      uFieldCount(aUFieldCount) {
  // The count starts at 0 and also serves as the next free index. Of 12 ids the first 10 are kept
  // and the count ends at 10.
  for (int16_t id : aFuseIds) {
    if (fuseCodeCount == kMaxFuseCodes) break;
    fuseIds[fuseCodeCount++] = id;
  }
}

void* TLogDev::Read(ipstream& is) {
  TDev::Read(is);
  // Reading into a record that was used before must not leave old ids or compiled fuse codes
  // behind.
  for (int i = 0; i < kMaxFuseCodes; ++i) {
    fuseIds[i] = 0;
    fuses[i].reset();
  }
  eFieldFuse.reset();
  uFieldFuse.reset();
  const uint16_t n = is.ReadWord();
  // After a failed read the count means nothing, so it is not used.
  if (is.Fail()) return nullptr;
  // The test is made on the unsigned value, before the cast: 0xFFFF would turn into -1 and slip
  // under the limit. It also keeps the loop below inside fuseIds.
  if (n > kMaxFuseCodes) {
    zx::NoteRecordProblem("announces " + std::to_string(n) + " fuse codes, at most " +
                          std::to_string(kMaxFuseCodes));
    return nullptr;
  }
  fuseCodeCount = static_cast<int16_t>(n);
  for (int i = 0; i < fuseCodeCount; ++i)
    fuseIds[i] = ReadShort(is);
  is >> eFieldCount;
  // The id is in the stream only when the count is not 0. Reading it regardless would swallow the
  // first two bytes of the U-field count and shift the rest.
  eFieldId = eFieldCount ? ReadShort(is) : 0;
  is >> uFieldCount;
  uFieldId = uFieldCount ? ReadShort(is) : 0;
  is >> fuseCount;
  return this;
}

void TLogDev::Write(opstream& os) const {
  TDev::Write(os);
  // The count is a public field, so it is brought into range first: -1 writes 0 and 12 writes 10.
  // The loop stays inside the array and Read accepts the result.
  const int n =
      fuseCodeCount < 0 ? 0 : (fuseCodeCount > kMaxFuseCodes ? kMaxFuseCodes : fuseCodeCount);
  os.WriteWord(static_cast<uint16_t>(n));
  for (int i = 0; i < n; ++i)
    WriteShort(os, fuseIds[i]);
  os << eFieldCount;
  // Must mirror the condition in Read, which expects no id after a count of 0.
  if (eFieldCount) WriteShort(os, eFieldId);
  os << uFieldCount;
  if (uFieldCount) WriteShort(os, uFieldId);
  os << fuseCount;
}

void TLogDev::Release() {
  TDev::Release();
  for (auto& fuse : fuses)
    fuse.reset();
  eFieldFuse.reset();
  uFieldFuse.reset();
}

int TLogDev::Resolve(zx::DeviceInstaller& installer) {
  if (!TDev::Resolve(installer)) return 0;
  // Checked again here because the count may have been set without Read, and it indexes both
  // arrays below.
  if (fuseCodeCount < 0 || fuseCodeCount > kMaxFuseCodes) {
    zx::ReportScriptProblem("device record", "announces too many fuse codes");
    return 0;
  }
  for (int i = 0; i < fuseCodeCount; ++i) {
    if (!ResolveFuseCode(installer, fuseIds[i], fuses[i])) return 0;
  }
  // A count of 0 skips the lookup, so the id does not matter then.
  if (eFieldCount && !ResolveFuseCode(installer, eFieldId, eFieldFuse)) return 0;
  if (uFieldCount && !ResolveFuseCode(installer, uFieldId, uFieldFuse)) return 0;
  return 1;
}

// ---- POF devices ---------------------------------------------------------------------------

void* TPofDev::Read(ipstream& is) {
  TDev::Read(is);
  pofId = ReadShort(is);
  return this;
}

void TPofDev::Write(opstream& os) const {
  TDev::Write(os);
  WriteShort(os, pofId);
}

void TPofDev::Release() {
  TDev::Release();
  pofTemplate.reset();
}

int TPofDev::Resolve(zx::DeviceInstaller& installer) {
  if (!TDev::Resolve(installer)) return 0;
  const std::string key = MakeScriptKey(kKeyPof, pofId);
  pofTemplate.reset(zx::FetchReported(installer.ScriptFile(), key));
  if (!pofTemplate) return 0;
  // The installer gets a plain pointer and the record keeps ownership, also when the template is
  // refused.
  if (!installer.AcceptPofTemplate(pofTemplate.get())) {
    zx::ReportScriptProblem(key, "is not a POF template");
    return 0;
  }
  return 1;
}

void* TPofFuseDev::Read(ipstream& is) {
  TPofDev::Read(is);
  fuseId = ReadShort(is);
  return this;
}

void TPofFuseDev::Write(opstream& os) const {
  TPofDev::Write(os);
  WriteShort(os, fuseId);
}

void TPofFuseDev::Release() {
  TPofDev::Release();
  fuse.reset();
}

int TPofFuseDev::Resolve(zx::DeviceInstaller& installer) {
  // The fuse code is fetched only after the pins, the family code and the POF template have
  // succeeded.
  if (!TPofDev::Resolve(installer)) return 0;
  return ResolveFuseCode(installer, fuseId, fuse);
}
