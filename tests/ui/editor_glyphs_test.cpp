// Where the editors' character grids put their glyphs: every grid of every editor (the buffer
// editor's panes and its search dialog's pattern panes, the fuse-map editor's, the test-vector
// editor's) is drawn offscreen, and each cell's glyph is held against the same character drawn
// by itself in the cell's font at the cell's left edge on the font's baseline, one ascent below
// the cell's top: the rows and columns of inked pixels must be the same, cell by cell. The cells
// are found here from the font alone: equal cells as wide and high as a bold "W", the grid in
// the middle of its pane.
#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "buffers/buffer.h"
#include "buffers/vector_table.h"
#include "tests/ui/ui_fixture.h"
#include "ui/edit_dialogs.h"
#include "ui/log_edit_dialog.h"
#include "ui/mem_edit_dialog.h"
#include "ui/vec_edit_dialog.h"

namespace {

using zx::ui::CEditRect;

class EditorGlyphs : public zx::test::WindowTest {
 protected:
  ~EditorGlyphs() override { ResetBuffers(); }
};

// A pixel the text touched: the grids' background is silver, and the text drawn on it (black,
// yellow or white) changes its blue wherever it covers any of a pixel.
bool Inked(QRgb pixel) {
  return qBlue(pixel) != zx::ui::kGridSilver.blue();
}

// The rows and columns of the inked pixels inside `cell`, relative to its top left corner
// (empty when nothing there is inked).
QRect InkBox(const QImage& image, const QRect& cell) {
  QRect box;
  for (int y = cell.top(); y <= cell.bottom(); ++y)
    for (int x = cell.left(); x <= cell.right(); ++x)
      if (Inked(image.pixel(x, y))) box |= QRect(x - cell.left(), y - cell.top(), 1, 1);
  return box;
}

std::string Text(const QRect& r) {
  if (r.isEmpty()) return "nothing";
  return "rows " + std::to_string(r.top()) + ".." + std::to_string(r.bottom()) + ", columns " +
         std::to_string(r.left()) + ".." + std::to_string(r.right());
}

// Where cell (column, row) of the grid lies: the cells are as wide and as high as a bold "W", and
// the grid is centred in its pane.
QRect Cell(const CEditRect* grid, int column, int row) {
  const QFontMetrics bold(grid->CellFont(true));
  const int width = bold.horizontalAdvance(QLatin1Char('W'));
  const int height = bold.height();
  const int left = std::max((grid->width() - grid->Columns() * width) / 2, 0);
  const int top = std::max((grid->height() - grid->Rows() * height) / 2, 0);
  return {left + column * width, top + row * height, width, height};
}

// The grid as the screen shows it, with its characters (PaintedRows) of that paint.
QImage Drawn(CEditRect* grid) {
  return grid->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// How a cell is drawn: its weight, and white for a typed cell (black otherwise: yellow text
// inks the same pixels as black).
struct Ink {
  bool bold;
  bool white;
};

// The characters of the grid's last paint, each drawn by itself as `ink` says at its cell's left
// edge with its baseline one ascent below the cell's top, on silver.
QImage DrawnByItself(const CEditRect* grid, const std::function<Ink(int, int)>& ink,
                     const QSize& size) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(zx::ui::kGridSilver);
  QPainter painter(&image);
  for (int row = 0; row < grid->Rows(); ++row) {
    const QString line = grid->PaintedRows().value(row);
    for (int column = 0; column < line.size() && column < grid->Columns(); ++column) {
      if (line[column] == u' ') continue;
      const Ink cell = ink(column, row);
      const QFont& font = grid->CellFont(cell.bold);
      painter.setFont(font);
      painter.setPen(cell.white ? Qt::white : Qt::black);
      const QRect place = Cell(grid, column, row);
      painter.drawText(QPoint(place.left(), place.top() + QFontMetrics(font).ascent()),
                       QString(line[column]));
    }
  }
  return image;
}

struct Grid {
  const char* what;
  CEditRect* grid;
  bool bold;  // drawn in the bold weight
  // The cells typed over and not yet written back, drawn bold in white (none when empty).
  std::function<bool(int, int)> typed = {};
};

// Every cell of every grid: its glyph where the same character drawn by itself lies.
void ExpectGlyphsOnTheirBaselines(const std::vector<Grid>& grids) {
  for (const Grid& g : grids) {
    SCOPED_TRACE(g.what);
    ASSERT_NE(g.grid, nullptr);
    ASSERT_FALSE(g.grid->hasFocus()) << "the cursor line and the caret are drawn elsewhere";
    // The pane is its cells with a silver border of two pixels on every side.
    const QRect first = Cell(g.grid, 0, 0);
    EXPECT_EQ(first.topLeft(), QPoint(2, 2));
    EXPECT_EQ(g.grid->size(),
              QSize(g.grid->Columns() * first.width() + 4, g.grid->Rows() * first.height() + 4));
    // Clicks find the cells where they are drawn.
    EXPECT_EQ(g.grid->CellRect(0, 0), first);
    const int last = g.grid->Columns() - 1, bottom = g.grid->Rows() - 1;
    EXPECT_EQ(g.grid->CellRect(last, bottom), Cell(g.grid, last, bottom));
    const QImage drawn = Drawn(g.grid);
    const auto ink = [&g](int column, int row) {
      const bool typed = g.typed && g.typed(column, row);
      return Ink{g.bold || typed, typed};
    };
    const QImage alone = DrawnByItself(g.grid, ink, drawn.size());
    int glyphs = 0;
    int misplaced = 0;
    for (int row = 0; row < g.grid->Rows(); ++row) {
      const QString line = g.grid->PaintedRows().value(row);
      for (int column = 0; column < g.grid->Columns(); ++column) {
        const QRect cell = Cell(g.grid, column, row);
        const QRect expected = InkBox(alone, cell);
        const QRect seen = InkBox(drawn, cell);
        if (!expected.isEmpty()) ++glyphs;
        if (seen == expected) continue;
        // The first few cells tell where the glyphs went; the count tells how many.
        if (++misplaced <= 3)
          ADD_FAILURE() << "cell " << column << "," << row << " '"
                        << line.mid(column, 1).toStdString() << "': inked " << Text(seen)
                        << ", drawn by itself " << Text(expected);
      }
    }
    EXPECT_EQ(misplaced, 0) << "cells whose glyph lies elsewhere";
    EXPECT_GT(glyphs, 0) << "the grid shows something";
  }
}

// Shows the dialog active with the keyboard focus on `away` (no grid's cursor line or caret).
void ShowWithFocusOn(QWidget* dialog, QWidget* away) {
  dialog->show();
  QApplication::setActiveWindow(dialog);
  ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
  away->setFocus();
  QCoreApplication::processEvents();
}

// A buffer holding the low byte of each address.
std::unique_ptr<TBuffer> Counting(int size) {
  auto buffer = std::make_unique<TBuffer>(size, 16);
  for (int a = 0; a < size; ++a)
    buffer->SetByte(a, static_cast<uint8_t>(a));
  return buffer;
}

TEST_F(EditorGlyphs, EveryGridDrawsItsGlyphsOnTheFontsBaselineInItsCells) {
  // The buffer editor from 0x20 on: digits and letters in the hex pane, every printable
  // character (with ascenders and descenders) in the text pane.
  auto buffer = Counting(0x1000);
  TChecksumRange range{0, 0xFFF, 0};
  int start = 0x20;
  zx::ui::CMemEditDialog memory(&start, buffer.get(), 0, 1, &range, 0x1000, nullptr, nullptr);
  ShowWithFocusOn(&memory, memory.Button("ok"));
  // Bytes typed in both panes, on the first line and across the middle of the fifth.
  QTest::mouseClick(memory.HexPane(), Qt::LeftButton, {}, memory.HexPane()->CellCenter(0, 0));
  QTest::keyClicks(memory.HexPane(), "4a5b");
  QTest::mouseClick(memory.TextPane(), Qt::LeftButton, {}, memory.TextPane()->CellCenter(6, 4));
  QTest::keyClicks(memory.TextPane(), "Wjgy");
  memory.Button("ok")->setFocus();
  const zx::app::CMemEditData& bytes = memory.Data();
  const auto typedByte = [&bytes](int offset) {
    return bytes.Valid(offset) && bytes.Modified(offset);
  };
  ExpectGlyphsOnTheirBaselines(
      {{"buffer editor: addresses", memory.AddressPane(), false},
       {"buffer editor: hex", memory.HexPane(), false,
        [&](int column, int row) { return typedByte(16 * row + column / 3); }},
       {"buffer editor: text", memory.TextPane(), false,
        [&](int column, int row) { return typedByte(16 * row + column); }},
       {"buffer editor: current address", memory.CurAddrPane(), true}});

  // The search dialog's two pattern panes over "Agjpy|0".
  TSearchSpec spec;
  const std::string pattern = "Agjpy|0";
  spec.patternLength = static_cast<int>(pattern.size());
  std::copy(pattern.begin(), pattern.end(), spec.pattern);
  zx::ui::CMemEditSrh search(spec, zx::app::CodePageId::kWindows1252, nullptr);
  ShowWithFocusOn(&search, search.findChild<QWidget*>("forward"));
  ExpectGlyphsOnTheirBaselines(
      {{"search: text", search.TextPane(), true}, {"search: hex", search.HexPane(), true}});

  // The fuse-map editor over 20 rows of 30 fuses, every third one blown.
  TBuffer linear(600, 4);
  for (int f = 0; f < 600; ++f)
    linear.SetByte(f, f % 3 == 0 ? 1 : 0);
  std::vector<TFuseRow> rows;
  for (uint32_t r = 0; r < 20; ++r)
    rows.push_back({r * 30, 30});
  int position = 0;
  zx::ui::CLogEditDialog fuses(&position, &linear, rows, 600, 0, nullptr);
  ShowWithFocusOn(&fuses, fuses.Button("radix"));
  QTest::mouseClick(fuses.FusePane(), Qt::LeftButton, {}, fuses.FusePane()->CellCenter(26, 3));
  QTest::keyClicks(fuses.FusePane(), "-x-x-x");  // on to the next row
  fuses.Button("radix")->setFocus();
  const auto typedFuse = [&fuses](int column, int row) {
    bool modified = false;
    fuses.Data().Fuse(row, column, &modified);
    return modified;
  };
  ExpectGlyphsOnTheirBaselines({{"fuse editor: fuse numbers", fuses.AddressPane(), false},
                                {"fuse editor: fuses", fuses.FusePane(), false, typedFuse},
                                {"fuse editor: current fuse", fuses.CurAddrPane(), true}});

  // The test-vector editor over 20 vectors of every pin letter.
  TBuffer records(0, 16);
  TVectorTable table(14, &records);
  for (int i = 0; i < 20; ++i)
    table.Append("01BCDFHKLNPUXZ");
  zx::ui::CVecEditDialog vectors(&table, nullptr);
  ShowWithFocusOn(&vectors, vectors.Button("undo"));
  QTest::mouseClick(vectors.VectorPane(), Qt::LeftButton, {},
                    vectors.VectorPane()->CellCenter(3, 5));
  QTest::keyClicks(vectors.VectorPane(), "zlhk");
  vectors.Button("undo")->setFocus();
  const auto typedPin = [&vectors](int column, int row) {
    bool modified = false;
    vectors.Data().Pin(row, column, &modified);
    return modified;
  };
  std::vector<Grid> vectorGrids = {
      {"vector editor: numbers", vectors.NumberPane(), false},
      {"vector editor: vectors", vectors.VectorPane(), false, typedPin},
      {"vector editor: total", vectors.TotalPane(), true},
      {"vector editor: clipboard", vectors.ClipboardPane(), true}};
  for (const char* line : {"curPin", "maxPin"})
    vectorGrids.push_back(
        {line, dynamic_cast<CEditRect*>(vectors.findChild<QWidget*>(line)), true});
  ExpectGlyphsOnTheirBaselines(vectorGrids);

  // No grid of these windows is left out.
  const struct {
    QWidget* window;
    size_t grids;
  } windows[] = {{&memory, 4}, {&search, 2}, {&fuses, 3}, {&vectors, vectorGrids.size()}};
  for (const auto& w : windows) {
    size_t grids = 0;
    for (QWidget* child : w.window->findChildren<QWidget*>())
      grids += dynamic_cast<CEditRect*>(child) != nullptr ? 1 : 0;
    EXPECT_EQ(grids, w.grids) << w.window->objectName().toStdString();
  }
}

}  // namespace
