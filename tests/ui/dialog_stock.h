// The editors and the device choices as the dialog tables open them, with the state they edit:
// a 256-byte buffer with its checksum range, a fuse map of 8 rows of 8 fuses, a vector table of
// one vector, and the sample database's device lists.
#pragma once

#include <QDialog>

#include <memory>
#include <string>

#include "app/device_selector.h"
#include "buffers/buffer.h"
#include "buffers/vector_table.h"
#include "devicedb/option_layout.h"

namespace zx::test {

// An option page's layout: three flags ("Blank Check", "Program", "Verify"), the radio group
// "Mode" ("Fast", "Slow") and the numbers "Start" (hexadecimal, 0 to FFFF) and "Loops" (decimal,
// 1 to 99).
extern const TOptionLayout kOptionPageLayout;

class DialogStock {
 public:
  // `selDevFile`: the search state the change-device dialog reads (a private data folder's).
  explicit DialogStock(std::string selDevFile);
  ~DialogStock();
  DialogStock(const DialogStock&) = delete;
  DialogStock& operator=(const DialogStock&) = delete;

  // "Buffer Edit" over the buffer and its range, in radix 16.
  std::unique_ptr<QDialog> BufferEditor();
  // "Fuse Edit" over the fuse map; `blankFlag` seeds its fill pattern.
  std::unique_ptr<QDialog> FuseEditor(int blankFlag);
  // "Function Test Vectors Edit" over the vector table.
  std::unique_ptr<QDialog> VectorEditor();
  // "Change Device" on the search state, or "Auto Select EPROM" for the codes 20h and 8Dh. One
  // device list is open at a time: each opens its own, and the one before is released.
  std::unique_ptr<QDialog> DeviceChoice(bool autoSelect);

  std::unique_ptr<TBuffer> buffer = std::make_unique<TBuffer>(0x100, 16);
  TChecksumRange range{0x10, 0xFF, 2};
  int windowStart = 0;
  TBuffer fuses{0, 64};
  int fusePosition = 0;
  TBuffer vectorData{0, 16};
  TVectorTable vectors{6, &vectorData};

 private:
  std::string selDevFile_;
  std::unique_ptr<app::DeviceSelector> selector_;
};

}  // namespace zx::test
