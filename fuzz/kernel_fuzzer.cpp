// Runs arbitrary word code in the kernel against a recording transport: whatever a script
// holds, the interpreter must stay inside its tables, end within its time limits and leave its
// bookkeeping sound.
//
// Input: 8 bytes of set-up (table counts, transport answers, the failing transfer, the FOR-EACH
// position), then the settings (6 bytes each), the pin lists (count byte and codes), and the
// rest as little-endian words: block 0 is word code holding the first half, block 1 the same
// words stored as a data table, block 2 a pin-driver-sized table, block 3 a routine.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "buffers/buffer.h"
#include "engine/kernel/kernel.h"
#include "engine/kernel/kernel_opcodes.h"
#include "engine/link/engine_state.h"
#include "engine/link/prog_command.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/kernel_fuzz_env.h"

namespace {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  size_t Left() const { return size_ - std::min(at_, size_); }
  const uint8_t* Rest() const { return data_ + std::min(at_, size_); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

class FuzzFuseMap : public zx::KernelFuseMap {
 public:
  int BitmapBytes() const override { return 3; }
  void ReadRecord(uint16_t row, uint16_t column, uint8_t* record) override {
    std::fill_n(record, 8, static_cast<uint8_t>(row ^ column));
  }
  void WriteRecord(uint16_t, uint16_t, const uint8_t* record) override { last = record[7]; }
  void SelectMap(int) override {}
  void LinearToMap() override {}
  uint8_t last = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zx::fuzz::KernelFuzzEnv env;
  zx::test::RecordingDriver& drv = env.drv;

  Input in(data, size);
  TKernelHeader header;
  header.bufVarCount = static_cast<int16_t>(in.Byte() % 12);
  header.pinListCount = static_cast<int16_t>(in.Byte() % 6);
  header.settingCount = static_cast<int16_t>(in.Byte() % 8);
  header.pinVarCount = 2;
  header.blockCount = 6;
  const uint8_t answers = in.Byte();
  drv.failAtCall = in.Byte();
  const uint8_t reply = in.Byte();
  const int16_t position = static_cast<int16_t>(in.Byte() % 50);
  const uint8_t extras = in.Byte();
  env.ScriptTransport(answers, reply);
  const auto kernel = ReadKernelHeader(header);
  ZX_FUZZ_CHECK(kernel != nullptr);

  std::deque<TFamSetting> settings;
  for (int i = 0; i < header.settingCount; ++i) {
    if (in.Byte() & 0x80) continue;  // leave the slot empty
    TFamSetting& s = settings.emplace_back();
    s.kind = in.Byte() % 4;
    s.channel = static_cast<int16_t>(in.Byte() % 6);
    s.unit = in.Byte() % 4;
    const uint8_t low = in.Byte();
    s.value = static_cast<int16_t>(low | in.Byte() << 8);
    s.Compute();
    gKernelState.settings[i] = &s;
  }
  for (int i = 0; i < header.pinListCount; ++i) {
    TPinList* list = TKernel::PinList(i);
    list->bytes[0] = in.Byte();
    for (int j = 1; j < TPinList::kBytes && j <= list->bytes[0]; ++j)
      list->bytes[j] = in.Byte();
  }

  std::vector<uint16_t> words(in.Left() / 2);
  for (size_t i = 0; i < words.size(); ++i)
    words[i] = static_cast<uint16_t>(in.Rest()[2 * i] | in.Rest()[2 * i + 1] << 8);
  const size_t half = std::min<size_t>(words.size(), 4000);
  TKernel::InstallWordCode(0, words.data(), static_cast<uint16_t>(half));
  const auto* raw = reinterpret_cast<const uint8_t*>(words.data());
  TKernel::InstallStoredBlock(1, 9, raw, static_cast<uint16_t>(std::min<size_t>(half * 2, 8000)));
  std::vector<uint8_t> image(zx::kPinDriverImageSize, extras);
  TKernel::InstallStoredBlock(2, 7, image.data(), static_cast<uint16_t>(image.size()));
  const uint8_t routine[6] = {0x00, 0xB0, 2, 0, 0xC3, 0x22};
  TKernel::InstallStoredBlock(3, kBlockRoutine, routine, sizeof routine);
  if (extras & 1) {
    TKernel::InstallWordCode(4, words.data(), static_cast<uint16_t>(std::min<size_t>(half, 16)));
  }

  TBuffer buffer(64, 1);
  FuzzFuseMap fuses;
  if (extras & 2) {
    gKernelState.dataBuffer = &buffer;
    gKernelState.defaultWidth = static_cast<int16_t>(extras >> 4);
  }
  if (extras & 4) gKernelState.fuseMap = &fuses;
  if (extras & 8) gKernelState.configMap = std::make_unique<TConfigMap>();
  if (extras & 16) gOptionPages[1] = new TOptionBlock;
  gForEachState.index = position;

  TKernel::CallFunction(0, 10);
  // A second call runs with whatever the first left behind.
  TKernel::CallFunction(static_cast<int16_t>(extras % 6), 1);
  TKernel::EndSequence();
  TKernel::UploadAllRoutines();

  // The kernel state is whole again after the calls: a fresh top-level call still runs.
  const uint16_t tail[] = {KOP_INC, 0};
  if (header.bufVarCount > 0) {
    TKernel::InstallWordCode(5, tail, 2);
    const uint32_t before = TKernel::BufVar(0)->Value();
    ZX_FUZZ_CHECK(TKernel::CallFunction(5, 1) == 1);
    ZX_FUZZ_CHECK(TKernel::BufVar(0)->Value() == before + 1);
  }
  gKernelState.dataBuffer = nullptr;
  gKernelState.fuseMap = nullptr;
  return 0;
}
