/*
 * Builds the dialogs on state held by one DialogStock. The editors get pointers to its public
 * members, so a test can set those up beforehand and inspect them afterwards. The stock must
 * therefore outlive the dialogs it returns.
 */
#include "tests/ui/dialog_stock.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "ui/log_edit_dialog.h"
#include "ui/mem_edit_dialog.h"
#include "ui/select_device_dialog.h"
#include "ui/vec_edit_dialog.h"

namespace zx::test {

namespace {
const char* const kOptionLabels[3] = {"Blank Check", "Program", "Verify"};
const char* const kModes[2] = {"Fast", "Slow"};
const TOptionGroup kOptionRadios[1] = {{"Mode", 2, kModes}};
// After the radix comes the maximum, then the minimum: Loops is decimal, 99 down to 1.
const TNumberSetting kOptionNumbers[2] = {{"Start", 8, 16, 0xFFFF, 0}, {"Loops", 4, 10, 99, 1}};
}  // namespace

const TOptionLayout kOptionPageLayout = {kOptionLabels, 3, kOptionRadios, 1, kOptionNumbers, 2};

DialogStock::DialogStock(std::string selDevFile) : selDevFile_(std::move(selDevFile)) {
  // Six characters, matching the width of 6 given to `vectors`.
  vectors.Append("HL01XZ");
}

DialogStock::~DialogStock() = default;

std::unique_ptr<QDialog> DialogStock::BufferEditor() {
  return std::make_unique<ui::CMemEditDialog>(&windowStart, buffer.get(), 1, 1, &range, 0x100,
                                              nullptr, nullptr);
}

std::unique_ptr<QDialog> DialogStock::FuseEditor(int blankFlag) {
  std::vector<TFuseRow> rows;
  // Row 7 starts at 56 and ends at 63, so the rows exactly cover the 64 fuses.
  for (uint32_t r = 0; r < 8; ++r)
    rows.push_back({r * 8, 8});
  return std::make_unique<ui::CLogEditDialog>(&fusePosition, &fuses, rows, 64, blankFlag, nullptr);
}

std::unique_ptr<QDialog> DialogStock::VectorEditor() {
  return std::make_unique<ui::CVecEditDialog>(&vectors, nullptr);
}

std::unique_ptr<QDialog> DialogStock::DeviceChoice(bool autoSelect) {
  // Assignment alone would construct the new selector before destroying the old one.
  selector_.reset();
  selector_ = std::make_unique<app::DeviceSelector>();
  EXPECT_TRUE(selector_->Open("devr7pl.rez"));
  if (autoSelect)
    selector_->StartAutoSelect(0x20, 0x8D);
  else
    selector_->StartSearch(selDevFile_);
  return std::make_unique<ui::SelectDeviceDialog>(*selector_, nullptr);
}

}  // namespace zx::test
