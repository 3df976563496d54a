// The fuse-map editor's and the test-vector editor's models without a window.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/log_edit_data.h"
#include "app/vec_edit_data.h"
#include "buffers/buffer.h"
#include "buffers/vector_table.h"
#include "tests/buffers/fuse_program.h"
#include "tests/support/list_parts.h"

namespace {

using zx::app::EditKey;
using zx::app::TLogEditData;
using zx::app::TVecEditData;
using FPane = TLogEditData::Pane;
using VPane = TVecEditData::Pane;

std::vector<TFuseRow> Rows(const std::vector<uint16_t>& widths) {
  std::vector<TFuseRow> rows;
  uint32_t first = 0;
  for (uint16_t w : widths) {
    rows.push_back({first, w});
    first += w;
  }
  rows.push_back({first, 0});
  return rows;
}

std::vector<TFuseRow> Square(int rows, uint16_t width) {
  return Rows(std::vector<uint16_t>(static_cast<size_t>(rows), width));
}

// A linear fuse buffer of n intact fuses.
std::unique_ptr<TBuffer> Intact(int n) {
  auto b = std::make_unique<TBuffer>(n, 4);
  std::vector<uint8_t> zeros(static_cast<size_t>(n), 0);
  b->Write(zeros.data(), 0, n);
  b->modified = 0;
  return b;
}

TEST(FuseEdit, PagingThroughAMapOf44RowsEndsOnTheLastRow) {
  auto linear = Intact(44 * 44);
  int position = 0;
  TLogEditData data(&position, linear.get(), Square(44, 44), 44 * 44, 40);
  const int tops[] = {16, 32, 43};
  for (int top : tops) {
    data.Key(FPane::kFuse, EditKey::kPageDown, 1, false);
    EXPECT_EQ(data.TopRow(), top);
  }
  EXPECT_EQ(data.AddressText(1), "        ");  // only the last row is shown
  // Ctrl+PgDn: the last page ends on the last row.
  data.Key(FPane::kFuse, EditKey::kPageDown, 1, true);
  EXPECT_EQ(data.TopRow(), 44 - 16);
  EXPECT_EQ(data.AddressText(15), "00001892");
  // Ctrl+PgUp: the first page, however far down the window is.
  data.Key(FPane::kFuse, EditKey::kPageUp, 1, true);
  EXPECT_EQ(data.TopRow(), 0);

  // A map of 16 rows or fewer: the last page is the first; down to a map of one row, a fuse
  // typed on the last row is kept.
  for (int rows : {16, 10, 2, 1}) {
    auto small = Intact(rows * 8);
    {
      int p = 0;
      TLogEditData s(&p, small.get(), Square(rows, 8), static_cast<uint32_t>(rows * 8), 40);
      s.Key(FPane::kFuse, EditKey::kPageDown, 1, true);
      EXPECT_EQ(s.TopRow(), 0) << rows;
      s.Key(FPane::kFuse, EditKey::kDown, 20, false);
      EXPECT_EQ(s.TopRow() + s.CursorRow(), rows - 1) << rows;
      s.Key(FPane::kFuse, EditKey::kEnd, 1, false);
      EXPECT_TRUE(s.Char(FPane::kFuse, '-', 1)) << rows;
    }
    EXPECT_EQ(small->GetByte(rows * 8 - 1), 1) << rows;
    EXPECT_EQ(small->GetByte(rows * 8 - 2), 0) << rows;
  }
}

TEST(FuseEdit, AMapWiderThan4095FusesKeepsEveryTypedFuse) {
  // 20 rows of 5000 fuses: the window holds 16 x 5000 = 80000 fuses.
  constexpr int kWidth = 5000, kRows = 20, kTotal = kWidth * kRows;
  auto linear = Intact(kTotal);
  int position = 15 * kWidth + 4990;
  {
    TLogEditData data(&position, linear.get(), Square(kRows, kWidth), kTotal, 40);
    EXPECT_EQ(data.WindowSize(), 80000u);
    EXPECT_EQ(data.ValidCount(), 80000u);
    EXPECT_EQ(data.CursorFuse(), position);
    EXPECT_EQ(data.FirstColumn() + data.CursorColumn(), 4990);
    EXPECT_TRUE(data.Char(FPane::kFuse, '-', 1));
    bool modified = false;
    EXPECT_EQ(data.Fuse(data.CursorRow(), data.CursorColumn() - 1, &modified), '-');
    EXPECT_TRUE(modified);
    // Far right and then to the next rows: the fuses past the window's first 65536 count too.
    data.GoToFuse(16 * kWidth + 4999);
    EXPECT_EQ(data.TopRow(), 16);
    EXPECT_TRUE(data.Char(FPane::kFuse, '-', 1));
  }
  EXPECT_EQ(linear->GetByte(15 * kWidth + 4990), 1);
  EXPECT_EQ(linear->GetByte(16 * kWidth + 4999), 1);
  EXPECT_EQ(linear->GetByte(16 * kWidth + 4998), 0);
  EXPECT_EQ(position, 17 * kWidth);  // Right from a row's last fuse: the next row's first
}

TEST(FuseEdit, ARepeatCountThatMovesTheWindowKeepsEveryFuse) {
  auto linear = Intact(20 * 8);
  int position = 15 * 8 + 4;  // row 15, fifth fuse: the window's last row
  {
    TLogEditData data(&position, linear.get(), Square(20, 8), 160, 40);
    ASSERT_EQ(data.CursorRow(), 15);
    EXPECT_TRUE(data.Char(FPane::kFuse, '-', 20));
    EXPECT_EQ(data.TopRow(), 3);
  }
  for (int f = 0; f < 160; ++f)
    EXPECT_EQ(linear->GetByte(f), f >= 124 && f < 144 ? 1 : 0) << f;
}

TEST(FuseEdit, RowsOfDifferentWidths) {
  auto linear = Intact(5 + 30 + 12);
  int position = 0;
  TLogEditData data(&position, linear.get(), Rows({5, 30, 12}), 47, 10);
  // End on a short row goes to its last fuse; Right from there to the next row's first fuse.
  data.Key(FPane::kFuse, EditKey::kEnd, 1, false);
  EXPECT_EQ(data.CursorFuse(), 4);
  data.Key(FPane::kFuse, EditKey::kRight, 1, false);
  EXPECT_EQ(data.CursorFuse(), 5);
  EXPECT_EQ(data.FirstColumn(), 0);
  // Scrolled far right on the long row, moving onto a shorter one shows its last fuse.
  data.Key(FPane::kFuse, EditKey::kEnd, 1, false);
  EXPECT_EQ(data.CursorFuse(), 34);
  EXPECT_EQ(data.FirstColumn(), 20);
  data.Key(FPane::kFuse, EditKey::kDown, 1, false);
  EXPECT_EQ(data.CursorFuse(), 35 + 11);
  EXPECT_EQ(data.FirstColumn(), 11);
  EXPECT_EQ(data.CursorColumn(), 0);
  // Near the start of the long row, moving onto a shorter row whose fuses all show puts the
  // cursor on its last fuse without scrolling.
  data.GoToFuse(5);
  data.Key(FPane::kFuse, EditKey::kRight, 8, false);
  ASSERT_EQ(data.CursorFuse(), 5 + 8);
  ASSERT_EQ(data.FirstColumn(), 0);
  ASSERT_EQ(data.CursorColumn(), 8);
  data.Key(FPane::kFuse, EditKey::kUp, 1, false);
  EXPECT_EQ(data.CursorFuse(), 4);
  EXPECT_EQ(data.FirstColumn(), 0);
  EXPECT_EQ(data.CursorColumn(), 4);
  // Left at the start of a row goes to the previous row's last fuse.
  data.GoToFuse(35);
  data.Key(FPane::kFuse, EditKey::kLeft, 1, false);
  EXPECT_EQ(data.CursorFuse(), 34);
  // Typing "-" five times wraps into the next row at a row's end.
  data.GoToFuse(2);
  for (int i = 0; i < 5; ++i)
    data.Char(FPane::kFuse, '-', 1);
  data.Flush();
  for (int f = 0; f < 10; ++f)
    EXPECT_EQ(linear->GetByte(f), f >= 2 && f < 7 ? 1 : 0) << f;
}

// Scrolled to the end of a row of 30 fuses (the first column shown is 20), moving down onto a
// shorter row puts the cursor on its last fuse, scrolled back only as far as that needs.
TEST(FuseEdit, MovingDownOntoAShorterRowEndsOnItsLastFuse) {
  const struct {
    uint16_t width;
    int firstColumn, cursorColumn;
  } cases[] = {{12, 11, 0}, {20, 19, 0}, {21, 20, 0}, {25, 20, 4}, {29, 20, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    auto linear = Intact(30 + c.width);
    int position = 0;
    TLogEditData data(&position, linear.get(), Rows({30, c.width}), 30 + c.width, 10);
    data.Key(FPane::kFuse, EditKey::kEnd, 1, false);
    ASSERT_EQ(data.FirstColumn(), 20);
    data.Key(FPane::kFuse, EditKey::kDown, 1, false);
    EXPECT_EQ(data.CursorFuse(), 30 + c.width - 1);
    EXPECT_EQ(data.FirstColumn(), c.firstColumn);
    EXPECT_EQ(data.CursorColumn(), c.cursorColumn);
  }
}

TEST(FuseEdit, OpeningSizesTheBufferBeforeReadingAndTypedNumbersJump) {
  // The linear buffer is empty: the editor sizes it to the fuse total before it reads.
  TBuffer linear(0, 4);
  int position = 0;
  {
    TLogEditData data(&position, &linear, Square(44, 44), 1936, 40);
    EXPECT_EQ(linear.Size(), 1936);
    EXPECT_EQ(data.ValidCount(), 16u * 44);
    // Typing 00001000 in radix 10 from the first caret column.
    data.Click(FPane::kAddress, 0, 3);
    for (char c : std::string("00001000"))
      data.Char(FPane::kAddress, static_cast<char32_t>(c), 1);
    EXPECT_EQ(data.AddressText(3), "00001000");
    EXPECT_EQ(data.CursorFuse(), 1000);
    EXPECT_EQ(data.RowOf(1000), data.TopRow() + 3);
    data.Char(FPane::kFuse, 'x', 1);
    // Undo after a page move restores nothing.
    data.Key(FPane::kFuse, EditKey::kPageDown, 1, false);
    data.Undo();
  }
  EXPECT_EQ(linear.GetByte(1000), 0);
  EXPECT_EQ(linear.GetByte(1001), 0xFF);
  EXPECT_EQ(position, 1001 + 16 * 44);  // the cursor moved on after the typed fuse
}

// A click puts the cursor on the fuse clicked; one outside the grid, on the nearest shown fuse.
TEST(FuseEdit, AClickPutsTheCursorOnTheFuseClicked) {
  auto linear = Intact(100 * 40);
  int position = 0;
  TLogEditData data(&position, linear.get(), Square(100, 40), 4000, 40);
  const struct {
    int column, row;
    int fuse;
  } clicks[] = {{5, 5, 5 * 40 + 5}, {0, 0, 0},   {39, 3, 3 * 40 + 39}, {-4, 2, 2 * 40},
                {0, 7, 7 * 40},     {60, 1, 79}, {3, 40, 15 * 40 + 3}, {2, -1, 2}};
  for (const auto& c : clicks) {
    data.Click(FPane::kFuse, c.column, c.row);
    EXPECT_EQ(data.CursorFuse(), c.fuse) << c.column << "," << c.row;
  }
}

TEST(FuseEdit, TheVerticalThumbIsTheCursorsRowBothWays) {
  auto linear = Intact(100 * 4);
  int position = 0;
  TLogEditData data(&position, linear.get(), Square(100, 4), 400, 40);
  data.Click(FPane::kFuse, 2, 5);
  for (int target : {5, 12, 60, 99, 0, 30}) {
    data.GoToRow(target);
    EXPECT_EQ(data.TopRow() + data.CursorRow(), target);
    EXPECT_EQ(data.FirstColumn() + data.CursorColumn(), 2);
    // The refresh puts the thumb at top + cursor row; taking it there again moves nothing.
    const int top = data.TopRow();
    data.GoToRow(data.TopRow() + data.CursorRow());
    EXPECT_EQ(data.TopRow(), top);
  }
}

// A narrower window keeps the cursor on a shown fuse of its row; a jump far up moves the window
// by whole pages until the fuse is on it; a jump to an address above the cursor's window row
// puts the window at the top with the cursor on the address's row, on the address itself; a
// jump far down to a row's first fuse moves the window by whole pages onto that row.
TEST(FuseEdit, TheWindowWidthAndFarJumpsKeepTheCursorOnTheFuse) {
  auto linear = Intact(100 * 40);
  int position = 0;
  TLogEditData data(&position, linear.get(), Square(100, 40), 4000, 40);
  data.Click(FPane::kFuse, 30, 2);
  ASSERT_EQ(data.CursorFuse(), 2 * 40 + 30);
  data.SetVisibleColumns(8);
  EXPECT_EQ(data.VisibleColumns(), 8);
  EXPECT_EQ(data.CursorColumn(), 7);
  EXPECT_EQ(data.CursorFuse(), 2 * 40 + 7);
  data.SetVisibleColumns(0);
  EXPECT_EQ(data.VisibleColumns(), 1);
  EXPECT_EQ(data.CursorFuse(), 2 * 40);

  data.SetVisibleColumns(40);
  data.GoToRow(99);
  const int top = data.TopRow();
  ASSERT_EQ(top, 97);          // the cursor keeps its window row 2
  data.GoToFuse(25 * 40 + 3);  // row 25: five pages up, the ninth row of the window
  EXPECT_EQ(data.TopRow(), top - 5 * 16);
  EXPECT_EQ(data.CursorRow(), 8);
  EXPECT_EQ(data.CursorFuse(), 25 * 40 + 3);

  data.Click(FPane::kFuse, 6, 10);
  data.JumpToAddress(3 * 40 + 5);
  EXPECT_EQ(data.TopRow(), 0);
  EXPECT_EQ(data.CursorRow(), 3);
  EXPECT_EQ(data.FirstColumn(), 5);
  EXPECT_EQ(data.CursorColumn(), 0);
  EXPECT_EQ(data.CursorFuse(), 3 * 40 + 5);

  // Far down to the first fuse of a row two pages on: the window moves on to that row.
  data.GoToFuse(32 * 40);
  EXPECT_EQ(data.TopRow(), 32);
  EXPECT_EQ(data.CursorRow(), 0);
  EXPECT_EQ(data.CursorFuse(), 32 * 40);

  // A typed address past the last fuse goes to the last fuse, the first to the first.
  for (const auto& [address, fuse] :
       {std::pair{4000, 3999}, std::pair{99999, 3999}, std::pair{3999, 3999}, std::pair{0, 0}}) {
    data.JumpToAddress(address);
    EXPECT_EQ(data.CursorFuse(), fuse) << address;
    EXPECT_EQ(data.TopRow() + data.CursorRow(), fuse / 40) << address;
  }
}

// The rows the editor lays a fuse code out in: none before the code is compiled; a code whose
// header holds no fuse total takes the end of its rows.
TEST(FuseEdit, TheLayoutOfAFuseCode) {
  for (const uint32_t declared : {64u, 0u}) {
    SCOPED_TRACE(declared);
    const auto code = zx::test::EightByEight().Code(7, 7, 0, 8, 8, declared);
    const zx::app::FuseLayout before = zx::app::FuseCodeLayout(*code);
    EXPECT_TRUE(before.rows.empty());
    EXPECT_EQ(before.total, declared);
    ASSERT_EQ(code->Compile(), 1);
    const zx::app::FuseLayout layout = zx::app::FuseCodeLayout(*code);
    ASSERT_EQ(layout.rows.size(), 9u);
    for (size_t i = 0; i < layout.rows.size(); ++i) {
      EXPECT_EQ(layout.rows[i].first, 8 * i) << i;
      EXPECT_EQ(layout.rows[i].width, i < 8 ? 8 : 0) << i;
    }
    EXPECT_EQ(layout.total, 64u);
  }
}

// A map without fuses (no rows, or rows cut away by a total of 0) shows nothing, takes no fuse
// and keeps every position at 0 whatever is pressed.
TEST(FuseEdit, AMapWithoutFusesShowsNothingAndTakesNothing) {
  for (const auto& rows : {Rows({}), Rows({8, 8})}) {
    SCOPED_TRACE(rows.size());
    TBuffer linear(0, 4);
    int position = 5;
    {
      TLogEditData data(&position, &linear, rows, 0, 40);
      EXPECT_EQ(data.RowCount(), 0);
      EXPECT_EQ(linear.Size(), 0);
      EXPECT_EQ(data.fillRange.from, 0);
      EXPECT_EQ(data.fillRange.to, 0);
      for (EditKey key : {EditKey::kDown, EditKey::kRight, EditKey::kEnd, EditKey::kPageDown,
                          EditKey::kLeft, EditKey::kUp})
        data.Key(FPane::kFuse, key, 3, false);
      data.Click(FPane::kFuse, 4, 3);
      data.GoToRow(2);
      data.GoToColumn(2);
      data.GoToFuse(3);
      data.JumpToAddress(3);
      EXPECT_FALSE(data.Char(FPane::kFuse, '-', 1));
      EXPECT_FALSE(data.Char(FPane::kAddress, '1', 1));
      EXPECT_EQ(data.TopRow(), 0);
      EXPECT_EQ(data.CursorRow(), 0);
      EXPECT_EQ(data.FirstColumn(), 0);
      EXPECT_EQ(data.CursorColumn(), 0);
      EXPECT_EQ(data.CursorFuse(), 0);
      EXPECT_EQ(data.RowOf(3), 0);
      EXPECT_EQ(data.CurrentAddressText(), "00000000");
      bool modified = true;
      EXPECT_EQ(data.Fuse(0, 0, &modified), 0);
      EXPECT_FALSE(modified);
      EXPECT_EQ(data.AddressText(0), "        ");
      EXPECT_FALSE(data.Dirty());
    }
    EXPECT_EQ(position, 0);
  }
}

// Every page move keeps the cursor's window row and column, and where that row is narrower the
// cursor goes to its last fuse. Rows 0-15 and 32-39 are 5 fuses wide, rows 16-31 30; the
// cursor starts on row 25, column 20 (top row 16).
TEST(FuseEdit, PageMovesOntoNarrowerRowsEndOnTheirLastFuse) {
  std::vector<uint16_t> widths(40, 5);
  for (int r = 16; r < 32; ++r)
    widths[static_cast<size_t>(r)] = 30;
  const struct {
    const char* what;
    EditKey key;
    bool ctrl;
    int top, row;
    int64_t fuse;
  } cases[] = {
      {"PgUp", EditKey::kPageUp, false, 0, 9, 9 * 5 + 4},
      {"Ctrl+PgUp", EditKey::kPageUp, true, 0, 9, 9 * 5 + 4},
      {"PgDn", EditKey::kPageDown, false, 32, 7, 599},
      {"Ctrl+PgDn", EditKey::kPageDown, true, 24, 9, 16 * 5 + 16 * 30 + 5 + 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto linear = Intact(600);
    int position = 0;
    TLogEditData data(&position, linear.get(), Rows(widths), 600, 40);
    data.GoToFuse(16 * 5 + 9 * 30 + 20);
    ASSERT_EQ(data.TopRow(), 16);
    ASSERT_EQ(data.CursorRow(), 9);
    data.Key(FPane::kFuse, c.key, 1, c.ctrl);
    EXPECT_EQ(data.TopRow(), c.top);
    EXPECT_EQ(data.CursorRow(), c.row);
    EXPECT_EQ(data.FirstColumn(), 0);
    EXPECT_EQ(data.CursorColumn(), 4);
    EXPECT_EQ(data.CursorFuse(), c.fuse);
  }
}

// ---- Vectors ------------------------------------------------------------------------------------

struct Table {
  explicit Table(int16_t length, int count) : buffer(0, 16), table(length, &buffer) {
    for (int i = 0; i < count; ++i) {
      std::string v(static_cast<size_t>(length), static_cast<char>('0' + i % 2));
      v[0] = static_cast<char>('A' + i % 26);
      table.Append(v.c_str());
    }
  }
  std::string Get(int i) {
    std::vector<char> out(static_cast<size_t>(table.recordSize) + 1);
    table.Get(i, out.data());
    return out.data();
  }
  TBuffer buffer;
  TVectorTable table;
};

TEST(VectorEdit, InsertCutAndDeleteTheLastRecord) {
  Table t(4, 3);
  {
    TVecEditData data(&t.table, 40);
    // A click below the last vector puts the cursor on it.
    for (int row : {3, 7}) {
      data.Click(VPane::kVector, 0, row);
      EXPECT_EQ(data.CursorRow(), 2) << row;
    }
    data.Key(VPane::kVector, EditKey::kUp, 2, false);
    data.Key(VPane::kVector, EditKey::kDown, 2, false);
    ASSERT_EQ(data.TopVector() + data.CursorRow(), 2);
    data.CutToClip();
    EXPECT_EQ(t.table.count, 2);
    EXPECT_EQ(data.Clipboard(), "C000");
    // The cursor stays one row past the new last vector: typing there changes nothing, Insert
    // appends the clipboard as the new last vector.
    EXPECT_EQ(data.CursorRow(), 2);
    data.Char(VPane::kVector, 'H', 1);
    EXPECT_FALSE(data.Dirty());
    data.InsertClip();
    EXPECT_EQ(t.table.count, 3);
    EXPECT_EQ(t.Get(2), "C000");
    // Cut every vector, then Insert into the empty table.
    for (int i = 0; i < 3; ++i) {
      data.Key(VPane::kVector, EditKey::kUp, 16, false);
      data.CutToClip();
    }
    EXPECT_EQ(t.table.count, 0);
    data.CutToClip();  // nothing left: nothing happens
    data.Key(VPane::kVector, EditKey::kDown, 1, false);
    EXPECT_EQ(data.CursorRow(), 0);
    data.InsertClip();
    EXPECT_EQ(t.table.count, 1);
    EXPECT_EQ(t.Get(0), "C000");
    data.Key(VPane::kVector, EditKey::kHome, 1, false);
    data.Char(VPane::kVector, 'z', 1);
  }
  EXPECT_EQ(t.Get(0), "Z000");
}

// Cutting the window's top vector when it is the last leaves the window past the end; the next
// click brings the new last vector to the top of the window, shown as the table holds it.
TEST(VectorEdit, AfterCuttingTheLastVectorAtTheTopTheNextClickShowsTheNewLast) {
  Table t(4, 20);
  TVecEditData data(&t.table, 40);
  data.GoToVector(19);
  ASSERT_EQ(data.TopVector(), 19);
  ASSERT_EQ(data.CursorRow(), 0);
  data.CutToClip();
  EXPECT_EQ(t.table.count, 19);
  EXPECT_EQ(data.NumberText(0), "        ");
  data.Click(VPane::kVector, 1, 0);
  EXPECT_EQ(data.TopVector(), 18);
  EXPECT_EQ(data.CursorRow(), 0);
  EXPECT_EQ(data.NumberText(0), "00000019");
  const std::string last = t.Get(18);
  bool modified = true;
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(data.Pin(0, c, &modified), zx::test::At(last, static_cast<size_t>(c))) << c;
    EXPECT_FALSE(modified);
  }
  EXPECT_EQ(data.NumberText(1), "        ");
}

TEST(VectorEdit, MovingAVectorWithCutAndInsert) {
  Table t(4, 10);
  std::vector<std::string> before;
  for (int i = 0; i < 10; ++i)
    before.push_back(t.Get(i));
  TVecEditData data(&t.table, 40);
  data.Click(VPane::kVector, 0, 5);
  data.CutToClip();
  data.Click(VPane::kVector, 0, 2);
  data.InsertClip();
  EXPECT_EQ(t.table.count, 10);
  const int order[] = {0, 1, 5, 2, 3, 4, 6, 7, 8, 9};
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(t.Get(i), before[static_cast<size_t>(order[i])]) << i;
}

TEST(VectorEdit, PinsRowsAndNumbers) {
  Table t(20, 30);
  TVecEditData data(&t.table, 40);
  // Right from pin 20 goes to pin 1 of the next vector; End shows pin 20.
  data.Key(VPane::kVector, EditKey::kEnd, 1, false);
  EXPECT_EQ(data.CurrentPinText(), "020");
  data.Key(VPane::kVector, EditKey::kRight, 1, false);
  EXPECT_EQ(data.CursorRow(), 1);
  EXPECT_EQ(data.CurrentPinText(), "001");
  // Pin letters: lower case stored upper case; other letters ignored.
  EXPECT_TRUE(data.Char(VPane::kVector, 'x', 1));
  EXPECT_FALSE(data.Char(VPane::kVector, 'a', 1));
  bool modified = false;
  EXPECT_EQ(data.Pin(1, 0, &modified), 'X');
  EXPECT_TRUE(modified);
  // With the caret on the last two digits of the row showing 00000012, "2" then "5" brings
  // vector 25 onto that row.
  data.Key(VPane::kVector, EditKey::kDown, 10, false);
  ASSERT_EQ(data.NumberText(data.CursorRow()), "00000012");
  data.Click(VPane::kNumber, 6, data.CursorRow());
  data.Char(VPane::kNumber, '2', 1);
  data.Char(VPane::kNumber, '5', 1);
  EXPECT_EQ(data.NumberText(data.CursorRow()), "00000025");
  // The number takes digits only: anything else is refused and moves nothing.
  for (char32_t ch : {U'/', U':', U'A', U'a', U'x', U' '}) {
    SCOPED_TRACE(static_cast<int>(ch));
    const int top = data.TopVector(), row = data.CursorRow(), caret = data.NumberCaret();
    EXPECT_FALSE(data.Char(VPane::kNumber, ch, 1));
    EXPECT_EQ(data.TopVector(), top);
    EXPECT_EQ(data.CursorRow(), row);
    EXPECT_EQ(data.NumberCaret(), caret);
    EXPECT_EQ(data.NumberText(data.CursorRow()), "00000025");
  }
  // Past the count: the last vector.
  data.Click(VPane::kNumber, 5, data.CursorRow());
  data.Char(VPane::kNumber, '9', 1);
  EXPECT_EQ(data.TopVector(), 29);
  EXPECT_EQ(data.CursorRow(), 0);
  // The vertical thumb is the cursor's vector.
  data.GoToCursorVector(3);
  EXPECT_EQ(data.TopVector() + data.CursorRow(), 3);
}

// Every key that scrolls, pressed in turn with its repeat count, against where the window
// and the cursor must then be: past the window's last row the top vector moves by the rows the
// cursor went past, above its first row by the rows asked.
TEST(VectorEdit, EveryScrollKeyMovesTheWindowAndTheCursorAsAsked) {
  struct Step {
    VPane pane;
    EditKey key;
    int count;
    bool ctrl;
    int top, row, firstPin, cursorPin, caret;
  };
  constexpr VPane V = VPane::kVector, N = VPane::kNumber;
  using K = EditKey;
  struct Case {
    const char* what;
    int16_t length;
    int vectors;
    int columns;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"30 vectors of 20 pins in 40 columns",
       20,
       30,
       40,
       {
           {V, K::kDown, 20, false, 5, 15, 0, 0, 0},
           {V, K::kUp, 13, false, 5, 2, 0, 0, 0},
           {V, K::kUp, 5, false, 0, 0, 0, 0, 0},
           {V, K::kDown, 3, false, 0, 3, 0, 0, 0},
           {V, K::kDown, 13, false, 1, 15, 0, 0, 0},
           {V, K::kDown, 1, false, 2, 15, 0, 0, 0},
           {V, K::kUp, 16, false, 0, 0, 0, 0, 0},
           {V, K::kDown, 1, false, 0, 1, 0, 0, 0},
           {V, K::kUp, 2, false, 0, 0, 0, 0, 0},
           {V, K::kDown, 3, false, 0, 3, 0, 0, 0},
           {V, K::kPageDown, 1, false, 16, 3, 0, 0, 0},
           {V, K::kPageDown, 1, false, 29, 0, 0, 0, 0},
           {V, K::kPageUp, 1, false, 13, 0, 0, 0, 0},
           {V, K::kDown, 1, false, 13, 1, 0, 0, 0},
           {V, K::kPageUp, 2, false, 0, 1, 0, 0, 0},
           {V, K::kDown, 40, false, 26, 3, 0, 0, 0},
           {V, K::kPageUp, 1, false, 10, 3, 0, 0, 0},
           {V, K::kUp, 20, false, 0, 0, 0, 0, 0},
           {V, K::kDown, 2, false, 0, 2, 0, 0, 0},
           {V, K::kPageDown, 1, true, 29, 0, 0, 0, 0},
           {V, K::kUp, 1, false, 28, 0, 0, 0, 0},
           {V, K::kDown, 1, false, 28, 1, 0, 0, 0},
           {V, K::kUp, 20, false, 8, 0, 0, 0, 0},
           {V, K::kPageUp, 1, true, 0, 0, 0, 0, 0},
           {V, K::kEnd, 1, false, 0, 0, 0, 19, 0},
           {V, K::kLeft, 3, false, 0, 0, 0, 16, 0},
           {V, K::kHome, 1, false, 0, 0, 0, 0, 0},
           {V, K::kRight, 19, false, 0, 0, 0, 19, 0},
           {V, K::kRight, 1, false, 0, 1, 0, 0, 0},
           {V, K::kBackspace, 1, false, 0, 0, 0, 19, 0},
           {N, K::kRight, 3, false, 0, 0, 0, 19, 3},
           {N, K::kRight, 9, false, 0, 0, 0, 19, 7},
           {N, K::kLeft, 2, false, 0, 0, 0, 19, 5},
           {N, K::kBackspace, 9, false, 0, 0, 0, 19, 0},
           {N, K::kEnd, 1, false, 0, 0, 0, 19, 7},
           {N, K::kHome, 1, false, 0, 0, 0, 19, 0},
           {N, K::kDown, 17, false, 2, 15, 0, 19, 0},
           {N, K::kUp, 16, false, 0, 0, 0, 19, 0},
           {N, K::kPageDown, 1, false, 16, 0, 0, 19, 0},
           {N, K::kPageUp, 1, true, 0, 0, 0, 19, 0},
       }},
      {"5 vectors of 20 pins in 8 columns",
       20,
       5,
       8,
       {
           {V, K::kDown, 10, false, 0, 4, 0, 0, 0},
           {V, K::kUp, 1, false, 0, 3, 0, 0, 0},
           {V, K::kDown, 16, false, 4, 0, 0, 0, 0},
           {V, K::kUp, 3, false, 1, 0, 0, 0, 0},
           {V, K::kPageDown, 1, false, 4, 0, 0, 0, 0},
           {V, K::kPageUp, 1, false, 0, 0, 0, 0, 0},
           {V, K::kEnd, 1, false, 0, 0, 12, 7, 0},
           {V, K::kLeft, 8, false, 0, 0, 11, 0, 0},
           {V, K::kRight, 8, false, 0, 0, 12, 7, 0},
           {V, K::kHome, 1, false, 0, 0, 0, 0, 0},
           {V, K::kLeft, 1, false, 0, 0, 12, 7, 0},
           {V, K::kRight, 1, false, 0, 1, 0, 0, 0},
       }},
      {"no vectors",
       20,
       0,
       40,
       {
           {V, K::kDown, 3, false, 0, 0, 0, 0, 0},
           {V, K::kUp, 3, false, 0, 0, 0, 0, 0},
           {V, K::kPageDown, 2, false, 0, 0, 0, 0, 0},
           {V, K::kPageDown, 1, true, 0, 0, 0, 0, 0},
           {V, K::kEnd, 1, false, 0, 0, 0, 19, 0},
       }},
  };
  for (const Case& c : cases) {
    Table t(c.length, c.vectors);
    TVecEditData data(&t.table, c.columns);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      SCOPED_TRACE(std::string(c.what) + ", step " + std::to_string(i + 1));
      EXPECT_TRUE(data.Key(s.pane, s.key, s.count, s.ctrl));
      EXPECT_EQ(data.TopVector(), s.top);
      EXPECT_EQ(data.CursorRow(), s.row);
      EXPECT_EQ(data.FirstPin(), s.firstPin);
      EXPECT_EQ(data.CursorPin(), s.cursorPin);
      EXPECT_EQ(data.NumberCaret(), s.caret);
    }
  }
}

TEST(VectorEdit, ARecordSizeOfZeroCannotBeEdited) {
  Table t(4, 2);
  t.table.recordSize = 0;
  TVecEditData data(&t.table, 40);
  EXPECT_FALSE(data.Editable());
  EXPECT_EQ(data.Count(), 0);
  data.Char(VPane::kVector, 'H', 3);
  data.InsertClip();
  data.CutToClip();
  data.Key(VPane::kVector, EditKey::kRight, 5, false);
  data.Key(VPane::kVector, EditKey::kEnd, 1, false);
  data.Key(VPane::kVector, EditKey::kPageDown, 1, true);
  data.Key(VPane::kVector, EditKey::kLeft, 1, false);
  EXPECT_EQ(data.CursorPin(), 0);
  data.Key(VPane::kVector, EditKey::kUp, 1, false);
  EXPECT_EQ(t.table.count, 2);
  EXPECT_EQ(data.CursorPin(), 0);
  EXPECT_EQ(data.FirstPin(), 0);
  EXPECT_EQ(data.CursorRow(), 0);
  EXPECT_EQ(data.TopVector(), 0);
  bool modified = false;
  EXPECT_EQ(data.Pin(0, 0, &modified), 0);
}

// The fourteen pin letters are taken in either case and stored upper case; every other
// character (a NUL, other letters, characters past ASCII whose low byte is a pin letter) is
// refused and changes nothing.
TEST(VectorEdit, OnlyThePinLettersAreTaken) {
  const std::string letters = "01BCDFHKLNPUXZ";
  for (char32_t ch = 0; ch < 0x200; ++ch) {
    SCOPED_TRACE(static_cast<int>(ch));
    const char32_t upper = ch >= 'a' && ch <= 'z' ? ch - ('a' - 'A') : ch;
    const bool pin =
        upper != 0 && upper < 0x80 && letters.find(static_cast<char>(upper)) != std::string::npos;
    Table t(2, 1);
    {
      TVecEditData data(&t.table, 40);
      EXPECT_EQ(data.Char(VPane::kVector, ch, 1), pin);
      EXPECT_EQ(data.CursorPin(), pin ? 1 : 0);
    }
    EXPECT_EQ(t.Get(0), pin ? std::string(1, static_cast<char>(upper)) + "0" : "A0");
  }
}

}  // namespace
