// A recording installer and stand-ins for the fuse code and POF template classes of the
// buffers library, for the device-database tests, fuzzer and benchmark.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "devicedb/device_installer.h"
#include "streams/object_stream.h"

namespace zx::test {

// A fuse code and a POF template as the script file stores them (their real classes live
// above this library): a tag word under the real class name.
template <const char* Name>
class TFakeTagged : public TStreamable, public TObject {
 public:
  static constexpr const char* name = Name;
  static TStreamable* Build() { return new TFakeTagged; }
  TFakeTagged() = default;
  explicit TFakeTagged(uint16_t aTag) : tag(aTag) {}
  const char* StreamName() const override { return name; }
  void* Read(ipstream& is) override {
    tag = is.ReadWord();
    return this;
  }
  void Write(opstream& os) const override { os.WriteWord(tag); }
  uint16_t tag = 0;
};
inline constexpr char kFuseCodeName[] = "TFuseCode";
inline constexpr char kPofCodeName[] = "TPOFCoreCode";
using TFakeFuseCode = TFakeTagged<kFuseCodeName>;
using TFakePofCode = TFakeTagged<kPofCodeName>;

// Records every call in order as one line, and what it was given.
class RecordingInstaller : public DeviceInstaller {
 public:
  TResourceFile* file = nullptr;
  TKernelLimits limits{16, 8, 8, 8, 16};
  int compileResult = 1;

  std::vector<std::string> calls;
  std::vector<TPinDesc> pinMaps;
  std::vector<TFamSetting*> settings;  // by the order installed
  std::vector<std::vector<uint8_t>> routines;
  TOptionArea optionArea;
  std::vector<TOptionBlock> pages;
  std::vector<TStreamable*> fuseCodes;

  TResourceFile* ScriptFile() override { return file; }
  TKernelLimits Limits() const override { return limits; }
  void BuildSocketPinMap(const TPinDesc& pins) override {
    calls.push_back("pins " + std::to_string(pins.pinCount));
    pinMaps.push_back(pins);
  }
  void InstallSetting(int slot, TFamSetting* setting) override {
    calls.push_back("setting " + std::to_string(slot) + " = " + std::to_string(setting->effective));
    settings.push_back(setting);
  }
  int CompileWaveCode(int slot, const uint8_t* code, uint16_t length, int32_t blockType) override {
    calls.push_back("block " + std::to_string(slot) + " type " + std::to_string(blockType) +
                    " length " + std::to_string(length));
    routines.emplace_back(code, code + length);
    return compileResult;
  }
  void SetOptionArea(const TOptionArea& area) override {
    calls.push_back("option area");
    optionArea = area;
  }
  void LoadOptionPages(const TOptionBlock* const (&list)[kMaxOptionPages]) override {
    int n = 0;
    for (; n < kMaxOptionPages && list[n]; ++n)
      pages.push_back(*list[n]);
    calls.push_back("pages " + std::to_string(n));
  }
  void SelectConfigSet(uint16_t id, int fromListA) override {
    calls.push_back("config " + std::to_string(id) + (fromListA ? " A" : " B"));
  }
  int CompileFuseCode(TStreamable* fuseCode) override {
    auto* fuse = dynamic_cast<TFakeFuseCode*>(fuseCode);
    calls.push_back(fuse ? "fuse " + std::to_string(fuse->tag) : std::string("fuse ?"));
    fuseCodes.push_back(fuseCode);
    return fuse ? 1 : 0;
  }
  int AcceptPofTemplate(TStreamable* pofTemplate) override {
    auto* pof = dynamic_cast<TFakePofCode*>(pofTemplate);
    calls.push_back(pof ? "pof " + std::to_string(pof->tag) : std::string("pof ?"));
    return pof ? 1 : 0;
  }
};

}  // namespace zx::test
