// A data file that reaches past the device's end: the buffer grows to hold it, as loading
// always does, and the user is told how many bytes lie beyond the device's end (they are never
// programmed), in the log and after the file's name in the status pane. The group's Buffer Size
// follows the buffer, so neither OK in the operation options nor the kept state cuts the loaded
// bytes off and changes the shown checksum or the file's changed mark unasked.
#include <QAction>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/command_table.h"
#include "app/qt/sound_player.h"
#include "app/status_pane.h"
#include "buffers/buffer.h"
#include "devicedb/vendor_list.h"
#include "engine/groups/dev_group.h"
#include "engine/groups/dev_group_factory.h"
#include "engine/groups/mem_group.h"
#include "engine/groups/qx_mem_group.h"
#include "streams/file_helpers.h"
#include "tests/support/sim_programmer.h"
#include "tests/ui/ui_fixture.h"
#include "ui/dev_view.h"
#include "ui/main_window.h"
#include "ui/program.h"
#include "ui/sheet_dialog.h"

namespace {

using namespace zx::app;
using zx::test::OnNextModal;
using zx::test::PendingModals;
using zx::test::TypeInto;

constexpr int kBufferSizeField = 102;  // "Buffer Size" of the operation options

class LoadPastDeviceEnd : public zx::test::WindowTest {
 protected:
  LoadPastDeviceEnd() {
    zx::test::UseRuntimeProgramFolder();
    Start();
  }
  ~LoadPastDeviceEnd() override {
    EXPECT_EQ(PendingModals(), 0);
    if (program) program->Shutdown();
    zx::ResetDevicedbState();
  }
  void Start() {
    program = std::make_unique<zx::ui::Program>(zx::ui::ProgramKind::kParallel);
    std::string error;
    ASSERT_TRUE(program->Start({}, &error)) << error;
    program->Sounds().SetMuted(true);
  }
  // A fresh 27C256 (32 KiB): its buffer as the device holds it, all blank.
  void SelectFresh() {
    TSelectedDevice device;
    zx::RegisterDevicedbTypes();
    ASSERT_TRUE(zx::test::FindSampleDevice("Generic", "27C256", &device));
    ASSERT_TRUE(program->App().ChangeDevice(device));
  }
  // File > Load of `path` with the buffer address typed into "Load A File To Buffer"; `box`:
  // the text of the box the load shows.
  void Load(const std::string& path, const char* bufferAddress, std::optional<std::string> box) {
    OnNextModal("openFileDialog", [path](QWidget* w) {
      auto* dialog = static_cast<QFileDialog*>(w);
      dialog->selectFile(QString::fromStdString(path));
      QMetaObject::invokeMethod(dialog, "accept");
    });
    OnNextModal("loadOptionsDialog", [bufferAddress](QWidget* d) {
      TypeInto(zx::test::Child<QLineEdit>(d, "bufferAddress"), bufferAddress);
      zx::test::PressOk(d);
    });
    if (box) {
      OnNextModal("QMessageBox", [text = *box](QWidget* w) {
        EXPECT_EQ(static_cast<QMessageBox*>(w)->text().toStdString(), text);
        static_cast<QMessageBox*>(w)->accept();
      });
    }
    program->Window().Action(kCmdLoad)->trigger();
    EXPECT_EQ(PendingModals(), 0);
  }
  // F4, the operation options: `act` on the sheet, which shows Buffer Size as `shown`.
  void OperationOptions(const std::string& shown, const std::function<void(QWidget*)>& act) {
    OnNextModal("sheetDialog", [&](QWidget* w) {
      auto* sheet = static_cast<zx::ui::SheetDialog*>(w);
      EXPECT_EQ(static_cast<QLineEdit*>(sheet->Control(0, kBufferSizeField))->text().toStdString(),
                shown);
      act(w);
    });
    program->Window().Action(kCmdOperation)->trigger();
    EXPECT_EQ(PendingModals(), 0);
  }
  std::string Field(const char* name) {
    return program->Window().Pane()->Field(name).toStdString();
  }
  bool FileHighlighted() { return program->App().Pane().Texts().fileHighlighted; }
  std::string LogText() {
    program->App().Log().FlushToLogFile();
    return zx::test::ReadFileText(program->App().Log().LogFilePath());
  }
  int32_t BufferSizeOption() { return gCurrentGroup->Options()->numbers[kOptBufferSize]; }

  std::unique_ptr<zx::ui::Program> program;
};

TEST_F(LoadPastDeviceEnd, IsToldAndKeptAndNoSheetCutsItOff) {
  std::vector<uint8_t> image(0x8000);
  for (size_t i = 0; i < image.size(); ++i)
    image[i] = static_cast<uint8_t>(i * 7 + 3);
  const std::string binary = dataDir.File("image.bin");
  zx::test::WriteFileBytes(binary, image);
  const std::string hex = dataDir.File("far.hex");
  zx::test::WriteFileText(hex, ":0400100001020304E2\n:00000001FF\n");
  const std::string readAll = "Read completed,32768 (8000) bytes read !";
  const struct {
    const char* what;
    std::string file;
    const char* bufferAddress;
    std::optional<std::string> box;
    int size;          // the buffer's size afterwards
    const char* told;  // the log line (null: none), and after the file's name in the pane
    const char* paneNote;
  } rows[] = {
      {"a binary file that fills the device", binary, "0", readAll, 0x8000, nullptr, nullptr},
      {"the same file 16 bytes before the device's end", binary, "7FF0", readAll, 0xFFF0,
       "32752 (7ff0) bytes lie beyond the device's end at 8000h and will not be programmed !",
       " (32752 bytes beyond the device's end)"},
      {"the same file wholly past the device's end (the gap is grown, not loaded)", binary, "9000",
       readAll, 0x11000,
       "32768 (8000) bytes lie beyond the device's end at 8000h and will not be programmed !",
       " (32768 bytes beyond the device's end)"},
      {"an Intel HEX record at 10h, loaded from 7FF8h", hex, "7FF8", std::nullopt, 0x800C,
       "12 (c) bytes lie beyond the device's end at 8000h and will not be programmed !",
       " (12 bytes beyond the device's end)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    SelectFresh();
    const size_t toldBefore = LogText().size();
    Load(row.file, row.bufferAddress, row.box);
    ASSERT_EQ(gMainBuffer->Size(), row.size);
    // The checksum is the buffer's, over all it holds, as after every load; it is the baseline.
    const std::string checksum = Hex8(gMainBuffer->Sum(0, row.size - 1));
    EXPECT_EQ(Field("checksum"), checksum);
    EXPECT_EQ(Field("file"), row.file + (row.paneNote ? row.paneNote : ""));
    EXPECT_FALSE(FileHighlighted());
    const std::string told = LogText().substr(toldBefore);
    EXPECT_NE(told.find("file Checksum = " + checksum), std::string::npos) << told;
    EXPECT_EQ(told.find("beyond the device's end") != std::string::npos, row.told != nullptr)
        << told;
    if (row.told) {
      EXPECT_NE(told.find(row.told), std::string::npos) << told;
    }
    // Buffer Size is the buffer's: OK and Escape in the operation options change nothing.
    EXPECT_EQ(BufferSizeOption(), row.size);
    const std::string shown = QString::number(row.size, 16).toUpper().toStdString();
    OperationOptions(shown, [](QWidget* w) {
      QTest::mouseClick(static_cast<zx::ui::SheetDialog*>(w)->OkButton(), Qt::LeftButton);
    });
    OperationOptions(shown, [](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
    EXPECT_EQ(gMainBuffer->Size(), row.size);
    EXPECT_EQ(Field("checksum"), checksum);
    EXPECT_FALSE(FileHighlighted());
  }

  // A flash device (512 KiB) grows and tells the same way; its Buffer Size follows as well.
  {
    SCOPED_TRACE("29F040");
    TSelectedDevice device;
    ASSERT_TRUE(zx::test::FindSampleDevice("Generic", "29F040", &device));
    ASSERT_TRUE(program->App().ChangeDevice(device));
    const size_t toldBefore = LogText().size();
    Load(binary, "7FFF0", readAll);
    EXPECT_EQ(gMainBuffer->Size(), 0x87FF0);
    EXPECT_EQ(gCurrentGroup->Options()->numbers[kFlashBufferSize], 0x87FF0);
    EXPECT_EQ(Field("file"), binary + " (32752 bytes beyond the device's end)");
    EXPECT_NE(LogText()
                  .substr(toldBefore)
                  .find("32752 (7ff0) bytes lie beyond the device's end "
                        "at 80000h and will not be programmed !"),
              std::string::npos);
  }
  SelectFresh();
  Load(hex, "7FF8", std::nullopt);

  // The kept state brings the grown buffer back whole at the next start, with its checksum.
  const std::string checksum = Field("checksum");
  ASSERT_EQ(gMainBuffer->GetByte(0x800B), 0x04);  // the record's last byte
  program->Shutdown();
  program.reset();
  Start();
  ASSERT_NE(gCurrentGroup, nullptr);
  EXPECT_EQ(gMainBuffer->Size(), 0x800C);
  EXPECT_EQ(gMainBuffer->GetByte(0x800B), 0x04);
  EXPECT_EQ(Field("checksum"), checksum);
  EXPECT_FALSE(FileHighlighted());

  // A Buffer Size the user lowers is the user's: the buffer is cut to it, and the pane says the
  // data no longer match the file.
  OperationOptions("800C", [](QWidget* w) {
    auto* sheet = static_cast<zx::ui::SheetDialog*>(w);
    TypeInto(static_cast<QLineEdit*>(sheet->Control(0, kBufferSizeField)), "8000");
    QTest::mouseClick(sheet->OkButton(), Qt::LeftButton);
  });
  EXPECT_EQ(gMainBuffer->Size(), 0x8000);
  EXPECT_EQ(Field("checksum"), Hex8(gMainBuffer->Sum(0, 0x7FFF)));
  EXPECT_TRUE(FileHighlighted());
}

}  // namespace
