// The three editors' models driven through sequences of keys, clicks, characters and scroll-bar
// moves, one table row per step: after every step the place of the window and the cursor and
// the number of bytes typed over but not yet written back are exact, and everything the panes
// would show (every address, byte, fuse and pin letter in view, the current address) agrees
// with the buffer underneath; after the editor is gone the buffer holds exactly what was typed
// and nothing else, and is marked modified only when something was written.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/log_edit_data.h"
#include "app/mem_edit_data.h"
#include "app/vec_edit_data.h"
#include "buffers/buffer.h"
#include "buffers/vector_table.h"

namespace zx::app {
namespace {

// ---- Steps --------------------------------------------------------------------------------------

// One step: "<pane> <key>[*n]", "<pane> ^<key>" (Ctrl held), "<pane> '<c>'[*n]" (a typed
// character), "click <pane> <column> <row>", or a command of the editor ("undo", "radix",
// "row <n>", "col <n>", "vec <n>"). `state` is what the model shows after it.
struct Step {
  const char* input;
  const char* state;
};

struct Input {
  std::string word;  // the pane letter, "click" or the command
  char pane = 0;
  bool isKey = false, isChar = false, ctrl = false;
  EditKey key = EditKey::kLeft;
  char32_t ch = 0;
  int count = 1;
  int a = 0, b = 0;
};

Input Parse(const std::string& text) {
  static const struct {
    const char* name;
    EditKey key;
  } kKeys[] = {
      {"Left", EditKey::kLeft},    {"Right", EditKey::kRight},   {"Up", EditKey::kUp},
      {"Down", EditKey::kDown},    {"Home", EditKey::kHome},     {"End", EditKey::kEnd},
      {"PgUp", EditKey::kPageUp},  {"PgDn", EditKey::kPageDown}, {"Backspace", EditKey::kBackspace},
      {"Delete", EditKey::kDelete}};
  Input in;
  std::istringstream s(text);
  s >> in.word;
  if (in.word == "click") {
    std::string pane;
    s >> pane >> in.a >> in.b;
    in.pane = pane[0];
    return in;
  }
  if (in.word.size() != 1) {
    s >> in.a;
    return in;
  }
  in.pane = in.word[0];
  std::string what;
  s >> what;
  const size_t star = what.find('*');
  if (star != std::string::npos) {
    in.count = std::stoi(what.substr(star + 1));
    what.resize(star);
  }
  if (what.size() == 3 && what[0] == '\'' && what[2] == '\'') {
    in.isChar = true;
    in.ch = static_cast<unsigned char>(what[1]);
    return in;
  }
  if (!what.empty() && what[0] == '^') {
    in.ctrl = true;
    what.erase(0, 1);
  }
  for (const auto& k : kKeys) {
    if (what == k.name) {
      in.isKey = true;
      in.key = k.key;
      return in;
    }
  }
  ADD_FAILURE() << "no such step: " << text;
  return in;
}

std::string Padded(int64_t value, int radix, int width) {
  char text[32];
  std::snprintf(text, sizeof text, radix == 16 ? "%0*llX" : "%0*lld", width,
                static_cast<long long>(value));
  return text;
}

// ---- The buffer editor
// ---------------------------------------------------------------------------

// A byte for each address that differs from its neighbours and from the bytes 16 and 256
// addresses away, so a window read at the wrong place never looks right.
uint8_t Pattern(int address) {
  return static_cast<uint8_t>(address * 13 + (address >> 4) * 5 + (address >> 8));
}

// Everything the panes show agrees with the buffer and the cursor; returns the number of
// window bytes typed over.
int CheckMemPanes(const CMemEditData& d, const TBuffer& buffer, int size) {
  const int start = d.WindowStart();
  const int radix = d.Radix();
  EXPECT_EQ(d.ValidCount(), std::min(size - start, 256));
  for (int line = 0; line < 16; ++line) {
    const int address = start + 16 * line;
    EXPECT_EQ(d.AddressText(line), address < size ? Padded(address, radix, 9) : std::string(9, ' '))
        << "line " << line;
  }
  EXPECT_EQ(d.CurrentAddressText(), Padded(start + d.Cursor(), radix, 9));
  EXPECT_EQ(d.CaretColumn(CMemEditData::Pane::kHex),
            3 * (d.Cursor() % 16) + (d.HighNibbleNext() ? 0 : 1));
  EXPECT_EQ(d.CaretColumn(CMemEditData::Pane::kText), d.Cursor() % 16);
  EXPECT_EQ(d.CaretColumn(CMemEditData::Pane::kAddress), d.AddressCaret());
  EXPECT_EQ(d.CursorRow(), d.Cursor() / 16);
  int modified = 0;
  for (int i = 0; i < 256; ++i) {
    if (d.Modified(i)) {
      ++modified;
      if (i < d.ValidCount()) {
        EXPECT_NE(d.Byte(i), buffer.GetByte(start + i)) << "offset " << i;
      }
    } else if (i < d.ValidCount()) {
      EXPECT_EQ(d.Byte(i), buffer.GetByte(start + i)) << "offset " << i;
    }
  }
  return modified;
}

std::string MemState(const CMemEditData& d, int modified, char handled) {
  char text[96];
  std::snprintf(text, sizeof text, "w=%05X c=%d %c a=%d m=%d %c", d.WindowStart(), d.Cursor(),
                d.HighNibbleNext() ? 'H' : 'L', d.AddressCaret(), modified, handled);
  return text;
}

char MemStep(CMemEditData& d, const Input& in) {
  using Pane = CMemEditData::Pane;
  const Pane pane = in.pane == 'A' ? Pane::kAddress : in.pane == 'H' ? Pane::kHex : Pane::kText;
  if (in.word == "click") {
    d.Click(pane, in.a, in.b);
    return '.';
  }
  if (in.word == "undo") {
    d.Undo();
    return '.';
  }
  if (in.word == "radix") {
    d.ToggleRadix();
    return '.';
  }
  if (in.isKey) return d.Key(pane, in.key, in.count, in.ctrl) ? '+' : '-';
  return d.Char(pane, in.ch, in.count) ? '+' : '-';
}

struct MemCase {
  const char* what;
  int size;
  int start;
  std::vector<Step> steps;
  std::vector<std::pair<int, uint8_t>> written;  // the bytes that differ afterwards
  int startAfter;
};

TEST(EditorKeys, TheBufferEditorShowsEveryKeysEffectExactly) {
  const std::vector<MemCase> cases = {
      {"the hex pane",
       0x1000,
       0x100,
       {
           {"H Right", "w=00100 c=0 L a=0 m=0 +"},
           {"H Right", "w=00100 c=1 H a=0 m=0 +"},
           {"H Left", "w=00100 c=0 L a=0 m=0 +"},
           {"H Left", "w=00100 c=0 H a=0 m=0 +"},
           {"H Left", "w=000F0 c=15 L a=0 m=0 +"},  // the first line: the window moves up
           {"H Home", "w=000F0 c=0 H a=0 m=0 +"},
           {"H End", "w=000F0 c=15 H a=0 m=0 +"},
           {"H Down", "w=000F0 c=31 H a=0 m=0 +"},
           {"H Up", "w=000F0 c=15 H a=0 m=0 +"},
           {"H Up", "w=000E0 c=15 H a=0 m=0 +"},
           {"H Down", "w=000E0 c=31 H a=0 m=0 +"},
           {"H Down", "w=000E0 c=47 H a=0 m=0 +"},
           {"H PgDn", "w=001E0 c=47 H a=0 m=0 +"},
           {"H PgUp", "w=000E0 c=47 H a=0 m=0 +"},
           {"H PgUp", "w=00000 c=47 H a=0 m=0 +"},
           {"H ^PgDn", "w=00F10 c=47 H a=0 m=0 +"},
           {"H PgDn", "w=00F10 c=47 H a=0 m=0 +"},  // past the end: ignored
           {"click H 46 15", "w=00F10 c=255 L a=0 m=0 ."},
           {"H Right", "w=00F20 c=240 H a=0 m=0 +"},
           {"H ^PgDn", "w=00F10 c=240 H a=0 m=0 +"},
           {"H Backspace", "w=00F10 c=239 L a=0 m=0 +"},
           {"H Delete", "w=00F10 c=239 L a=0 m=0 -"},
           {"click H 3 0", "w=00F10 c=1 H a=0 m=0 ."},
           {"click H 5 1", "w=00F10 c=17 L a=0 m=0 ."},
           {"H ^PgUp", "w=00000 c=17 L a=0 m=0 +"},
           {"click H 0 0", "w=00000 c=0 H a=0 m=0 ."},
           {"H Left", "w=00000 c=15 L a=0 m=0 +"},  // nothing above address 0
           {"H Up", "w=00000 c=15 L a=0 m=0 +"},
       },
       {},
       0},
      {"the text pane",
       0x1000,
       0x800,
       {
           {"T Right", "w=00800 c=1 H a=0 m=0 +"},
           {"T Left", "w=00800 c=0 H a=0 m=0 +"},
           {"T Left", "w=007F0 c=15 H a=0 m=0 +"},
           {"T Home", "w=007F0 c=0 H a=0 m=0 +"},
           {"T End", "w=007F0 c=15 H a=0 m=0 +"},
           {"click T 20 20", "w=007F0 c=255 H a=0 m=0 ."},
           {"T Right", "w=00800 c=240 H a=0 m=0 +"},
           {"T Down", "w=00810 c=240 H a=0 m=0 +"},
           {"T Up", "w=00810 c=224 H a=0 m=0 +"},
           {"T PgUp", "w=00710 c=224 H a=0 m=0 +"},
           {"T PgDn", "w=00810 c=224 H a=0 m=0 +"},
           {"T ^PgDn", "w=00F10 c=224 H a=0 m=0 +"},
           {"T Down", "w=00F10 c=240 H a=0 m=0 +"},
           {"T Down", "w=00F20 c=240 H a=0 m=0 +"},
           {"click T 0 14", "w=00F20 c=224 H a=0 m=0 ."},
           {"T Backspace", "w=00F20 c=223 H a=0 m=0 +"},
           {"T Delete", "w=00F20 c=223 H a=0 m=0 -"},
           {"T ^PgUp", "w=00000 c=223 H a=0 m=0 +"},
       },
       {},
       0},
      {"the address column",
       0x1000,
       0x100,
       {
           {"A Right*3", "w=00100 c=0 H a=3 m=0 +"},
           {"A Right*20", "w=00100 c=0 H a=8 m=0 +"},
           {"A Left*2", "w=00100 c=0 H a=6 m=0 +"},
           {"A Backspace", "w=00100 c=0 H a=5 m=0 +"},
           {"A Home", "w=00100 c=0 H a=0 m=0 +"},
           {"A End", "w=00100 c=0 H a=8 m=0 +"},
           {"A Down*3", "w=00100 c=48 H a=8 m=0 +"},
           {"A Up*2", "w=00100 c=16 H a=8 m=0 +"},
           {"A Up*2", "w=000E0 c=16 H a=8 m=0 +"},  // above row 0: the window moves 2 lines
           {"A Down*14", "w=000E0 c=240 H a=8 m=0 +"},
           {"A Down", "w=000F0 c=240 H a=8 m=0 +"},
           {"A Down*15", "w=001E0 c=240 H a=8 m=0 +"},
           {"A PgDn*2", "w=003E0 c=240 H a=8 m=0 +"},
           {"A PgUp*3", "w=000E0 c=240 H a=8 m=0 +"},
           {"A ^PgDn", "w=00F10 c=240 H a=8 m=0 +"},
           {"A PgDn", "w=00F10 c=240 H a=8 m=0 +"},
           {"A ^PgUp", "w=00000 c=240 H a=8 m=0 +"},
           {"A Delete", "w=00000 c=240 H a=8 m=0 -"},
           {"click A 4 3", "w=00000 c=48 H a=4 m=0 ."},
           {"A '1'", "w=00000 c=48 H a=5 m=0 +"},  // 000010030h: past the end
           {"click A 6 3", "w=00000 c=48 H a=6 m=0 ."},
           {"A '8'", "w=00800 c=48 H a=7 m=0 +"},  // line 3 shows 000000830h
           {"radix", "w=00800 c=48 H a=7 m=0 ."},
           {"A 'F'", "w=00800 c=48 H a=7 m=0 +"},  // a letter in radix 10: taken, no change
           {"A '0'", "w=007A6 c=48 H a=8 m=0 +"},  // line 3 shows 000002096, then 000002006
           {"A 'x'", "w=007A6 c=48 H a=8 m=0 -"},
           {"A Up", "w=007A6 c=32 H a=8 m=0 +"},
       },
       {},
       0x7A6},
      {"typing, undo and the window past the end",
       0x100,
       0x20,
       {
           {"H '5'", "w=00020 c=0 L a=0 m=1 +"},
           {"H 'c'", "w=00020 c=1 H a=0 m=1 +"},
           {"H 'g'", "w=00020 c=1 H a=0 m=1 -"},
           {"T 'A'", "w=00020 c=2 H a=0 m=2 +"},
           {"undo", "w=00020 c=2 H a=0 m=0 ."},  // typing since the last read is put back
           {"T 'B'", "w=00020 c=3 H a=0 m=1 +"},
           {"H PgDn", "w=00020 c=3 H a=0 m=1 +"},  // past the end: nothing moves or is written
           {"H Up", "w=00010 c=3 H a=0 m=0 +"},    // the move writes the window back
           {"undo", "w=00010 c=3 H a=0 m=0 ."},    // and nothing is left to undo
           {"H 'f'*2", "w=00010 c=4 H a=0 m=1 +"},
           {"click T 5 15", "w=00010 c=245 H a=0 m=1 ."},
           {"T 'Z'*3", "w=00010 c=248 H a=0 m=4 +"},  // past the valid count: never written
           {"click H 46 14", "w=00010 c=239 L a=0 m=4 ."},
           {"H '7'", "w=00010 c=240 H a=0 m=5 +"},  // the buffer's last byte
           {"H Down", "w=00020 c=240 H a=0 m=0 +"},
       },
       {{0x13, 0xFF}, {0x22, 'B'}, {0xFF, 0x37}},
       0x20},
  };
  for (const MemCase& c : cases) {
    SCOPED_TRACE(c.what);
    TBuffer buffer(c.size, 16);
    for (int a = 0; a < c.size; ++a)
      buffer.SetByte(a, Pattern(a));
    buffer.modified = 0;
    int start = c.start;
    {
      CMemEditData data(&start, &buffer, 1, 1, c.size);
      EXPECT_EQ(MemState(data, CheckMemPanes(data, buffer, c.size), '.'),
                Padded(c.start, 16, 5).insert(0, "w=") + " c=0 H a=0 m=0 .");
      for (size_t i = 0; i < c.steps.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "step " << i + 1 << ": " << c.steps[i].input);
        const char handled = MemStep(data, Parse(c.steps[i].input));
        EXPECT_EQ(MemState(data, CheckMemPanes(data, buffer, c.size), handled), c.steps[i].state);
      }
    }
    std::vector<std::pair<int, uint8_t>> written;
    for (int a = 0; a < c.size; ++a)
      if (buffer.GetByte(a) != Pattern(a)) written.emplace_back(a, buffer.GetByte(a));
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(buffer.modified, c.written.empty() ? 0 : 1) << "written only when typed";
    EXPECT_EQ(start, c.startAfter);
  }
}

// ---- The fuse-map editor
// -------------------------------------------------------------------------

// Fuse f is blown (1) when f mod 3 is 1.
uint8_t FusePattern(int f) {
  return f % 3 == 1 ? 1 : 0;
}

int CheckFusePanes(const TLogEditData& d, const TBuffer& linear, const std::vector<int>& widths) {
  std::vector<int> first(1, 0);
  for (int w : widths)
    first.push_back(first.back() + w);
  const int rows = static_cast<int>(widths.size());
  const int radix = d.Radix();
  int modified = 0;
  for (int i = 0; i < 16; ++i) {
    const int row = d.TopRow() + i;
    const bool shown = row < rows && widths[static_cast<size_t>(row)] > d.FirstColumn();
    EXPECT_EQ(d.AddressText(i),
              shown ? Padded(first[static_cast<size_t>(row)] + d.FirstColumn(), radix, 8)
                    : std::string(8, ' '))
        << "row " << i;
    for (int c = 0; c < d.VisibleColumns(); ++c) {
      bool mark = false;
      const char fuse = d.Fuse(i, c, &mark);
      const int column = d.FirstColumn() + c;
      if (row >= rows || column >= widths[static_cast<size_t>(row)]) {
        EXPECT_EQ(fuse, 0) << "row " << i << " column " << c;
        continue;
      }
      const uint8_t stored = linear.GetByte(first[static_cast<size_t>(row)] + column) & 1;
      modified += mark ? 1 : 0;
      EXPECT_EQ(fuse, (stored != 0) != mark ? '-' : 'X') << "row " << i << " column " << c;
    }
  }
  EXPECT_EQ(d.CurrentAddressText(), Padded(d.CursorFuse(), radix, 8));
  return modified;
}

std::string FuseState(const TLogEditData& d, int modified, char handled) {
  char text[96];
  std::snprintf(text, sizeof text, "top=%d first=%d row=%d col=%d a=%d f=%lld m=%d %c", d.TopRow(),
                d.FirstColumn(), d.CursorRow(), d.CursorColumn(), d.AddressCaret(),
                static_cast<long long>(d.CursorFuse()), modified, handled);
  return text;
}

char FuseStep(TLogEditData& d, const Input& in) {
  using Pane = TLogEditData::Pane;
  const Pane pane = in.pane == 'A' ? Pane::kAddress : Pane::kFuse;
  if (in.word == "click") {
    d.Click(pane, in.a, in.b);
    return '.';
  }
  if (in.word == "undo") {
    d.Undo();
    return '.';
  }
  if (in.word == "radix") {
    d.ToggleRadix();
    return '.';
  }
  if (in.word == "row") {
    d.GoToRow(in.a);
    return '.';
  }
  if (in.word == "col") {
    d.GoToColumn(in.a);
    return '.';
  }
  if (in.isKey) return d.Key(pane, in.key, in.count, in.ctrl) ? '+' : '-';
  return d.Char(pane, in.ch, in.count) ? '+' : '-';
}

struct FuseCase {
  const char* what;
  std::vector<int> widths;
  int columns;
  std::vector<Step> steps;
  std::vector<int> flipped;  // the fuses that differ afterwards
  int positionAfter;
};

TEST(EditorKeys, TheFuseMapEditorShowsEveryKeysEffectExactly) {
  const std::vector<FuseCase> cases = {
      {"rows of 5, 30 and 12 fuses in 10 columns",
       {5, 30, 12},
       10,
       {
           {"F End", "top=0 first=0 row=0 col=4 a=0 f=4 m=0 +"},
           {"F Right", "top=0 first=0 row=1 col=0 a=0 f=5 m=0 +"},
           {"F End", "top=0 first=20 row=1 col=9 a=0 f=34 m=0 +"},
           {"F Down", "top=0 first=11 row=2 col=0 a=0 f=46 m=0 +"},
           {"F Up", "top=0 first=11 row=1 col=0 a=0 f=16 m=0 +"},
           {"F Home", "top=0 first=0 row=1 col=0 a=0 f=5 m=0 +"},
           {"F Left", "top=0 first=0 row=0 col=4 a=0 f=4 m=0 +"},
           {"F Left*5", "top=0 first=0 row=0 col=0 a=0 f=0 m=0 +"},
           {"F Down*20", "top=2 first=0 row=0 col=0 a=0 f=35 m=0 +"},
           {"F Up", "top=1 first=0 row=0 col=0 a=0 f=5 m=0 +"},
           {"F PgUp", "top=0 first=0 row=0 col=0 a=0 f=0 m=0 +"},
           {"F ^PgDn", "top=0 first=0 row=0 col=0 a=0 f=0 m=0 +"},
           {"click F 7 1", "top=0 first=0 row=1 col=7 a=0 f=12 m=0 ."},
           {"click F 3 9", "top=0 first=0 row=2 col=3 a=0 f=38 m=0 ."},
           {"A Right*9", "top=0 first=0 row=2 col=3 a=7 f=38 m=0 +"},
           {"A Left", "top=0 first=0 row=2 col=3 a=6 f=38 m=0 +"},
           {"A Backspace*2", "top=0 first=0 row=2 col=3 a=4 f=38 m=0 +"},
           {"A Home", "top=0 first=0 row=2 col=3 a=0 f=38 m=0 +"},
           {"A End", "top=0 first=0 row=2 col=3 a=7 f=38 m=0 +"},
           {"A Delete", "top=0 first=0 row=2 col=3 a=7 f=38 m=0 -"},
           {"F '-'", "top=0 first=0 row=2 col=4 a=7 f=39 m=1 +"},
           {"F 'x'*3", "top=0 first=0 row=2 col=7 a=7 f=42 m=2 +"},
           {"F 'q'", "top=0 first=0 row=2 col=7 a=7 f=42 m=2 -"},
           {"undo", "top=0 first=0 row=2 col=7 a=7 f=42 m=0 ."},
           // Five to the row's end, then the excess wraps within the last row.
           {"F '-'*10", "top=0 first=0 row=2 col=5 a=7 f=40 m=6 +"},
           {"radix", "top=0 first=0 row=2 col=5 a=7 f=40 m=6 ."},
           // The row shows 00000023h; the jump writes the window back.
           {"A '3'", "top=0 first=0 row=2 col=0 a=7 f=35 m=0 +"},
           {"click A 6 0", "top=0 first=0 row=0 col=0 a=6 f=0 m=0 ."},
           {"A '2'", "top=1 first=27 row=0 col=0 a=7 f=32 m=0 +"},  // 00000020h
       },
       {35, 36, 38, 39, 42, 44, 45},
       32},
      {"one row of 8 fuses in 4 columns",
       {8},
       4,
       {
           {"F '-'", "top=0 first=0 row=0 col=1 a=0 f=1 m=1 +"},
           {"F End", "top=0 first=4 row=0 col=3 a=0 f=7 m=0 +"},
           {"F Right", "top=0 first=0 row=0 col=0 a=0 f=0 m=1 +"},  // wraps within the row
           {"F Down", "top=0 first=0 row=0 col=0 a=0 f=0 m=1 +"},
           {"F PgDn", "top=0 first=0 row=0 col=0 a=0 f=0 m=0 +"},
           {"A '5'", "top=0 first=7 row=0 col=0 a=1 f=7 m=0 +"},  // 50000000: the last fuse
           {"F Left", "top=0 first=6 row=0 col=0 a=1 f=6 m=0 +"},
           {"F 'X'", "top=0 first=6 row=0 col=1 a=1 f=7 m=0 +"},
       },
       {0},
       7},
      {"40 rows of 4 fuses",
       std::vector<int>(40, 4),
       40,
       {
           {"F PgDn", "top=16 first=0 row=0 col=0 a=0 f=64 m=0 +"},
           {"F Down*20", "top=36 first=0 row=3 col=0 a=0 f=156 m=0 +"},
           {"F ^PgUp", "top=0 first=0 row=3 col=0 a=0 f=12 m=0 +"},
           {"F ^PgDn", "top=24 first=0 row=3 col=0 a=0 f=108 m=0 +"},
           {"F '-'", "top=24 first=0 row=3 col=1 a=0 f=109 m=1 +"},
           {"row 2", "top=0 first=0 row=2 col=1 a=0 f=9 m=0 ."},
           {"col 3", "top=0 first=0 row=2 col=3 a=0 f=11 m=0 ."},
           {"row 30", "top=28 first=0 row=2 col=3 a=0 f=123 m=0 ."},
           {"row 35", "top=28 first=0 row=7 col=3 a=0 f=143 m=0 ."},
           {"col 0", "top=28 first=0 row=7 col=0 a=0 f=140 m=0 ."},
           {"F Up*9", "top=19 first=0 row=0 col=0 a=0 f=76 m=0 +"},
       },
       {108},
       76},
  };
  for (const FuseCase& c : cases) {
    SCOPED_TRACE(c.what);
    int total = 0;
    std::vector<TFuseRow> rows;
    for (int w : c.widths) {
      rows.push_back({static_cast<uint32_t>(total), static_cast<uint16_t>(w)});
      total += w;
    }
    rows.push_back({static_cast<uint32_t>(total), 0});
    TBuffer linear(total, 4);
    for (int f = 0; f < total; ++f)
      linear.SetByte(f, FusePattern(f));
    int position = 0;
    {
      TLogEditData data(&position, &linear, rows, static_cast<uint32_t>(total), c.columns);
      EXPECT_EQ(FuseState(data, CheckFusePanes(data, linear, c.widths), '.'),
                "top=0 first=0 row=0 col=0 a=0 f=0 m=0 .");
      for (size_t i = 0; i < c.steps.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "step " << i + 1 << ": " << c.steps[i].input);
        const char handled = FuseStep(data, Parse(c.steps[i].input));
        EXPECT_EQ(FuseState(data, CheckFusePanes(data, linear, c.widths), handled),
                  c.steps[i].state);
      }
    }
    std::vector<int> flipped;
    for (int f = 0; f < total; ++f)
      if (linear.GetByte(f) != FusePattern(f)) flipped.push_back(f);
    EXPECT_EQ(flipped, c.flipped);
    EXPECT_EQ(position, c.positionAfter);
  }
}

// ---- The test-vector editor
// ----------------------------------------------------------------------

char PinPattern(int vector, int pin) {
  return "01HLXZ"[(vector * 7 + pin) % 6];
}

int CheckVectorPanes(const TVecEditData& d, const TVectorTable& table) {
  const int length = table.recordSize;
  int modified = 0;
  for (int i = 0; i < 16; ++i) {
    const int vector = d.TopVector() + i;
    const bool exists = vector < table.count;
    EXPECT_EQ(d.NumberText(i), exists ? Padded(vector + 1, 10, 8) : std::string(8, ' '))
        << "row " << i;
    for (int c = 0; c < d.VisibleColumns(); ++c) {
      bool mark = false;
      const char pin = d.Pin(i, c, &mark);
      const int at = d.FirstPin() + c;
      if (!exists || at >= length) {
        EXPECT_EQ(pin, 0) << "row " << i << " column " << c;
        continue;
      }
      const char stored = static_cast<char>(table.data->GetByte(vector * length + at));
      modified += mark ? 1 : 0;
      if (mark) {
        EXPECT_NE(pin, stored) << "row " << i << " column " << c;
      } else {
        EXPECT_EQ(pin, stored) << "row " << i << " column " << c;
      }
    }
  }
  EXPECT_EQ(d.TotalText(), Padded(table.count, 10, 8));
  EXPECT_EQ(d.CurrentPinText(), Padded(d.FirstPin() + d.CursorPin() + 1, 10, 3));
  EXPECT_EQ(d.MaxPinText(), Padded(length, 10, 3));
  return modified;
}

std::string VectorState(const TVecEditData& d, int modified, char handled) {
  char text[96];
  std::snprintf(text, sizeof text, "top=%d first=%d row=%d pin=%d a=%d m=%d %c", d.TopVector(),
                d.FirstPin(), d.CursorRow(), d.CursorPin(), d.NumberCaret(), modified, handled);
  return text;
}

char VectorStep(TVecEditData& d, const Input& in) {
  using Pane = TVecEditData::Pane;
  const Pane pane = in.pane == 'N' ? Pane::kNumber : Pane::kVector;
  if (in.word == "click") {
    d.Click(pane, in.a, in.b);
    return '.';
  }
  if (in.word == "undo") {
    d.Undo();
    return '.';
  }
  if (in.word == "col") {
    d.SetColumn(in.a);
    return '.';
  }
  if (in.word == "vec") {
    d.GoToCursorVector(in.a);
    return '.';
  }
  if (in.isKey) return d.Key(pane, in.key, in.count, in.ctrl) ? '+' : '-';
  return d.Char(pane, in.ch, in.count) ? '+' : '-';
}

struct VectorCase {
  const char* what;
  int length;
  int count;
  int columns;
  std::vector<Step> steps;
  std::vector<std::string> changed;  // "vector:pin=letter" for each pin that differs afterwards
};

TEST(EditorKeys, TheVectorEditorShowsEveryKeysEffectExactly) {
  const std::vector<VectorCase> cases = {
      {"30 vectors of 20 pins in 8 columns",
       20,
       30,
       8,
       {
           {"V End", "top=0 first=12 row=0 pin=7 a=0 m=0 +"},
           {"col 3", "top=0 first=3 row=0 pin=0 a=0 m=0 ."},
           {"col 15", "top=0 first=8 row=0 pin=7 a=0 m=0 ."},
           {"col 10", "top=0 first=8 row=0 pin=2 a=0 m=0 ."},
           {"col 99", "top=0 first=12 row=0 pin=7 a=0 m=0 ."},
           {"vec 25", "top=25 first=12 row=0 pin=7 a=0 m=0 ."},
           {"vec 0", "top=0 first=12 row=0 pin=7 a=0 m=0 ."},
           {"V Down*5", "top=0 first=12 row=5 pin=7 a=0 m=0 +"},
           {"vec 3", "top=0 first=12 row=3 pin=7 a=0 m=0 ."},
           {"vec 20", "top=17 first=12 row=3 pin=7 a=0 m=0 ."},
           {"vec 40", "top=17 first=12 row=12 pin=7 a=0 m=0 ."},
           // Pin 20 of the last vector: the cursor goes on to pin 1 and stays on the vector.
           {"V 'h'", "top=17 first=0 row=12 pin=0 a=0 m=0 +"},
           {"undo", "top=17 first=0 row=12 pin=0 a=0 m=0 ."},
           {"V 'z'*3", "top=17 first=0 row=12 pin=3 a=0 m=2 +"},
           {"V 'a'", "top=17 first=0 row=12 pin=3 a=0 m=2 -"},
           {"N Right*3", "top=17 first=0 row=12 pin=3 a=3 m=2 +"},
           {"N '0'", "top=17 first=0 row=12 pin=3 a=4 m=0 +"},  // 00000030: the same vectors
           {"V ^PgUp", "top=0 first=0 row=12 pin=3 a=4 m=0 +"},
           {"V PgDn*2", "top=29 first=0 row=0 pin=3 a=4 m=0 +"},
           {"vec 1", "top=1 first=0 row=0 pin=3 a=4 m=0 ."},
           {"V Delete", "top=1 first=0 row=0 pin=3 a=4 m=0 -"},
       },
       {"29:1=Z", "29:2=Z"}},
  };
  for (const VectorCase& c : cases) {
    SCOPED_TRACE(c.what);
    TBuffer buffer(0, 16);
    TVectorTable table(static_cast<int16_t>(c.length), &buffer);
    for (int v = 0; v < c.count; ++v) {
      std::string record;
      for (int p = 0; p < c.length; ++p)
        record += PinPattern(v, p);
      table.Append(record.c_str());
    }
    {
      TVecEditData data(&table, c.columns);
      EXPECT_EQ(VectorState(data, CheckVectorPanes(data, table), '.'),
                "top=0 first=0 row=0 pin=0 a=0 m=0 .");
      for (size_t i = 0; i < c.steps.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "step " << i + 1 << ": " << c.steps[i].input);
        const char handled = VectorStep(data, Parse(c.steps[i].input));
        EXPECT_EQ(VectorState(data, CheckVectorPanes(data, table), handled), c.steps[i].state);
      }
    }
    std::vector<std::string> changed;
    for (int v = 0; v < table.count; ++v)
      for (int p = 0; p < c.length; ++p) {
        const char now = static_cast<char>(buffer.GetByte(v * c.length + p));
        if (now != PinPattern(v, p))
          changed.push_back(std::to_string(v) + ":" + std::to_string(p) + "=" + now);
      }
    EXPECT_EQ(changed, c.changed);
  }
}

}  // namespace
}  // namespace zx::app
