/*
 * Reads and writes routines and family codes, builds the keys they are fetched by, and installs a
 * resolved family into the kernel. A family comes from the stream with raw setting records and
 * bare routine ids; Resolve decodes the records, fetches each bound routine and passes the parts
 * to the installer. The family keeps owning what it hands over, so it must outlive the kernel
 * tables that point at its settings.
 */
#include "devicedb/fam_code.h"

#include <cstdio>

#include "devicedb/builtin_tables.h"
#include "devicedb/record_problem.h"
#include "streams/resource_file.h"

// The cast to 16 bits sign-extends: id 0x8001 becomes -32767 and prints as ffff8001, while 0x1a
// stays 1a. A letter and at most eight digits fit the buffer.
std::string MakeScriptKey(int letterIndex, int id) {
  if (letterIndex < 0 || letterIndex > kKeyXilinx) return {};
  char key[16];
  const auto value = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(id)));
  std::snprintf(key, sizeof key, "%c%x", kScriptKeyLetters[letterIndex], value);
  return key;
}

TStreamable* FetchScriptObject(TResourceFile* file, int letterIndex, int id) {
  const std::string key = MakeScriptKey(letterIndex, id);
  // An empty key stands for a letter index out of range, so no lookup is made with it.
  if (!file || key.empty()) return nullptr;
  return file->Get(key.c_str());
}

// ---- TWaveCode -----------------------------------------------------------------------------

TWaveCode::TWaveCode(int32_t aBlockType, uint16_t length, const uint8_t* aCode)
    : blockType(aBlockType), code(aCode, aCode + length) {}

void* TWaveCode::Read(ipstream& is) {
  is >> blockType;
  const uint16_t length = is.ReadWord();
  // The count is checked before the vector is sized, so a length the stream refuses allocates
  // nothing.
  if (!is.CheckCount(length, 1)) return nullptr;
  code.resize(length);
  is.ReadBytes(code.data(), length);
  return this;
}

void TWaveCode::Write(opstream& os) const {
  os << blockType;
  // The length is written as 16 bits but the whole vector follows it, so code must stay within
  // 65535 bytes for the two to agree.
  os.WriteWord(Length());
  os.WriteBytes(code.data(), code.size());
}

// ---- TFamCode ------------------------------------------------------------------------------

TFamCode::TFamCode(const std::vector<std::array<uint16_t, 2>>& aBindings,
                   const std::vector<TSettingRecord>& aSettings, uint16_t aConfigSetId,
                   const TOptionArea* area, const TOptionBlock* const* aPages)
    : configSetId(aConfigSetId) {
  for (const auto& b : aBindings)
    bindings.push_back(TFamBinding{b[0], b[1], nullptr});
  // Each setting only holds its stored record at this point; its fields stay at their defaults
  // until Load decodes them.
  for (const auto& s : aSettings)
    settings.push_back(std::make_unique<TFamSetting>(s));
  if (area) optionArea = std::make_unique<TOptionArea>(*area);
  for (int i = 0; aPages && i < kMaxOptionPages && aPages[i]; ++i)
    pages[static_cast<size_t>(i)] = std::make_unique<TOptionBlock>(*aPages[i]);
}

// Pages fill the array from index 0 without gaps, so the first empty entry ends the count.
int TFamCode::PageCount() const {
  int n = 0;
  while (n < kMaxOptionPages && pages[static_cast<size_t>(n)])
    ++n;
  return n;
}

// Expects a newly built object, because settings are appended to the list and absent parts are
// left untouched.
void* TFamCode::Read(ipstream& is) {
  const uint16_t b = is.ReadWord();
  const uint16_t s = is.ReadWord();
  configSetId = is.ReadWord();
  if (!is.CheckCount(b, 4)) return nullptr;
  bindings.resize(b);
  for (TFamBinding& binding : bindings) {
    binding.blockSlot = is.ReadWord();
    binding.waveId = is.ReadWord();
  }
  if (!is.CheckCount(s, kSettingRecordBytes)) return nullptr;
  settings.reserve(s);
  for (int i = 0; i < s; ++i) {
    TSettingRecord record{};
    is.ReadBytes(record.data(), record.size());
    settings.push_back(std::make_unique<TFamSetting>(record));
  }
  if (is.ReadWord() != 0) {
    optionArea = std::make_unique<TOptionArea>();
    zx::ReadOptionArea(is, *optionArea);
  }
  // A zero flag ends the pages, but a full set of 20 has no terminator, so the loop must not look
  // for one after the last page.
  for (int i = 0; i < kMaxOptionPages && !is.Fail(); ++i) {
    if (is.ReadWord() == 0) break;
    auto page = std::make_unique<TOptionBlock>();
    zx::ReadOptionBlock(is, *page);
    pages[static_cast<size_t>(i)] = std::move(page);
  }
  return is.Fail() ? nullptr : this;
}

void TFamCode::Write(opstream& os) const {
  os.WriteWord(static_cast<uint16_t>(bindings.size()));
  os.WriteWord(static_cast<uint16_t>(settings.size()));
  os.WriteWord(configSetId);
  for (const TFamBinding& binding : bindings) {
    os.WriteWord(binding.blockSlot);
    os.WriteWord(binding.waveId);
  }
  for (const auto& setting : settings) {
    // An unresolved setting gives back its stored bytes here, a resolved one is rebuilt from its
    // fields.
    const TSettingRecord record = setting->Encode();
    os.WriteBytes(record.data(), record.size());
  }
  os.WriteWord(optionArea ? 1 : 0);
  if (optionArea) zx::WriteOptionArea(os, *optionArea);
  const int n = PageCount();
  for (int i = 0; i < n; ++i) {
    os.WriteWord(1);
    zx::WriteOptionBlock(os, *pages[static_cast<size_t>(i)]);
  }
  if (n < kMaxOptionPages) os.WriteWord(0);
}

namespace {

// Answers 0 so that a caller can report and fail in one return statement; text beyond 199
// characters is cut.
template <class... Args>
int Problem(const std::string& key, const char* format, Args... args) {
  char text[200];
  std::snprintf(text, sizeof text, format, args...);
  zx::ReportScriptProblem(key, text);
  return 0;
}

}  // namespace

// Runs in two passes: a bad setting or block number is found before the kernel is touched. A
// routine that fails in the second pass leaves the settings and earlier routines installed.
int TFamCode::Resolve(zx::DeviceInstaller& installer, const std::string& key) {
  const TKernelLimits limits = installer.Limits();
  // Everything the family names by index is checked before anything is installed.
  for (const auto& setting : settings) {
    std::string why;
    // Load comes before the slot test because the slot is unknown until the record is decoded.
    if (!setting->Load(&why)) return Problem(key, "%s", why.c_str());
    if (setting->slot < 0 || setting->slot >= limits.settingCount)
      return Problem(key, "setting slot %d is beyond the kernel's %d settings", setting->slot,
                     limits.settingCount);
  }
  for (const TFamBinding& binding : bindings) {
    // The block slot is unsigned, so only its upper bound needs a test.
    if (binding.blockSlot >= limits.blockCount)
      return Problem(key, "routine W%x is bound to block %u, beyond the kernel's %d blocks",
                     binding.waveId, binding.blockSlot, limits.blockCount);
  }

  for (const auto& setting : settings)
    installer.InstallSetting(setting->slot, setting.get());

  TResourceFile* file = installer.ScriptFile();
  for (TFamBinding& binding : bindings) {
    const std::string waveKey = MakeScriptKey(kKeyWave, binding.waveId);
    // The binding takes ownership of the routine, which keeps the code bytes alive after the
    // compile call.
    binding.wave.reset(zx::FetchReportedAs<TWaveCode>(file, waveKey));
    if (!binding.wave) return 0;
    if (!installer.CompileWaveCode(binding.blockSlot, binding.wave->code.data(),
                                   binding.wave->Length(), binding.wave->blockType))
      return Problem(waveKey, "cannot be installed into block %u", binding.blockSlot);
  }

  if (optionArea) installer.SetOptionArea(*optionArea);
  if (pages[0]) {
    // Entries after the last page stay null, which is where the installer stops copying.
    const TOptionBlock* list[kMaxOptionPages] = {};
    for (int i = 0; i < kMaxOptionPages; ++i)
      list[i] = pages[static_cast<size_t>(i)].get();
    installer.LoadOptionPages(list);
  }
  if (configSetId != 0)
    installer.SelectConfigSet(configSetId, configSetId < CONFIG_SET_EX_BASE ? 1 : 0);
  return 1;
}
