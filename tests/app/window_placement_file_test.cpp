// The main window's placement in its settings file: each value written comes back when the
// file is read again (as at the next start), and leaves every other value as it was; the file
// holds the section and keys the program has always used.
#include <QSettings>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/qt/window_placement.h"
#include "tests/support/test_support.h"

namespace zx::app {
namespace {

// Every value of a placement, as text.
std::string Text(const WindowPlacement& p) {
  return "Rect " + RectText(p.normal).toStdString() + ", icon " + (p.minimised ? "1" : "0") +
         ", max " + (p.maximised ? "1" : "0") + ", cyCur " + std::to_string(p.logHeight) +
         ", cyMin " + std::to_string(p.logMinimum);
}

WindowPlacement ReadFrom(const std::string& file) {
  QSettings settings(QString::fromStdString(file), QSettings::IniFormat);
  return ReadPlacement(settings);
}

void WriteTo(const std::string& file, const WindowPlacement& p) {
  QSettings settings(QString::fromStdString(file), QSettings::IniFormat);
  WritePlacement(settings, p);
}

TEST(WindowPlacementFile, EachValueComesBackAndLeavesTheOthers) {
  const struct {
    const char* what;
    std::function<void(WindowPlacement&)> set;
    const char* seen;
  } rows[] = {
      {"the window's rectangle", [](WindowPlacement& p) { p.normal = QRect(100, 50, 660, 480); },
       "Rect 0100 0050 0760 0530, icon 0, max 0, cyCur 210, cyMin 0"},
      {"minimised", [](WindowPlacement& p) { p.minimised = true; },
       "Rect 0000 0000 0660 0480, icon 1, max 0, cyCur 210, cyMin 0"},
      {"maximised", [](WindowPlacement& p) { p.maximised = true; },
       "Rect 0000 0000 0660 0480, icon 0, max 1, cyCur 210, cyMin 0"},
      {"the log's height", [](WindowPlacement& p) { p.logHeight = 333; },
       "Rect 0000 0000 0660 0480, icon 0, max 0, cyCur 333, cyMin 0"},
      {"the log's least height", [](WindowPlacement& p) { p.logMinimum = 44; },
       "Rect 0000 0000 0660 0480, icon 0, max 0, cyCur 210, cyMin 44"},
  };
  zx::test::TempDir dir;
  const std::string file = dir.File("ZxWindow.ini");
  // A file without a placement gives the defaults.
  ASSERT_EQ(Text(ReadFrom(file)), "Rect 0000 0000 0660 0480, icon 0, max 0, cyCur 210, cyMin 0");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    WriteTo(file, WindowPlacement{});
    WindowPlacement p = ReadFrom(file);
    row.set(p);
    WriteTo(file, p);
    EXPECT_EQ(Text(ReadFrom(file)), row.seen);
  }
}

// The file as the program writes it, and one laid out by hand read back value by value.
TEST(WindowPlacementFile, TheSectionAndKeysAsLaidOut) {
  zx::test::TempDir dir;
  const std::string file = dir.File("ZxWindow.ini");
  WindowPlacement p;
  p.normal = QRect(-50, 20, 700, 500);
  p.maximised = true;
  p.logHeight = 250;
  p.logMinimum = 12;
  WriteTo(file, p);
  EXPECT_EQ(zx::test::ReadFileText(file),
            "[Window%20size]\n"
            "Rect=-050 0020 0650 0520\n"
            "cyCur=250\n"
            "cyMin=12\n"
            "icon=0\n"
            "max=1\n");

  zx::test::WriteFileText(file,
                          "[Window%20size]\n"
                          "max=0\n"
                          "icon=1\n"
                          "cyMin=7\n"
                          "cyCur=180\n"
                          "Rect=1200 0300 1900 0800\n");
  const WindowPlacement read = ReadFrom(file);
  EXPECT_EQ(read.normal, QRect(1200, 300, 700, 500));
  EXPECT_TRUE(read.minimised);
  EXPECT_FALSE(read.maximised);
  EXPECT_EQ(read.logHeight, 180);
  EXPECT_EQ(read.logMinimum, 7);
}

}  // namespace
}  // namespace zx::app
