/*
 * Turns parsed groups into the bytes of their script files and of the device database, and puts
 * finished bytes on disk. Both builders register the record types, put each record under its key
 * into a resource file held in memory, and take the bytes out through its Finish. Names used by
 * the sources are resolved to ids on the way. An error tied to a source line does not stop the
 * loops, so one run can report several, and the builder returns false at the end. Writing to disk
 * is a separate step that takes bytes already built.
 */
#include "tools/script_writer.h"

#include <cstring>
#include <map>
#include <memory>

#include "buffers/fuse_code.h"
#include "buffers/pof_core.h"
#include "devicedb/dev_record.h"
#include "devicedb/fam_code.h"
#include "devicedb/script_records.h"
#include "devicedb/vendor_list.h"
#include "engine/kernel/kernel.h"
#include "platform/replacement_file.h"
#include "streams/memory_stream.h"
#include "streams/resource_file.h"
#include "tools/logic_sources.h"

namespace zx::tools {

void RegisterToolTypes() {
  zx::RegisterDevicedbTypes();
  RegisterKernelTypes();
}

// Each count is narrowed to int16_t, so a table size must not exceed 32767 to survive the cast.
// Without a header area in the group, optionArea keeps what the TKernelHeader constructor left
// there.
TKernelHeader MakeKernelHeader(const GroupScript& group) {
  const KernelSizes sizes = group.Sizes();
  TKernelHeader header;
  header.settingCount = static_cast<int16_t>(sizes.settings);
  header.bufVarCount = static_cast<int16_t>(sizes.buffers);
  header.pinListCount = static_cast<int16_t>(sizes.pinLists);
  header.pinVarCount = static_cast<int16_t>(sizes.pinVars);
  header.blockCount = static_cast<int16_t>(sizes.blocks);
  header.builtinCount = static_cast<int16_t>(sizes.builtins);
  if (group.headerArea) header.optionArea = *group.headerArea;
  return header;
}

namespace {

// Disposes of a collection (freeing the items it owns) when the scope ends.
class DisposeAtExit {
 public:
  // Keeps only a reference, so the guard must be declared after the collection it serves: locals
  // are destroyed in reverse order, and the guard then runs while the collection still exists.
  explicit DisposeAtExit(TObject& object) : object_(object) {}
  ~DisposeAtExit() { object_.Dispose(); }
  DisposeAtExit(const DisposeAtExit&) = delete;
  DisposeAtExit& operator=(const DisposeAtExit&) = delete;

 private:
  TObject& object_;
};

// A resource file being built in memory.
class MemoryResourceFile {
 public:
  // Members are initialised in declaration order, so stream_ must stay declared before file_,
  // which is built from that pointer.
  MemoryResourceFile() : stream_(new zx::MemoryStream()), file_(stream_) {}

  // A failure is remembered as well as returned, so Finish fails later even if the caller ignored
  // the result. A second failure overwrites the first, and Problem then names the last key that
  // failed.
  bool Put(const TStreamable& object, const std::string& key) {
    if (!file_.Put(&object, key.c_str())) {
      problem_ = "the object under \"" + key + "\" could not be written";
      return false;
    }
    return true;
  }
  TResourceFile& File() { return file_; }
  // Flushes the index and header; the file's bytes, or false.
  bool Finish(std::vector<uint8_t>& bytes) {
    // The stream is tested only after the flush, because the flush itself still writes.
    file_.Flush();
    if (stream_->Fail()) {
      if (problem_.empty()) problem_ = "the resource file could not be written";
      return false;
    }
    // The bytes are copied out even when an earlier Put failed; only the return value tells
    // whether they are complete.
    bytes = stream_->Bytes();
    return problem_.empty();
  }
  const std::string& Problem() const { return problem_; }

 private:
  zx::MemoryStream* stream_;  // owned by file_
  TResourceFile file_;
  std::string problem_;
};

// A name that is not found gives id 0 and no message here, as do the template lookup below and the
// family, pin set and routine lookups in BuildGroupScript.
int16_t FuseCodeId(const GroupScript& g, const std::string& name) {
  const FuseCodeSource* code = g.FindFuseCode(name);
  return static_cast<int16_t>(code ? code->id : 0);
}

std::unique_ptr<TDev> MakeLogicRecord(const GroupScript& g, const Device& d, int16_t familyId,
                                      int16_t pinId) {
  const auto nc = static_cast<int16_t>(d.ncId);
  const PofTemplateSource* pof = g.FindPofTemplate(d.pofTemplate);
  const auto pofId = static_cast<int16_t>(pof ? pof->id : 0);
  if (d.kind == RecordKind::kPof)
    return std::make_unique<TPofDev>(familyId, pinId, nc, d.blank, pofId);
  // This record has room for a single fuse code: the first name is used, later ones are ignored,
  // and an empty list gives 0.
  if (d.kind == RecordKind::kPofFuse) {
    return std::make_unique<TPofFuseDev>(familyId, pinId, nc, d.blank, pofId,
                                         d.fuseCodes.empty() ? 0 : FuseCodeId(g, d.fuseCodes[0]));
  }
  auto record = std::make_unique<TLogDev>(
      familyId, pinId, nc, d.blank, d.fuseCount, std::initializer_list<int16_t>{}, d.eFieldCount,
      FuseCodeId(g, d.eFieldCode), d.uFieldCount, FuseCodeId(g, d.uFieldCode));
  // The record starts with an empty list and fuseCodeCount grows with each id, so it is both the
  // next free index and the final count. Names beyond kMaxFuseCodes are dropped, which keeps the
  // write inside fuseIds.
  for (const std::string& name : d.fuseCodes) {
    if (record->fuseCodeCount == TLogDev::kMaxFuseCodes) break;
    record->fuseIds[record->fuseCodeCount++] = FuseCodeId(g, name);
  }
  return record;
}

// Chooses the record class from the device's kind. The memory kinds pass the same size, width and
// buffer arguments and then add their own; the three logic kinds are told apart in
// MakeLogicRecord.
std::unique_ptr<TDev> MakeDeviceRecord(const GroupScript& g, const Device& d, int16_t familyId,
                                       int16_t pinId) {
  const auto nc = static_cast<int16_t>(d.ncId);
  switch (d.kind) {
    case RecordKind::kDev:
      return std::make_unique<TDev>(familyId, pinId, nc, d.blank);
    case RecordKind::kMemory:
      return std::make_unique<TMemDev>(familyId, pinId, nc, d.blank, d.sizeWords, d.widthBits,
                                       d.bufferBytes);
    case RecordKind::kQxMemory:
      return std::make_unique<TQXMemDev>(familyId, pinId, nc, d.blank, d.sizeWords, d.widthBits,
                                         d.bufferBytes, d.normalItem, d.configItem);
    case RecordKind::kAddTab:
      return std::make_unique<TAddTabMemDev>(familyId, pinId, nc, d.blank, d.sizeWords, d.widthBits,
                                             d.bufferBytes, d.normalItem, d.configItem,
                                             d.addressTable);
    case RecordKind::kDoubleBuffer:
      return std::make_unique<TDblBufMemDev>(familyId, pinId, nc, d.blank, d.sizeWords, d.widthBits,
                                             d.bufferBytes, d.secondSize, d.secondWidth);
    case RecordKind::kLogic:
    case RecordKind::kPof:
    case RecordKind::kPofFuse:
      return MakeLogicRecord(g, d, familyId, pinId);
  }
  return nullptr;
}

}  // namespace

bool BuildGroupScript(const GroupScript& g, std::vector<uint8_t>& bytes, Diagnostics& diagnostics) {
  RegisterToolTypes();
  MemoryResourceFile out;
  bool ok = true;

  // With &= the Put on the right runs even when ok is already false, so every record is attempted;
  // && would skip the rest after one failure.
  ok &= out.Put(TVersion(DATA_VERSION), "Version");
  ok &= out.Put(TKernel(MakeKernelHeader(g)), "Kernel");

  const KernelSizes sizes = g.Sizes();
  std::vector<std::string> labels(static_cast<size_t>(sizes.settings));
  // A setting's value is its index in the table, so it must lie below sizes.settings. With three
  // settings and symbols for 0 and 2 only, entry 1 stays an empty label and entry 2 keeps its
  // place.
  for (const Symbol& s : g.symbols) {
    if (s.kind == SymbolKind::kSetting) labels[static_cast<size_t>(s.value)] = s.label;
  }
  // These pointers lead into the strings of labels, so labels must be complete before this loop
  // and must not change until TVarName has been built.
  std::vector<const char*> texts;
  for (const std::string& label : labels)
    texts.push_back(label.c_str());
  ok &= out.Put(TVarName(static_cast<int>(texts.size()), texts.data()), "VarName");

  TDNCol names(16, 16);
  const DisposeAtExit freeNames(names);
  for (const Symbol& s : g.symbols) {
    // Only these four kinds of symbol are stored by name; the others are left out of the script
    // file.
    if (s.kind == SymbolKind::kBuffer || s.kind == SymbolKind::kSetting ||
        s.kind == SymbolKind::kFunction || s.kind == SymbolKind::kBuiltin) {
      names.Add(s.name.c_str(), static_cast<uint16_t>(s.value));
    }
  }
  ok &= out.Put(names, "DefineName");

  for (const Routine& r : g.routines) {
    const TWaveCode wave(r.blockType, static_cast<uint16_t>(r.code.size()), r.code.data());
    ok &= out.Put(wave, MakeScriptKey(kKeyWave, r.id));
  }
  for (const Family& f : g.families) {
    std::vector<std::array<uint16_t, 2>> bindings;
    // Each binding becomes a pair of slot and routine id, in that order.
    for (const FamilyBinding& b : f.bindings) {
      const Routine* r = g.FindRoutine(b.routine);
      bindings.push_back({static_cast<uint16_t>(b.slot), r ? r->id : uint16_t{0}});
    }
    std::vector<TSettingRecord> settings;
    for (const FamilySetting& s : f.settings)
      settings.push_back(s.record);
    // The array has one element more than can be filled and starts out all null, so at least one
    // null follows the last page. Pages beyond kMaxOptionPages are not stored.
    const TOptionBlock* pages[kMaxOptionPages + 1] = {};
    for (size_t i = 0; i < f.pages.size() && i < static_cast<size_t>(kMaxOptionPages); ++i)
      pages[i] = &f.pages[i];
    const TFamCode family(bindings, settings, f.configSetId, f.area ? &*f.area : nullptr, pages);
    ok &= out.Put(family, MakeScriptKey(kKeyFamily, f.id));
  }
  for (const PinSet& p : g.pinSets)
    ok &= out.Put(TPinCode(p.desc), MakeScriptKey(kKeyPins, p.id));
  for (const FuseCodeSource& f : g.fuseCodes) {
    TFuseCode code;
    std::string problem;
    // A code that cannot be made is reported at its own source line and skipped, and the loop goes
    // on to find further bad ones. The templates below are handled the same way.
    if (!MakeFuseCode(f, code, &problem)) {
      diagnostics.Error(g.file, f.line, problem);
      ok = false;
      continue;
    }
    ok &= out.Put(code, MakeScriptKey(kKeyFuse, f.id));
  }
  for (const PofTemplateSource& p : g.pofTemplates) {
    TPOFCoreCode pof;
    std::string problem;
    if (!MakePofTemplate(p, pof, &problem)) {
      diagnostics.Error(g.file, p.line, problem);
      ok = false;
      continue;
    }
    ok &= out.Put(pof, MakeScriptKey(kKeyPof, p.id));
  }
  for (const Device& d : g.devices) {
    const Family* family = g.FindFamily(d.family);
    const PinSet* pins = g.FindPins(d.pins);
    const std::unique_ptr<TDev> record =
        MakeDeviceRecord(g, d, static_cast<int16_t>(family ? family->id : 0),
                         static_cast<int16_t>(pins ? pins->id : 0));
    ok &= out.Put(*record, MakeScriptKey(kKeyDevice, d.id));
    // The map is stored under the ncId, the number that the device record carries, and not under
    // the device's own id.
    if (d.ncMap) ok &= out.Put(TNCPinMap(d.ncMap->data()), MakeScriptKey(kKeyNcMap, d.ncId));
  }

  // Finish stands first so that it runs even when ok is false. After a bad fuse code or template
  // no Put has failed, so Problem is empty and the general message follows the specific one.
  if (!out.Finish(bytes) || !ok) {
    diagnostics.Error(
        g.file, 0, out.Problem().empty() ? "the group script could not be written" : out.Problem());
    return false;
  }
  return true;
}

bool BuildDeviceDatabase(const std::vector<const GroupScript*>& groups, std::vector<uint8_t>& bytes,
                         Diagnostics& diagnostics) {
  RegisterToolTypes();
  // Vendors by their upper-case name, as the database orders and finds them.
  struct VendorEntry {
    std::string name;
    std::string file;
    int line = 0;
    TDeviceCollection* devices = nullptr;
    std::map<std::string, std::string> seen;  // upper-case device name -> where
  };
  std::map<std::string, VendorEntry> vendors;
  bool ok = true;
  for (const GroupScript* g : groups) {
    for (const Device& d : g->devices) {
      for (const Listing& l : d.listings) {
        // The first listing of a vendor fixes its spelling. If "Abc" comes first, a later "ABC"
        // finds the same key but differs from v.name, so it is refused with the place of the
        // first.
        VendorEntry& v = vendors[Upper(l.vendor)];
        if (!v.devices) {
          v.name = l.vendor;
          v.file = g->file;
          v.line = l.line;
          v.devices = new TDeviceCollection(16, 16);
        } else if (v.name != l.vendor) {
          diagnostics.Error(g->file, l.line,
                            "vendor \"" + l.vendor + "\" is written \"" + v.name + "\" at " +
                                v.file + ":" + std::to_string(v.line) +
                                "; the database does not tell them apart");
          ok = false;
          continue;
        }
        const std::string name = l.entry.Name();
        const std::string key = Upper(name);
        const std::string where = g->file + ":" + std::to_string(l.line);
        // Names are compared in upper case and per vendor: "ab12" after "AB12" is refused under
        // one vendor, while another vendor may list the same name.
        if (v.seen.count(key)) {
          diagnostics.Error(
              g->file, l.line,
              "\"" + l.vendor + "\" already lists \"" + name + "\" (at " + v.seen[key] + ")");
          ok = false;
          continue;
        }
        v.seen[key] = where;
        // The listing's entry is copied, so the group code and device id are set on the copy and
        // the parsed source stays unchanged.
        auto* entry = new TDevice(l.entry);
        entry->groupCode = g->groupCode;
        entry->deviceId = d.id;
        v.devices->Insert(entry);
      }
    }
  }
  TVendorCollection all(static_cast<int32_t>(vendors.size()) + 1, 8);
  const DisposeAtExit freeVendors(all);
  // The device collections are plain pointers with no owner in the map. They are handed to the
  // vendors before ok is tested, so that the early return also disposes of them through
  // freeVendors.
  for (auto& [key, v] : vendors)
    all.Insert(new TVendor(v.name.c_str(), v.devices));
  if (!ok) return false;

  MemoryResourceFile out;
  const int pools = all.BuildPools(&out.File(), nullptr);
  SetDeviceDatabase(nullptr);
  const bool put = out.Put(all, "AllDevice");
  if (!pools || !put || !out.Finish(bytes)) {
    diagnostics.Error(groups.empty() ? std::string("database") : groups.front()->file, 0,
                      "the device database could not be written (a vendor's names exceed "
                      "65535 bytes?)");
    return false;
  }
  return true;
}

bool WriteFilesAtomically(const std::vector<OutputFile>& files, std::string* error) {
  // Returns false so that a caller can report and leave in one statement; a null error pointer
  // just drops the text.
  const auto fail = [&](const std::string& what, int number) {
    if (error) *error = what + ": " + std::strerror(number);
    return false;
  };
  // Every file is written out before the first is renamed; a failure removes the temporary
  // files that were not renamed.
  std::vector<std::unique_ptr<ReplacementFile>> outputs;
  for (const OutputFile& f : files) {
    auto out = std::make_unique<ReplacementFile>(f.path);
    if (!out->Opened())
      return fail("cannot create a temporary file beside " + f.path, out->ErrorNumber());
    out->Stream().write(reinterpret_cast<const char*>(f.bytes.data()),
                        static_cast<std::streamsize>(f.bytes.size()));
    if (!out->Close()) return fail("cannot write " + out->TemporaryPath(), out->ErrorNumber());
    outputs.push_back(std::move(out));
  }
  // Each pass above either appended one output or returned, so outputs[i] belongs to files[i].
  for (size_t i = 0; i < outputs.size(); ++i) {
    if (!outputs[i]->Commit()) {
      return fail("cannot rename " + outputs[i]->TemporaryPath() + " to " + files[i].path,
                  outputs[i]->ErrorNumber());
    }
  }
  return true;
}

}  // namespace zx::tools
