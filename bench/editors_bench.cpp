// The buffer editor over a 64 MiB buffer: repainting one screen (the address, hex, text and
// current-address panes) after moving the window to a position, and searching the whole buffer
// forward and backward. Runs on Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

#include "buffers/buffer.h"
#include "ui/mem_edit_dialog.h"

namespace {

constexpr int kSize = 64 << 20;

// A 64 MiB buffer of random bytes in 16 KB pages, as the main buffer is kept.
TBuffer& Buffer() {
  static TBuffer* buffer = [] {
    auto* b = new TBuffer(kSize, 16);
    std::mt19937 random(1);
    std::vector<uint8_t> page(16384);
    for (int a = 0; a < kSize; a += static_cast<int>(page.size())) {
      for (auto& byte : page)
        byte = static_cast<uint8_t>(random());
      b->Write(page.data(), a, static_cast<int>(page.size()));
    }
    return b;
  }();
  return *buffer;
}

struct Editor {
  Editor() : range{0, kSize - 1, 0} {
    dialog = std::make_unique<zx::ui::CMemEditDialog>(&start, &Buffer(), 1, 1, &range, kSize,
                                                      nullptr, nullptr);
    dialog->show();
  }
  // One screen: the four panes drawn.
  void Repaint(QImage& image) {
    for (QWidget* pane :
         {static_cast<QWidget*>(dialog->AddressPane()), static_cast<QWidget*>(dialog->HexPane()),
          static_cast<QWidget*>(dialog->TextPane()), static_cast<QWidget*>(dialog->CurAddrPane())})
      pane->render(&image);
  }
  int start = 0;
  TChecksumRange range;
  std::unique_ptr<zx::ui::CMemEditDialog> dialog;
};

// Arg: the window position in 1/1000 of the buffer; -1 a random position each time.
void BM_RepaintScreen(benchmark::State& state) {
  Editor editor;
  QImage image(editor.dialog->HexPane()->size(), QImage::Format_RGB32);
  std::mt19937 random(7);
  const int64_t where = state.range(0);
  for (auto _ : state) {
    const int64_t position =
        where < 0 ? static_cast<int64_t>(random() % (kSize - 256)) : (kSize - 256) * where / 1000;
    editor.dialog->Data().MoveTo(position);
    editor.Repaint(image);
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(BM_RepaintScreen)->Arg(0)->Arg(500)->Arg(1000)->Arg(-1)->Unit(benchmark::kMillisecond);

// A pattern that is not there: the whole buffer is searched (forward from 0, backward from the
// end).
void BM_SearchWholeBuffer(benchmark::State& state) {
  Editor editor;
  zx::app::CMemEditData& data = editor.dialog->Data();
  const bool forward = state.range(0) != 0;
  const uint8_t pattern[] = {0x5A, 0xA5, 0x5A, 0xA5, 0x5A, 0xA5, 0x5A, 0xA5, 0x5A, 0xA5};
  std::memcpy(data.search.pattern, pattern, sizeof pattern);
  data.search.patternLength = static_cast<int>(sizeof pattern);
  data.search.direction = forward ? 1 : 0;
  for (auto _ : state) {
    data.MoveTo(forward ? 0 : kSize - 256);
    data.Key(zx::app::CMemEditData::Pane::kHex,
             forward ? zx::app::EditKey::kHome : zx::app::EditKey::kEnd, 1, false);
    benchmark::DoNotOptimize(data.Next());
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kSize});
}
BENCHMARK(BM_SearchWholeBuffer)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The checksum caption of the whole buffer after a typed byte (the buffer's sum is kept; only
// the window's bytes are summed again).
void BM_ChecksumAfterTyping(benchmark::State& state) {
  Editor editor;
  zx::app::CMemEditData& data = editor.dialog->Data();
  for (auto _ : state) {
    data.Char(zx::app::CMemEditData::Pane::kHex, '5');
    benchmark::DoNotOptimize(data.RangeSum(0, kSize - 1));
  }
}
BENCHMARK(BM_ChecksumAfterTyping)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
