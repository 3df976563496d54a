// The buffer editor's model without a window: the window over the paged buffer, keys, clicks,
// hex and text entry through the code pages, the live checksum, the block operations and the
// search with its placement of the hit.
#include "app/mem_edit_data.h"

#include <gtest/gtest.h>

#include <iconv.h>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/code_page.h"
#include "app/search_pattern_edit.h"

namespace {

using zx::app::CMemEditData;
using zx::app::CodePage;
using zx::app::CodePageId;
using zx::app::EditKey;
using Pane = CMemEditData::Pane;

// A buffer of `size` bytes in 16 KB pages holding the low byte of each address.
std::unique_ptr<TBuffer> Counting(int size) {
  auto buffer = std::make_unique<TBuffer>(size, 16);
  for (int a = 0; a < size; ++a)
    buffer->SetByte(a, static_cast<uint8_t>(a));
  buffer->modified = 0;
  return buffer;
}

void SetPattern(CMemEditData& data, const std::string& bytes, int direction) {
  data.search.patternLength = static_cast<int>(bytes.size());
  std::memcpy(data.search.pattern, bytes.data(), bytes.size());
  data.search.direction = direction;
}

TEST(CodePages, MapTypedCharactersAndIgnoreWhatTheyDoNotHave) {
  uint8_t b = 0;
  EXPECT_TRUE(CodePage::Get(CodePageId::kWindows1252).FromUnicode(U'€', &b));
  EXPECT_EQ(b, 0x80);
  EXPECT_TRUE(CodePage::Get(CodePageId::kIso8859_15).FromUnicode(U'€', &b));
  EXPECT_EQ(b, 0xA4);
  EXPECT_FALSE(CodePage::Get(CodePageId::kIso8859_1).FromUnicode(U'€', &b));
  EXPECT_FALSE(CodePage::Get(CodePageId::kWindows1252).FromUnicode(U'Ω', &b));
  EXPECT_TRUE(CodePage::Get(CodePageId::kCp437).FromUnicode(U'Ω', &b));
  EXPECT_EQ(b, 0xEA);
  // What the text pane shows: a blank for 0, a dot for controls and holes.
  const CodePage& ansi = CodePage::Get(CodePageId::kWindows1252);
  EXPECT_EQ(ansi.Display(0), U' ');
  EXPECT_EQ(ansi.Display(0x07), U'.');
  EXPECT_EQ(ansi.Display(0x81), U'.');
  EXPECT_EQ(ansi.Display('A'), U'A');
  EXPECT_EQ(ansi.Display(0xE9), U'é');
}

// The text pane's choice lists the code pages by these names, in this order.
TEST(CodePages, TheirNamesInTheChoice) {
  std::vector<std::string> names;
  for (CodePageId id : CodePage::All())
    names.emplace_back(CodePage::Get(id).Name());
  EXPECT_EQ(names,
            (std::vector<std::string>{"Windows-1252", "ISO-8859-1", "ISO-8859-15", "CP437 (DOS)"}));
}

// The tables agree with the C library's converters, byte for byte.
TEST(CodePages, AgreeWithIconv) {
  const struct {
    CodePageId id;
    const char* name;
  } pages[] = {{CodePageId::kWindows1252, "CP1252"},
               {CodePageId::kIso8859_1, "ISO-8859-1"},
               {CodePageId::kIso8859_15, "ISO-8859-15"},
               {CodePageId::kCp437, "CP437"}};
  for (const auto& p : pages) {
    iconv_t cd = iconv_open("UTF-32LE", p.name);
    if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no converter for " << p.name;
    const CodePage& page = CodePage::Get(p.id);
    for (int byte = 0x20; byte < 256; ++byte) {
      char in[1] = {static_cast<char>(byte)};
      char out[4] = {};
      char* ip = in;
      char* op = out;
      size_t il = 1, ol = 4;
      const bool converted = iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1);
      uint32_t expected = 0;
      if (converted) std::memcpy(&expected, out, 4);
      EXPECT_EQ(page.ToUnicode(static_cast<uint8_t>(byte)), expected) << p.name << " byte " << byte;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
  }
}

TEST(MemEdit, HexNibblesTextCharactersUndoAndTheLiveChecksum) {
  auto buffer = Counting(0x10000);
  buffer->SetByte(0x20, 0xA3);
  const uint32_t before = buffer->Sum(0, 0xFFFF);
  int start = 0x20;
  {
    CMemEditData data(&start, buffer.get(), 1, 1, 0x10000);
    EXPECT_TRUE(data.Char(Pane::kHex, '5'));
    EXPECT_EQ(data.Byte(0), 0x53);
    EXPECT_TRUE(data.Char(Pane::kHex, 'c'));
    EXPECT_EQ(data.Byte(0), 0x5C);
    EXPECT_TRUE(data.Modified(0));
    EXPECT_EQ(data.Cursor(), 1);
    EXPECT_FALSE(data.Char(Pane::kHex, 'g'));
    // The caption's sum includes the typed byte although nothing is written yet.
    EXPECT_EQ(data.RangeSum(0, 0xFFFF), before - 0xA3 + 0x5C);
    EXPECT_EQ(buffer->GetByte(0x20), 0xA3);
    data.Undo();
    EXPECT_EQ(data.Byte(0), 0xA3);
    EXPECT_FALSE(data.Modified(0));
    EXPECT_EQ(data.RangeSum(0, 0xFFFF), before);

    // The text pane: typed Unicode through the code page; what it lacks is ignored.
    EXPECT_TRUE(data.Char(Pane::kText, U'A'));
    EXPECT_TRUE(data.Char(Pane::kText, U'€'));
    EXPECT_FALSE(data.Char(Pane::kText, U'Ω'));
    EXPECT_FALSE(data.Char(Pane::kText, U'\t'));
    data.codePage = CodePageId::kIso8859_15;
    EXPECT_TRUE(data.Char(Pane::kText, U'€'));
    EXPECT_EQ(data.Byte(1), 'A');
    EXPECT_EQ(data.Byte(2), 0x80);
    EXPECT_EQ(data.Byte(3), 0xA4);
    EXPECT_EQ(data.Cursor(), 4);
    // A sum over part of the window, kept across the window's move (which writes it back).
    const uint32_t part = data.RangeSum(0x22, 0x30);
    EXPECT_EQ(part, buffer->Sum(0x22, 0x30) - 0x22 - 0x23 + 0x80 + 0xA4);
    EXPECT_EQ(data.RangeSum(0x30, 0x22), part) << "a range typed end first";
    data.MoveTo(0x1000);
    EXPECT_EQ(data.RangeSum(0x22, 0x30), part);
    EXPECT_EQ(data.RangeSum(0x22, 0x30), buffer->Sum(0x22, 0x30));
  }
  // Leaving the editor (by OK or Escape alike) writes the typed bytes back.
  EXPECT_EQ(buffer->GetByte(0x21), 'A');
  EXPECT_EQ(buffer->GetByte(0x23), 0xA4);
  EXPECT_EQ(start, 0x1000);  // where the window was left
}

// The caption's sum over one range after another, as the range fields change: ranges that
// share one end with the range before, a single byte, the whole buffer, with typed bytes in view
// and again after the window moved on. Each sum counts exactly the bytes of its range, as shown.
TEST(MemEdit, EachRangeSumCountsItsOwnBytes) {
  auto buffer = Counting(0x10000);
  int start = 0x20;
  CMemEditData data(&start, buffer.get(), 1, 1, 0x10000);
  for (char digit : {'9', '9', 'f', 'e', '0', '1'})
    ASSERT_TRUE(data.Char(Pane::kHex, static_cast<char32_t>(digit)));
  // What the editor shows at an address: the window's bytes over the buffer's.
  auto shown = [&](int address) -> uint32_t {
    const int at = address - data.WindowStart();
    return at >= 0 && at < CMemEditData::kWindowSize ? data.Byte(at) : buffer->GetByte(address);
  };
  const std::pair<int, int> ranges[] = {
      {0, 0xFFFF}, {0, 0},       {0x21, 0x30}, {0x21, 0x21}, {0x20, 0x21}, {0x10, 0x21},
      {0, 0x21},   {0x22, 0x22}, {0x22, 0x40}, {0, 0x40},    {0x40, 0x10}, {0, 0xFFFF},
  };
  for (bool moved : {false, true}) {
    for (const auto& [a, b] : ranges) {
      uint32_t expected = 0;
      for (int address = std::min(a, b); address <= std::max(a, b); ++address)
        expected += shown(address);
      EXPECT_EQ(data.RangeSum(a, b), expected) << std::hex << a << ".." << b << " moved " << moved;
    }
    data.MoveTo(0x1000);  // writes the typed bytes back
    ASSERT_EQ(buffer->GetByte(0x21), 0xFE);
  }
}

TEST(MemEdit, MovesOfTheWindowAndTheCursor) {
  struct Case {
    int size;
    int startAt;
    EditKey key;
    bool ctrl;
    int windowStart;  // after the key
  };
  const Case cases[] = {
      {0x10000, 0, EditKey::kPageDown, true, 0xFF10},        // multiple of 16: bottom row blank
      {0x1001, 0, EditKey::kPageDown, true, 0xF10},          // bottom row holds one byte
      {200, 0, EditKey::kPageDown, true, 0},                 // below 240: stays at 0
      {0x10000, 0xFF10, EditKey::kPageDown, false, 0xFF10},  // past the end: ignored
      {0x10000, 0x1000, EditKey::kPageUp, true, 0},
      {0x10000, 0x10, EditKey::kPageUp, false, 0},  // negative: to 0
  };
  for (const Case& c : cases) {
    auto buffer = Counting(c.size);
    int start = c.startAt;
    CMemEditData data(&start, buffer.get(), 1, 1, c.size);
    data.Key(Pane::kHex, c.key, 1, c.ctrl);
    EXPECT_EQ(start, c.windowStart) << c.size << " from " << c.startAt;
  }

  auto buffer = Counting(0x10000);
  int start = 0xFF10;
  CMemEditData data(&start, buffer.get(), 1, 1, 0x10000);
  EXPECT_EQ(data.ValidCount(), 240);
  EXPECT_EQ(data.AddressText(15), "         ");
  EXPECT_EQ(data.AddressText(14), "00000FFF0");
  // Hex Left: low to high nibble, then the previous byte's low nibble; Right back.
  data.Click(Pane::kHex, 4, 2);  // byte 1 of line 2, low nibble
  EXPECT_EQ(data.Cursor(), 33);
  EXPECT_FALSE(data.HighNibbleNext());
  data.Key(Pane::kHex, EditKey::kLeft, 1, false);
  EXPECT_TRUE(data.HighNibbleNext());
  data.Key(Pane::kHex, EditKey::kLeft, 1, false);
  EXPECT_EQ(data.Cursor(), 32);
  EXPECT_FALSE(data.HighNibbleNext());
  // Down and Right on the last line move the window a line ...
  data.Click(Pane::kText, 15, 15);
  data.Key(Pane::kText, EditKey::kDown, 1, false);
  EXPECT_EQ(start, 0xFF20);
  data.Key(Pane::kText, EditKey::kRight, 1, false);
  EXPECT_EQ(start, 0xFF30);
  EXPECT_EQ(data.Cursor(), 240);
  // ... until the window would start past the end: it stays, the cursor still wraps.
  EXPECT_TRUE(data.MoveTo(0xFFF0));
  data.Click(Pane::kText, 15, 15);
  data.Key(Pane::kText, EditKey::kRight, 1, false);
  EXPECT_EQ(start, 0xFFF0);
  EXPECT_EQ(data.Cursor(), 240);
  // The address column: Down by a repeat count past the last row moves the window 16 x n.
  data.MoveTo(0);
  data.Click(Pane::kAddress, 0, 15);
  data.Key(Pane::kAddress, EditKey::kDown, 3, false);
  EXPECT_EQ(start, 0x30);
  EXPECT_EQ(data.Cursor() / 16, 15);
}

TEST(MemEdit, TypingAnAddressMovesTheWindowSoTheCursorLineShowsIt) {
  auto buffer = Counting(0x10000);
  int start = 0;
  CMemEditData data(&start, buffer.get(), 1, 1, 0x10000);
  data.Click(Pane::kAddress, 5, 2);  // caret on the sixth digit of line 2 ("000000020")
  for (char c : std::string("1234"))
    EXPECT_TRUE(data.Char(Pane::kAddress, static_cast<char32_t>(c)));
  EXPECT_EQ(data.AddressText(2), "000001234");
  EXPECT_EQ(start, 0x1234 - 32);
  EXPECT_EQ(data.AddressCaret(), 8);
  // Past the size the window stays; a letter in radix 10 changes nothing but is taken.
  data.Click(Pane::kAddress, 3, 2);
  const int before = start;
  EXPECT_TRUE(data.Char(Pane::kAddress, 'F'));
  EXPECT_EQ(start, before);
  data.ToggleRadix();
  data.Click(Pane::kAddress, 5, 2);
  EXPECT_TRUE(data.Char(Pane::kAddress, 'A'));
  EXPECT_EQ(start, before);
  EXPECT_EQ(data.AddressCaret(), 5) << "the letter is not a digit of radix 10";
  EXPECT_FALSE(data.Char(Pane::kAddress, 'x'));
}

// A click puts the cursor on the cell clicked: in the text a byte a cell, in the hex two digits
// and a blank a byte (the blank stands for its second digit), in the address column the caret
// on the digit and the cursor on that line. A click beyond a pane's cells lands on the nearest.
TEST(MemEdit, AClickLandsOnTheCellClickedOrTheNearestOne) {
  const struct {
    const char* what;
    Pane pane;
    int column, row;
    int cursor;
    bool highNibble = true;
    int caret = 0;
  } cases[] = {
      {"text: the first byte", Pane::kText, 0, 0, 0},
      {"text: byte 7 of line 3", Pane::kText, 7, 3, 55},
      {"text: the last byte of the last line", Pane::kText, 15, 15, 255},
      {"text: one past the line's end", Pane::kText, 16, 2, 47},
      {"text: far past the line's end", Pane::kText, 40, 2, 47},
      {"text: before the line's start", Pane::kText, -1, 2, 32},
      {"text: below the last line", Pane::kText, 3, 20, 243},
      {"hex: byte 0's first digit", Pane::kHex, 0, 1, 16},
      {"hex: byte 0's second digit", Pane::kHex, 1, 1, 16, false},
      {"hex: the blank after byte 0", Pane::kHex, 2, 1, 16, false},
      {"hex: byte 1's first digit", Pane::kHex, 3, 1, 17},
      {"hex: the last byte's second digit", Pane::kHex, 46, 1, 31, false},
      {"hex: one past the line's end", Pane::kHex, 47, 1, 31, false},
      {"hex: before the line's start", Pane::kHex, -1, 1, 16},
      {"address: the fifth digit", Pane::kAddress, 4, 2, 32, true, 4},
      {"address: past the last digit", Pane::kAddress, 9, 2, 32, true, 8},
  };
  auto buffer = Counting(0x1000);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int start = 0;
    CMemEditData data(&start, buffer.get(), 1, 1, 0x1000);
    data.Click(c.pane, c.column, c.row);
    EXPECT_EQ(data.Cursor(), c.cursor);
    EXPECT_EQ(data.HighNibbleNext(), c.highNibble);
    EXPECT_EQ(data.AddressCaret(), c.caret);
  }
}

TEST(MemEdit, TheLastByteOfA64MiBBufferCanBeReached) {
  constexpr int kSize = 64 << 20;
  TBuffer buffer(kSize, 16);
  buffer.SetByte(kSize - 1, 0x5A);
  int start = 0;
  CMemEditData data(&start, &buffer, 1, 1, kSize);
  data.Key(Pane::kHex, EditKey::kPageDown, 1, true);
  EXPECT_EQ(start, kSize - 240);
  EXPECT_EQ(data.ValidCount(), 240);
  EXPECT_EQ(data.Byte(239), 0x5A);
  EXPECT_EQ(data.AddressText(14), "003FFFFF0");
  EXPECT_EQ(data.AddressText(15), "         ");
}

TEST(MemEdit, EmptyBuffersAndRangesAreHarmless) {
  TBuffer buffer(0, 16);
  int start = 12345;
  CMemEditData data(&start, &buffer, 1, 2, 0);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(data.ValidCount(), 0);
  EXPECT_EQ(data.RangeSum(0, 100), 0u);
  EXPECT_FALSE(data.MoveTo(0));
  data.Fill({0, 10, 0});
  SetPattern(data, "\xFF", 1);
  EXPECT_FALSE(data.Next());
  EXPECT_EQ(buffer.Size(), 0);
}

TEST(MemEdit, BlockOperationsCrossPageBoundaries) {
  auto buffer = Counting(0x10000);
  int start = 0x3FF0;
  CMemEditData data(&start, buffer.get(), 1, 2, 0x10000);
  data.Char(Pane::kHex, '7');  // typed before the fill: written back first, then filled over
  data.Fill({0x4008, 0x3FF8, 0xAA});
  EXPECT_EQ(data.fillRange.from, 0x3FF8);
  for (int a = 0x3FF8; a <= 0x4008; ++a)
    EXPECT_EQ(buffer->GetByte(a), 0xAA) << a;
  EXPECT_EQ(buffer->GetByte(0x3FF0), 0x70);
  EXPECT_EQ(buffer->GetByte(0x4009), 0x09);
  EXPECT_EQ(data.Byte(8), 0xAA);  // the window was read again

  // Overlapping copy across the boundary, forward and backward.
  auto copy = Counting(0x10000);
  int s2 = 0;
  CMemEditData c(&s2, copy.get(), 1, 2, 0x10000);
  c.Copy({0x3FF0, 0x400F, 0x3FF8});  // up by 8
  for (int i = 0; i < 0x20; ++i)
    ASSERT_EQ(copy->GetByte(0x3FF8 + i), static_cast<uint8_t>(0xF0 + i)) << i;
  auto down = Counting(0x10000);
  int s4 = 0;
  CMemEditData d(&s4, down.get(), 1, 2, 0x10000);
  d.Copy({0x4000, 0x401F, 0x3FFC});  // down by 4
  for (int i = 0; i < 0x20; ++i)
    ASSERT_EQ(down->GetByte(0x3FFC + i), i) << i;

  // Word swap across the boundary; width 0 and 1 change nothing.
  auto swap = Counting(0x10000);
  int s3 = 0;
  CMemEditData w(&s3, swap.get(), 1, 2, 0x10000);
  w.Swap({0x3FFE, 0x4001, 4});
  EXPECT_EQ(swap->GetByte(0x3FFE), 0x01);
  EXPECT_EQ(swap->GetByte(0x3FFF), 0x00);
  EXPECT_EQ(swap->GetByte(0x4000), 0xFF);
  EXPECT_EQ(swap->GetByte(0x4001), 0xFE);
  swap->modified = 0;
  w.Swap({0, 15, 1});
  w.Swap({0, 15, 0});
  EXPECT_EQ(swap->GetByte(0), 0);
  EXPECT_EQ(swap->GetByte(1), 1);
}

// Where a search hit puts the window, the cursor and the highlight.
TEST(MemEdit, SearchPlacesTheHitWholeInView) {
  struct Case {
    const char* name;
    int matchAt;  // first byte of the only match
    int length;
    int direction;
    int from;  // cursor address before the search
    int windowStart, cursor, matchStart, matchEnd;
  };
  const Case cases[] = {
      // Forward, ending at 0x1234: window 0x1200, cursor on 0x1235.
      {"forward", 0x1232, 3, 1, 0, 0x1200, 0x35, 0x32, 0x35},
      // Forward, ending exactly at a window boundary (last byte 0x12FF).
      {"forward at edge", 0x12FD, 3, 1, 0, 0x12FD + 3 - 16, 16, 13, 16},
      // Forward, ending at the buffer's last byte: the cursor stands just past it.
      {"forward at the end", 0xFFFD, 3, 1, 0, 0xFFF0, 16, 13, 16},
      // Forward at address 0.
      {"forward at 0", 0, 4, 1, 0, 0, 4, 0, 4},
      // Backward, 0x1000..0x1002: e = 255 moves to 239.
      {"backward", 0x1000, 3, 0, 0x2000, 0x0F10, 239, 240, 243},
      // Backward with the match's last byte just past the window (e + n = 256).
      {"backward at edge", 0x10FF, 2, 0, 0x2000, 0x1010, 238, 239, 241},
      // Backward at address 0: nothing before the window.
      {"backward at 0", 0, 3, 0, 0x2000, 0, 0, 0, 3},
  };
  for (const Case& c : cases) {
    TBuffer buffer(0x10000, 16);
    const std::string pattern = std::string("\x11\x22\x33\x44", static_cast<size_t>(c.length));
    for (int i = 0; i < c.length; ++i)
      buffer.SetByte(c.matchAt + i, static_cast<uint8_t>(pattern[static_cast<size_t>(i)]));
    int start = c.from;
    CMemEditData data(&start, &buffer, 1, 1, 0x10000);
    SetPattern(data, pattern, c.direction);
    ASSERT_TRUE(data.Next()) << c.name;
    EXPECT_EQ(start, c.windowStart) << c.name;
    EXPECT_EQ(data.Cursor(), c.cursor) << c.name;
    EXPECT_EQ(data.MatchStart(), c.matchStart) << c.name;
    EXPECT_EQ(data.MatchEnd(), c.matchEnd) << c.name;
    EXPECT_GE(data.MatchStart(), 0) << c.name;
    EXPECT_LE(data.MatchEnd(), 256) << c.name;
    for (int i = data.MatchStart(); i < data.MatchEnd(); ++i)
      EXPECT_EQ(data.Byte(i),
                static_cast<uint8_t>(pattern[static_cast<size_t>(i - data.MatchStart())]))
          << c.name;
    EXPECT_TRUE(data.TakeMatch(Pane::kHex));
    EXPECT_FALSE(data.TakeMatch(Pane::kHex));  // drawn once
    // Next continues past the hit: the only match is not found again.
    EXPECT_FALSE(data.Next()) << c.name;
    EXPECT_EQ(start, c.windowStart) << c.name;
  }
}

TEST(MemEdit, SearchRefusesEmptyAndOverlongPatternsAndFindsAcrossPages) {
  auto buffer = Counting(0x10000);
  int start = 0;
  CMemEditData data(&start, buffer.get(), 1, 1, 0x10000);
  SetPattern(data, "", 1);
  EXPECT_FALSE(data.Next());
  data.search.patternLength = 50;
  EXPECT_FALSE(data.Next());
  EXPECT_EQ(data.search.position, 0);
  // A pattern across the first page boundary (0x3FFE..0x4001).
  const std::string pattern("\x99\x11\x77\x33");
  for (int i = 0; i < 4; ++i)
    buffer->SetByte(0x3FFE + i, static_cast<uint8_t>(pattern[static_cast<size_t>(i)]));
  SetPattern(data, pattern, 1);
  ASSERT_TRUE(data.Next());
  EXPECT_EQ(data.CursorAddress(), 0x4002);
  data.search.direction = 0;
  data.Key(Pane::kHex, EditKey::kPageDown, 1, false);
  ASSERT_TRUE(data.Next());
  EXPECT_EQ(data.CursorAddress(), 0x3FFD);
}

TEST(SearchPattern, TheTwoPanesEditOnePatternWithinItsLimit) {
  TSearchSpec spec;
  zx::app::SearchPatternEdit edit(spec);
  using P = zx::app::SearchPatternEdit::Pane;
  EXPECT_TRUE(edit.Key(P::kText, EditKey::kBackspace, 1));  // at 0: nothing
  EXPECT_EQ(edit.Length(), 0);
  for (int i = 0; i < 50; ++i)
    edit.Char(P::kText, U'a' + static_cast<char32_t>(i % 26), CodePageId::kWindows1252);
  EXPECT_EQ(edit.Length(), CMemEditData::kPatternLimit);
  EXPECT_EQ(spec.pattern[48], 'a' + 48 % 26);
  EXPECT_EQ(spec.pattern[49], 0);  // the fiftieth changes nothing
  EXPECT_EQ(edit.FirstShown(), 49 - 27);
  // Home, then hex digits overwrite nibble by nibble.
  edit.Key(P::kHex, EditKey::kHome, 1);
  edit.Char(P::kHex, '4', CodePageId::kWindows1252);
  EXPECT_EQ(edit.CaretColumn(P::kHex), 1);
  edit.Char(P::kHex, 'F', CodePageId::kWindows1252);
  EXPECT_EQ(spec.pattern[0], 0x4F);
  EXPECT_EQ(edit.Cursor(), 1);
  EXPECT_FALSE(edit.Char(P::kHex, 'G', CodePageId::kWindows1252));
  // Delete and Backspace close the gap.
  edit.Key(P::kText, EditKey::kDelete, 1);
  EXPECT_EQ(edit.Length(), 48);
  EXPECT_EQ(spec.pattern[1], 'c');
  edit.Key(P::kText, EditKey::kBackspace, 1);
  EXPECT_EQ(spec.pattern[0], 'c');
  // End on a 40-byte pattern shows bytes 13..40 with the cursor after the last.
  spec.patternLength = 40;
  edit.Key(P::kText, EditKey::kEnd, 1);
  EXPECT_EQ(edit.Cursor(), 40);
  EXPECT_EQ(edit.FirstShown(), 13);
  // A click past the end stops at the end.
  edit.Click(P::kText, 55);
  EXPECT_EQ(edit.Cursor(), 40);
}

// Left and Right: the text pane moves a byte within the pattern; the hex pane moves a nibble,
// high to low within a byte and on to the next byte's high nibble (at the start Left only
// turns to the low nibble, at the end Right only turns the nibble). The shown window follows.
TEST(SearchPattern, LeftAndRightMoveByByteInTextAndByNibbleInHex) {
  using P = zx::app::SearchPatternEdit::Pane;
  struct Case {
    const char* what;
    int caret, firstShown;
    P pane;
    EditKey key;
    int count;
    int wantCaret;
    bool wantHigh;
    int wantFirstShown;
  };
  const Case cases[] = {
      {"text left", 5, 0, P::kText, EditKey::kLeft, 2, 3, true, 0},
      {"text left at 0", 0, 0, P::kText, EditKey::kLeft, 1, 0, true, 0},
      {"text left scrolls", 30, 30, P::kText, EditKey::kLeft, 1, 29, true, 29},
      {"text right stops at the end", 38, 12, P::kText, EditKey::kRight, 3, 40, true, 13},
      {"hex right: low nibble", 5, 0, P::kHex, EditKey::kRight, 1, 5, false, 0},
      {"hex right: next byte", 5, 0, P::kHex, EditKey::kRight, 2, 6, true, 0},
      {"hex right at the end", 40, 13, P::kHex, EditKey::kRight, 2, 40, true, 13},
      {"hex right scrolls", 40 - 13, 0, P::kHex, EditKey::kRight, 2, 28, true, 1},
      {"hex left: the byte before, low", 5, 0, P::kHex, EditKey::kLeft, 1, 4, false, 0},
      {"hex left: its high nibble", 5, 0, P::kHex, EditKey::kLeft, 2, 4, true, 0},
      {"hex left three nibbles", 5, 0, P::kHex, EditKey::kLeft, 3, 3, false, 0},
      {"hex left at 0", 0, 0, P::kHex, EditKey::kLeft, 1, 0, false, 0},
      {"hex left at 0 twice", 0, 0, P::kHex, EditKey::kLeft, 2, 0, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TSearchSpec spec;
    spec.patternLength = 40;
    for (int i = 0; i < 40; ++i)
      spec.pattern[i] = static_cast<uint8_t>(i);
    spec.caret = c.caret;
    spec.firstShown = c.firstShown;
    zx::app::SearchPatternEdit edit(spec);
    EXPECT_TRUE(edit.Key(c.pane, c.key, c.count));
    EXPECT_EQ(edit.Cursor(), c.wantCaret);
    EXPECT_EQ(edit.HighNibbleNext(), c.wantHigh);
    EXPECT_EQ(edit.FirstShown(), c.wantFirstShown);
    EXPECT_EQ(edit.Length(), 40);  // moves change no byte
    EXPECT_EQ(spec.pattern[39], 39);
  }
  // Keys the pattern field does not take are left to the window.
  TSearchSpec spec;
  zx::app::SearchPatternEdit edit(spec);
  for (const EditKey key : {EditKey::kUp, EditKey::kDown, EditKey::kPageUp, EditKey::kPageDown})
    EXPECT_FALSE(edit.Key(P::kHex, key, 1));
}

}  // namespace
