// The models behind the option, configuration, parameter and statistics sheets: what each
// page shows and where, and the OK step that writes back all or nothing.
#include "app/sheet_model.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "app/stat_config.h"
#include "devicedb/fam_setting.h"
#include "devicedb/script_records.h"
#include "engine/link/engine_state.h"
#include "tests/support/shown_setting.h"

namespace zx::app {
namespace {

// The index here is the bit number in a block's check mask. A null label leaves the check box out
// even when its mask bit is set, so bit 3 tests the missing label, while "Verify" (bit 2) and
// "Secure" (bit 5) have labels but are masked out in Block().
const char* const kLabels[6] = {"Blank Check", "Program", "Verify", nullptr, "Erase", "Secure"};
const char* const kTwo[2] = {"Off", "On"};
// Forty items, more than the 32 a radio group shows, so that the cut can be tested.
const char* const kMany[40] = {"0",  "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",
                               "10", "11", "12", "13", "14", "15", "16", "17", "18", "19",
                               "20", "21", "22", "23", "24", "25", "26", "27", "28", "29",
                               "30", "31", "32", "33", "34", "35", "36", "37", "38", "39"};
const TOptionGroup kRadios[3] = {{"Mode", 2, kTwo}, {"Level", 40, kMany}, {"Empty", 0, nullptr}};
// The last two values of each entry are the maximum and then the minimum, and the one before them
// is the radix: "C" is decimal and runs from -10 to 10, "Size" is hexadecimal and runs from 1 to
// 100h.
const TNumberSetting kNumbers[6] = {
    {"Start", 8, 16, 0xFFFF, 0}, {"B", 8, 16, 10, 0}, {"C", 8, 10, 10, -10},
    {"End", 8, 16, 0xFFFF, 0},   {"E", 8, 16, 10, 0}, {"Size", 8, 16, 0x100, 1},
};
const TOptionLayout kLayout = {kLabels, 6, kRadios, 3, kNumbers, 6};

// Builds a block whose three masks pick entries of kLayout by bit number. Each call returns a
// fresh value, so a test can write to its block without touching another test's.
TOptionBlock Block() {
  TOptionBlock b;
  b.numberMask = 0b101001;  // numbers 0, 3 and 5
  b.checkMask = 0b011011;   // bit 3 has no label
  // The bit of the group "Empty" is set too, so that its absence from the page comes from having
  // no items and not from the mask.
  b.radioMask = 0b111;
  // Bit 1 is "Program", the one check box that starts out checked.
  b.optionFlags = 0b000010;
  b.numbers[0] = 0x10;
  b.numbers[3] = 0x20;
  b.numbers[5] = 0x40;
  b.radioValues[0] = 1;
  b.radioValues[1] = 7;
  return b;
}

// Collects the ids group after group. The flat field list of PageEntries runs in the same order,
// so a position here is also an index into PageEntries::fields.
std::vector<int> FieldIds(const SheetPage& page) {
  std::vector<int> ids;
  for (const SheetFieldGroup& g : page.fieldGroups)
    for (const SheetField& f : g.fields)
      ids.push_back(f.id);
  return ids;
}

// Whether entries have the shape a test writes into: for each page its number of fields,
// check boxes and radio groups. A sheet of another shape fails by name, before an entry past
// the end of a list is written or read.
::testing::AssertionResult Shaped(const std::vector<PageEntries>& entries,
                                  const std::vector<std::array<size_t, 3>>& pages) {
  // Both shapes become text, such as "{3 3 2}{3 3 2}" for two pages, so one comparison covers the
  // number of pages and every count, and a failure prints both shapes whole.
  std::string got, want;
  for (const PageEntries& e : entries)
    got += "{" + std::to_string(e.fields.size()) + " " + std::to_string(e.checks.size()) + " " +
           std::to_string(e.radios.size()) + "}";
  for (const auto& p : pages)
    want +=
        "{" + std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]) + "}";
  if (got == want) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "pages of fields, checks, radios: " << got << ", expected " << want;
}

// Everything a sheet shows, one line per item: its title, each page's tab label, each group's
// title and every field, check box and radio group with its id, label, place and value.
std::string Rendered(const SheetModel& model) {
  // Indexed by the numeric value of a field's kind, so the order must follow that enumeration. A
  // new kind needs a name here, or the lookup below reads past the array.
  static const char* const kKinds[] = {"number", "volts", "time", "constant"};
  std::string out = model.Title() + "\n";
  for (const SheetPage& page : model.Pages()) {
    out += "[" + page.caption + "]\n";
    for (const SheetFieldGroup& g : page.fieldGroups) {
      out += " " + g.title + "\n";
      for (const SheetField& f : g.fields) {
        // The line gives id, label, kind, radix, range, unit, column and row, and then the text as
        // the user sees it. Minimum and maximum print in decimal whatever the radix, so "Size"
        // shows 1..256 but its value 0x40 as 40.
        out += "  " + std::to_string(f.id) + " " + f.label + " " +
               kKinds[static_cast<int>(f.kind)] + " r" + std::to_string(f.radix) + " " +
               std::to_string(f.minimum) + ".." + std::to_string(f.maximum) + " u" +
               std::to_string(f.unit) + " @" + std::to_string(f.column) + "," +
               std::to_string(f.row) + " = " + FieldText(f) + "\n";
      }
    }
    for (const SheetCheckGroup& g : page.checkGroups) {
      out += " " + g.title + "\n";
      for (const SheetCheck& c : g.checks)
        out += "  " + std::to_string(c.id) + " " + c.label + (c.checked ? " [x]" : " [ ]") + " @" +
               std::to_string(c.column) + "," + std::to_string(c.row) + "\n";
    }
    // A group in which no item is checked has the choice -1 and prints "= -1".
    for (const SheetRadioGroup& r : page.radioGroups) {
      out += " " + std::to_string(r.id) + " " + r.title + " @" + std::to_string(r.column) + "," +
             std::to_string(r.row) + " (";
      for (size_t i = 0; i < r.items.size(); ++i)
        out += (i ? "|" : "") + r.items[i];
      out += ") = " + std::to_string(r.choice) + "\n";
    }
  }
  return out;
}

// The same layout is used for both pages to show how ids are formed: base, plus page index, plus
// bit number. "End" is bit 3, so it is 100 + 0 + 3 = 103 on the first page and 100 + 1 + 3 = 104
// on the second. Ids therefore repeat between pages: 201 is "Program" on page 1 and "Blank Check"
// on page 2, and an id identifies a control only together with its page.
TEST(OptionSheetModel, PagesShowTheMaskedItemsWithTheirIdsAndPlaces) {
  TOptionBlock first = Block(), second = Block();
  // The model is given pointers to the blocks and Accept() writes through them, so both blocks
  // must outlive it.
  OptionSheetModel model("Configuration", {&kLayout, &kLayout}, {&first, &second});
  EXPECT_EQ(Rendered(model),
            "Configuration\n"
            "[Page 1]\n"
            " Number Settings\n"
            "  100 Start number r16 0..65535 u0 @0,0 = 10\n"
            "  103 End number r16 0..65535 u0 @1,0 = 20\n"
            "  105 Size number r16 1..256 u0 @0,1 = 40\n"
            " Options\n"
            "  200 Blank Check [ ] @0,0\n"
            "  201 Program [x] @1,0\n"
            "  204 Erase [ ] @0,1\n"
            " 300 Mode @0,0 (Off|On) = 1\n"
            " 301 Level @1,0 "
            "(0|1|2|3|4|5|6|7|8|9|10|11|12|13|14|15|16|17|18|19|20|21|22|23|24|25|26|27|28|29|30|"
            "31) = 7\n"
            "[Page 2]\n"
            " Number Settings\n"
            "  101 Start number r16 0..65535 u0 @0,0 = 10\n"
            "  104 End number r16 0..65535 u0 @1,0 = 20\n"
            "  106 Size number r16 1..256 u0 @0,1 = 40\n"
            " Options\n"
            "  201 Blank Check [ ] @0,0\n"
            "  202 Program [x] @1,0\n"
            "  205 Erase [ ] @0,1\n"
            " 301 Mode @0,0 (Off|On) = 1\n"
            " 302 Level @1,0 "
            "(0|1|2|3|4|5|6|7|8|9|10|11|12|13|14|15|16|17|18|19|20|21|22|23|24|25|26|27|28|29|30|"
            "31) = 7\n");
  // The count is asserted before any page is indexed, so that a missing page fails the test and
  // does not read past the end of the list.
  ASSERT_EQ(model.Pages().size(), 2u);
  const SheetPage& page0 = model.Pages()[0];
  EXPECT_EQ(page0.caption, "Page 1");
  ASSERT_EQ(page0.fieldGroups.size(), 1u);
  EXPECT_EQ(page0.fieldGroups[0].title, "Number Settings");
  const auto& fields = page0.fieldGroups[0].fields;
  ASSERT_EQ(FieldIds(page0), (std::vector<int>{100, 103, 105}));
  // Bit 0 left, bit 3 right, bit 5 left on the second row.
  EXPECT_EQ(fields[0].column, 0);
  EXPECT_EQ(fields[1].column, 1);
  EXPECT_EQ(fields[1].row, 0);
  EXPECT_EQ(fields[2].column, 0);
  // Places go by position among the shown items, not by bit: the third shown item has k = 2, so
  // its column is 2 % 2 = 0 and its row 2 / 2 = 1.
  EXPECT_EQ(fields[2].row, 1);
  EXPECT_EQ(FieldText(fields[0]), "10");
  // The check box of bit 3 has no label and is left out.
  ASSERT_EQ(page0.checkGroups.size(), 1u);
  EXPECT_EQ(page0.checkGroups[0].title, "Options");
  ASSERT_EQ(page0.checkGroups[0].checks.size(), 3u);
  // The id keeps the bit number although the place does not: "Erase" is the third box shown, but
  // it is bit 4 and so has the id 200 + 4.
  EXPECT_EQ(page0.checkGroups[0].checks[2].id, 204);
  EXPECT_TRUE(page0.checkGroups[0].checks[1].checked);
  // A radio group with no items is left out; one with 40 shows its first 32.
  ASSERT_EQ(page0.radioGroups.size(), 2u);
  EXPECT_EQ(page0.radioGroups[1].items.size(), 32u);
  EXPECT_EQ(page0.radioGroups[1].choice, 7);
  EXPECT_EQ(page0.radioGroups[1].column, 1);

  const SheetPage& page1 = model.Pages()[1];
  EXPECT_EQ(FieldIds(page1), (std::vector<int>{101, 104, 106}));
  ASSERT_EQ(page1.checkGroups.size(), 1u);
  ASSERT_FALSE(page1.checkGroups[0].checks.empty());
  ASSERT_FALSE(page1.radioGroups.empty());
  EXPECT_EQ(page1.checkGroups[0].checks[0].id, 201);
  EXPECT_EQ(page1.radioGroups[0].id, 301);
}

TEST(OptionSheetModel, OkWritesEveryPageOrNothing) {
  TOptionBlock first = Block(), second = Block();
  // A full copy taken before the model can write, so the comparison after a refusal covers the
  // masks and flags as well as the numbers.
  const TOptionBlock before = first;
  OptionSheetModel model("Configuration", {&kLayout, &kLayout}, {&first, &second});
  std::vector<PageEntries> entries = model.Shown();
  ASSERT_TRUE(Shaped(entries, {{3, 3, 2}, {3, 3, 2}}));
  // These edits to the first page are all valid. They are there to show that a fault on the second
  // page holds them back too.
  entries[0].fields[1] = "ABCD";
  // One entry for each box shown, not for each bit: the three stand for bits 0, 1 and 4, so this
  // pattern is stored as 0b010001.
  entries[0].checks = {true, false, true};
  // 31 is the last of the 32 items shown for "Level", the highest choice a user can make there.
  entries[0].radios = {0, 31};
  entries[1].fields[2] = "101";  // above the maximum 100h of page 2's "Size"

  SheetRefusal refusal;
  EXPECT_FALSE(model.Accept(entries, &refusal));
  // Page and field are positions counted from zero, not control ids: page 1 is the second page and
  // field 2 its third field, "Size".
  EXPECT_EQ(refusal.page, 1);
  EXPECT_EQ(refusal.field, 2);
  EXPECT_EQ(refusal.message, "Value must be in the range 1h(1) to 100h(256).");
  EXPECT_EQ(first, before) << "a refused page keeps every page as it was";

  // G is not a hexadecimal digit, so the text fails as unreadable before any range matters. The
  // message ends in a colon and a space, and the comparison includes them.
  entries[1].fields[2] = "G";
  EXPECT_FALSE(model.Accept(entries, &refusal));
  EXPECT_EQ(refusal.message, "Invalid characters found: ");

  // Read with radix 16 this is 256, exactly the maximum, which shows that the upper limit is
  // inclusive.
  entries[1].fields[2] = "100";
  ASSERT_TRUE(model.Accept(entries, &refusal));
  EXPECT_EQ(first.numbers[3], 0xABCD);
  EXPECT_EQ(first.optionFlags, 0b010001u);
  EXPECT_EQ(first.radioValues[0], 0);
  EXPECT_EQ(first.radioValues[1], 31);
  // The second block is written by the same call as the first, so one accepted OK stores all pages
  // together.
  EXPECT_EQ(second.numbers[5], 0x100);
  EXPECT_EQ(first.checkMask, before.checkMask);
}

// Entries that do not match the sheet (an extra page, field, check or radio group) are
// refused whole: nothing of them is written.
TEST(OptionSheetModel, EntriesOfAnotherShapeAreRefused) {
  // Each case adds a single surplus entry to an otherwise valid set, so the shape is the one
  // reason for the refusal. The lambdas capture nothing, which lets them convert to plain function
  // pointers.
  const struct {
    const char* what;
    void (*change)(std::vector<PageEntries>&);
  } cases[] = {
      {"extra page", [](std::vector<PageEntries>& e) { e.push_back(e[0]); }},
      {"extra field", [](std::vector<PageEntries>& e) { e[0].fields.push_back("1"); }},
      {"extra check", [](std::vector<PageEntries>& e) { e[0].checks.push_back(true); }},
      {"extra radio group", [](std::vector<PageEntries>& e) { e[0].radios.push_back(0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TOptionBlock block = Block();
    const TOptionBlock before = block;
    OptionSheetModel model("Configuration", {&kLayout}, {&block});
    std::vector<PageEntries> entries = model.Shown();
    ASSERT_TRUE(Shaped(entries, {{3, 3, 2}}));
    // Valid edits come before the surplus entry. Without them, a model that wrote the entries and
    // then refused would leave the block equal to its copy and the test would miss it.
    entries[0].fields[1] = "ABCD";
    entries[0].checks = {true, false, true};
    entries[0].radios = {0, 31};
    c.change(entries);
    SheetRefusal refusal;
    EXPECT_FALSE(model.Accept(entries, &refusal));
    EXPECT_EQ(block, before);
  }
}

// Covers a negative minimum: the value is shown and read with its sign in decimal, while the
// refusal message still gives the limits in hexadecimal as well.
TEST(OptionSheetModel, SignedLimitsInDecimal) {
  TOptionBlock block;
  block.numberMask = 0b100;  // number 2: radix 10, -10..10
  block.numbers[2] = -3;
  OptionSheetModel model("Device Operation Option", {&kLayout}, {&block});
  std::vector<PageEntries> entries = model.Shown();
  ASSERT_TRUE(Shaped(entries, {{1, 0, 0}}));
  EXPECT_EQ(entries[0].fields[0], "-3");
  SheetRefusal refusal;
  entries[0].fields[0] = "-11";
  EXPECT_FALSE(model.Accept(entries, &refusal));
  // The hexadecimal form of a negative limit is its 32-bit two's complement: 100000000h - Ah =
  // FFFFFFF6h.
  EXPECT_EQ(refusal.message, "Value must be in the range FFFFFFF6h(-10) to Ah(10).");
  // The minimum itself is accepted, one step up from the -11 just refused.
  entries[0].fields[0] = "-10";
  EXPECT_TRUE(model.Accept(entries, &refusal));
  EXPECT_EQ(block.numbers[2], -10);
}

// ---- Configuration ---------------------------------------------------------------------------

const char* const kWord0[] = {"b0", "b1", "b2", "b3", "b4", "b5"};
const char* const kWord2[] = {"c0", "c1"};
const TOptionGroup kWordGroups[5] = {
    {"Word 0", 6, kWord0}, {"Word 1", 2, kWord2}, {"Word 2", 2, kWord2},
    {"Word 3", 2, kWord2}, {"Word 4", 2, kWord2},
};
const TOptionGroup kConfigRadios[6] = {{"R0", 2, kTwo}, {"R1", 2, kTwo}, {"R2", 2, kTwo},
                                       {"R3", 2, kTwo}, {"R4", 2, kTwo}, {"R5", 2, kTwo}};
const TNumberSetting kConfigNumbers[8] = {
    {"N0", 2, 16, 255, 0}, {"N1", 2, 16, 255, 0}, {"N2", 2, 16, 255, 0}, {"N3", 2, 16, 255, 0},
    {"N4", 2, 16, 255, 0}, {"N5", 2, 16, 255, 0}, {"N6", 2, 16, 255, 0}, {"N7", 2, 16, 255, 0},
};
// The arrays are handed over without their lengths, so the masks of the tests below must stay
// within them: number bits 0 to 7, words 0 to 4 and radio bits 0 to 5.
const TConfigLayout kConfigLayout = {kWordGroups, kConfigRadios, kConfigNumbers};

struct PageShape {
  std::vector<int> fields, checks, radios;  // the control ids
};

// Reduces each page to the ids of its controls. Check box ids of all words on a page go into one
// list, in the order in which PageEntries::checks holds them.
std::vector<PageShape> Shapes(const SheetModel& model) {
  std::vector<PageShape> shapes;
  for (const SheetPage& page : model.Pages()) {
    PageShape s;
    s.fields = FieldIds(page);
    for (const SheetCheckGroup& g : page.checkGroups)
      for (const SheetCheck& c : g.checks)
        s.checks.push_back(c.id);
    for (const SheetRadioGroup& r : page.radioGroups)
      s.radios.push_back(r.id);
    shapes.push_back(s);
  }
  return shapes;
}

// Both sheets' radio groups: a stored choice outside the group's items (past the last, or
// below the first where the value is signed) checks no item, and with nothing checked the
// stored value is kept as it was; the last item is shown as stored.
TEST(SheetModels, AStoredChoiceOutsideItsItemsChecksNoneAndIsKept) {
  enum Sheet { kOptions, kConfiguration };
  const struct {
    const char* what;
    Sheet sheet;
    // An int holds both the unsigned 16-bit values of the option sheet and the signed ones of the
    // configuration sheet, so one table serves both.
    int stored;  // the first radio group's (two items: "Off", "On")
    int shown;
  } cases[] = {
      {"options: the last item", kOptions, 1, 1},
      {"options: just past the items", kOptions, 2, -1},
      {"options: far past", kOptions, 5, -1},
      {"options: the largest value", kOptions, 0xFFFF, -1},
      {"configuration: the last item", kConfiguration, 1, 1},
      {"configuration: just past the items", kConfiguration, 2, -1},
      {"configuration: the largest value", kConfiguration, 0x7FFF, -1},
      {"configuration: below the first", kConfiguration, -1, -1},
      {"configuration: the smallest value", kConfiguration, -0x8000, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both kinds of storage are made for every case, but only the one matching the sheet is given
    // to a model. They are declared before the model because it writes through pointers to them.
    TOptionBlock block = Block();
    TConfigMap map;
    map.radioMask = 0b1;
    std::unique_ptr<SheetModel> model;
    if (c.sheet == kOptions) {
      block.radioValues[0] = static_cast<uint16_t>(c.stored);
      // The vector types are spelled out because make_unique cannot deduce them from braced lists.
      model = std::make_unique<OptionSheetModel>("Device Operation Option",
                                                 std::vector<const TOptionLayout*>{&kLayout},
                                                 std::vector<TOptionBlock*>{&block});
    } else {
      map.radios[0] = static_cast<int16_t>(c.stored);
      model = std::make_unique<ConfigSheetModel>(kConfigLayout, &map, nullptr);
    }
    // Reads the storage anew at each call, so after Accept() it gives what was really written.
    // Widening to int keeps the sign: a stored -1 compares equal to -1, and a stored 0xFFFF to
    // 65535.
    auto stored = [&] {
      return c.sheet == kOptions ? int{block.radioValues[0]} : int{map.radios[0]};
    };
    ASSERT_FALSE(model->Pages().empty());
    ASSERT_FALSE(model->Pages()[0].radioGroups.empty());
    EXPECT_EQ(model->Pages()[0].radioGroups[0].choice, c.shown);
    // The entries go back just as shown, as when the user presses OK without a change. The choice
    // -1 must then mean "leave it alone" and not be stored as a value.
    const std::vector<PageEntries> entries = model->Shown();
    ASSERT_FALSE(entries.empty());
    ASSERT_FALSE(entries[0].radios.empty());
    EXPECT_EQ(entries[0].radios[0], c.shown);
    ASSERT_TRUE(model->Accept(entries, nullptr));
    EXPECT_EQ(stored(), c.stored) << "nothing checked keeps the stored value";
  }
}

TEST(ConfigSheetModel, TheSplitSpreadsNumbersWordsAndRadioGroupsOverPages) {
  // 3 numbers, 4 words in use, 2 radio groups; pages {0, 5, 9}.
  TConfigMap map;
  // The split counts all items in one sequence: numbers first, then words in use, then radio
  // groups. Here 0 to 2 are the numbers, 3 to 6 the words and 7 and 8 the radio groups.
  map.numberMask = 0b111;
  // Just bits 0 and 5 are valid, so word 0 counts as one item of the split but gives two check
  // boxes.
  map.valid[0] = 0b100001;
  map.valid[1] = map.valid[2] = map.valid[3] = 0b11;
  map.radioMask = 0b11;
  // Each pair of neighbours is one page, its end exclusive: items 0 to 4 are the three numbers
  // with words 0 and 1, items 5 to 8 are words 2 and 3 with both radio groups.
  const int16_t bounds[] = {0, 5, 9};
  const TSplitTable split = {2, bounds};
  ConfigSheetModel model(kConfigLayout, &map, &split);
  const std::vector<PageShape> s = Shapes(model);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].fields, (std::vector<int>{100, 101, 102}));
  EXPECT_EQ(s[0].checks, (std::vector<int>{300, 301, 302, 303}));  // words 0 and 1
  EXPECT_TRUE(s[0].radios.empty());
  EXPECT_TRUE(s[1].fields.empty());
  // On a split sheet the ids run from the base plus the page index and count on across the words
  // of the page, so the second page starts at 300 + 1 and its fourth box is 304.
  EXPECT_EQ(s[1].checks, (std::vector<int>{301, 302, 303, 304}));  // words 2 and 3
  EXPECT_EQ(s[1].radios, (std::vector<int>{201, 202}));
  ASSERT_FALSE(model.Pages()[0].checkGroups.empty());
  ASSERT_GE(model.Pages()[0].checkGroups[0].checks.size(), 2u);
  EXPECT_EQ(model.Pages()[0].checkGroups[0].checks[1].label, "b5");  // labelled by bit number

  std::vector<PageEntries> entries = model.Shown();
  ASSERT_TRUE(Shaped(entries, {{3, 4, 0}, {0, 4, 2}}));
  // The boxes of both words lie in one flat list. The first two belong to word 2 and give 0b01,
  // the last two belong to word 3 and give 0b10.
  entries[1].checks = {true, false, false, true};
  entries[1].radios = {1, 0};
  ASSERT_TRUE(model.Accept(entries, nullptr));
  EXPECT_EQ(map.options[2], 0b01u);
  EXPECT_EQ(map.options[3], 0b10u);
  EXPECT_EQ(map.radios[0], 1);
  EXPECT_EQ(map.valid[2], 0b11u) << "the valid bits are the set's";
}

TEST(ConfigSheetModel, SparseMasksMapTheKthItemToTheKthSetBitOrWord) {
  TConfigMap map;
  // Three numbers, two words and two radio groups make seven items. An item's position in this
  // sequence differs from its bit number, which a dense mask would not reveal.
  map.numberMask = 0b10100010;  // numbers 1, 5 and 7
  map.valid[1] = 0b1;           // word 0 unused, words 1 and 4 in use
  map.valid[4] = 0b10;
  map.radioMask = 0b100100;  // radio groups 2 and 5
  map.numbers[5] = 0x55;
  map.radios[5] = 1;
  // Items 0 and 1 are N1 and N5, items 2 and 3 are N7 and word 1, and items 4 to 6 are word 4, R2
  // and R5. The middle page shows that a boundary may fall inside a kind, between the numbers.
  const int16_t bounds[] = {0, 2, 4, 7};
  const TSplitTable split = {3, bounds};
  ConfigSheetModel model(kConfigLayout, &map, &split);
  EXPECT_EQ(Rendered(model),
            "Configuration\n"
            "[Page 1]\n"
            " Number Settings\n"
            "  100 N1 number r16 0..255 u0 @0,0 = 0\n"
            "  101 N5 number r16 0..255 u0 @1,0 = 55\n"
            "[Page 2]\n"
            " Number Settings\n"
            "  101 N7 number r16 0..255 u0 @0,0 = 0\n"
            " Word 1\n"
            "  301 c0 [ ] @0,0\n"
            "[Page 3]\n"
            " Word 4\n"
            "  302 c1 [ ] @0,0\n"
            " 202 R2 @0,0 (Off|On) = 0\n"
            " 203 R5 @1,0 (Off|On) = 1\n");
  const std::vector<SheetPage>& pages = model.Pages();
  ASSERT_EQ(pages.size(), 3u);
  ASSERT_EQ(pages[1].fieldGroups.size(), 1u);
  ASSERT_EQ(pages[1].fieldGroups[0].fields.size(), 1u);
  ASSERT_EQ(pages[1].checkGroups.size(), 1u);
  ASSERT_EQ(pages[2].checkGroups.size(), 1u);
  ASSERT_EQ(pages[2].radioGroups.size(), 2u);
  EXPECT_EQ(pages[1].fieldGroups[0].fields[0].label, "N7");
  EXPECT_EQ(pages[1].checkGroups[0].title, "Word 1");
  EXPECT_EQ(pages[2].checkGroups[0].title, "Word 4");
  EXPECT_EQ(pages[2].radioGroups[1].title, "R5");
  EXPECT_EQ(pages[2].radioGroups[1].choice, 1);

  std::vector<PageEntries> entries = model.Shown();
  ASSERT_TRUE(Shaped(entries, {{2, 0, 0}, {1, 1, 0}, {0, 1, 2}}));
  EXPECT_EQ(entries[0].fields[1], "55");
  // The second field of the first page is N5, so the text must land in numbers[5] and not in
  // numbers[1], its position on the page.
  entries[0].fields[1] = "66";
  // The only box shown for word 4 is its bit 1, so checking it stores 0b10 and not 0b01.
  entries[2].checks = {true};
  entries[2].radios = {1, 0};
  ASSERT_TRUE(model.Accept(entries, nullptr));
  EXPECT_EQ(map.numbers[5], 0x66);
  EXPECT_EQ(map.numbers[1], 0);
  EXPECT_EQ(map.options[4], 0b10u);
  EXPECT_EQ(map.options[0], 0u);
  EXPECT_EQ(map.radios[2], 1);
  EXPECT_EQ(map.radios[5], 0);

  // On one page the ids follow the bit numbers.
  ConfigSheetModel single(kConfigLayout, &map, nullptr);
  const std::vector<PageShape> one = Shapes(single);
  ASSERT_EQ(one.size(), 1u);
  // With no split table the id is the base plus the bit number, 100 + 5 for N5. On the split sheet
  // the same field had 101, from its position on the page.
  EXPECT_EQ(one[0].fields, (std::vector<int>{101, 105, 107}));
  EXPECT_EQ(one[0].radios, (std::vector<int>{202, 205}));
}

TEST(ConfigSheetModel, SplitTablesAreClampedAndPagesBeyondTwentyMergeIntoTheLast) {
  struct Case {
    const char* what;
    std::vector<int16_t> bounds;
    int items;
    // Expected pages as pairs of first item and end, the end not included.
    std::vector<std::pair<int, int>> pages;
  };
  // Bounds are limited to the items and never fall below the one before. With {0, 4, 2, 6} the 2
  // is raised to 4, which leaves an empty page {4, 4} in place. With {0, 2, 4} and nine items the
  // last bound stands, and items 4 to 8 are on no page.
  const std::vector<Case> cases = {
      {"last bound beyond the items", {0, 3, 10}, 5, {{0, 3}, {3, 5}}},
      {"last bound short of the items", {0, 2, 4}, 9, {{0, 2}, {2, 4}}},
      {"a falling bound", {0, 4, 2, 6}, 6, {{0, 4}, {4, 4}, {4, 6}}},
      {"negative bounds", {-3, -1, 5}, 5, {{0, 0}, {0, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The first value is the number of pages, one less than the number of bounds. The table only
    // points at the bounds, so the case must stay alive while it is used.
    const TSplitTable split = {static_cast<int16_t>(c.bounds.size() - 1), c.bounds.data()};
    std::vector<std::pair<int, int>> got;
    for (const ConfigPageRange& r : SplitConfigPages(&split, c.items))
      got.emplace_back(r.first, r.end);
    EXPECT_EQ(got, c.pages);
  }
  std::vector<int16_t> many;
  for (int16_t k = 0; k <= 25; ++k)
    many.push_back(k);
  const TSplitTable split = {25, many.data()};
  const std::vector<ConfigPageRange> pages = SplitConfigPages(&split, 30);
  // Of the 25 pages the first 19 stay single. The twentieth starts at 19 and takes the rest up to
  // bound 25, so no item within the bounds is lost. Items 25 to 29 lie past the last bound.
  ASSERT_EQ(pages.size(), 20u);
  EXPECT_EQ(pages[19].first, 19);
  EXPECT_EQ(pages[19].end, 25);
  // A table of no pages counts as no split: its bounds are ignored and one page takes all seven
  // items.
  const TSplitTable none = {0, many.data()};
  ASSERT_EQ(SplitConfigPages(&none, 7).size(), 1u);
  EXPECT_EQ(SplitConfigPages(&none, 7)[0].end, 7);
}

// ---- Parameters -----------------------------------------------------------------------------

using zx::test::ShownSetting;

TEST(ParameterSheetModel, GroupsLabelsRangesAndTheEffectiveValues) {
  const char* const names[] = {"VCC", "VPP", "PW", "LOOPS", "HIDDEN"};
  TVarName varNames(5, names);
  // Owns the settings, while the list given to the model holds plain pointers to them. The test
  // also reads results through it after Accept().
  std::vector<std::unique_ptr<TFamSetting>> owned;
  owned.push_back(ShownSetting(kSettingVoltage, 0, 500, 0));
  owned.push_back(ShownSetting(kSettingConstant, 3, 25));
  owned.push_back(ShownSetting(kSettingVoltage, 1, 1275, 1));
  owned.push_back(ShownSetting(kSettingConstant, 99, 7));  // its slot names nothing
  owned.push_back(ShownSetting(kSettingVoltage, 4, 600, 2));
  // Its slot has a valid name, so what keeps "HIDDEN" off the page is this flag alone.
  owned.back()->shown = 0;
  std::vector<TFamSetting*> settings;
  for (auto& s : owned)
    settings.push_back(s.get());

  ParameterSheetModel model(settings, static_cast<int>(settings.size()), &varNames);
  // The id is the group's base (100 voltages, 200 times, 300 constants) plus the index in the
  // settings list, hidden and other kinds counted: VPP is the third setting and has 102. The
  // mnemonics count within a group instead, so both groups start at 1. Voltages are held in
  // hundredths, so 1275 shows as 12.75V.
  EXPECT_EQ(Rendered(model),
            "Programming Parameters\n"
            "[Page 1]\n"
            " Voltages\n"
            "  100 &1.VCC volts r16 0..1250 u0 @0,0 = 5.V\n"
            "  102 &2.VPP volts r16 0..2429 u0 @1,0 = 12.75V\n"
            " Constants\n"
            "  301 &1.LOOPS constant r16 0..9999 u0 @0,0 = 25\n"
            "  303 &2. constant r16 0..9999 u0 @1,0 = 7\n");
  ASSERT_EQ(model.Pages().size(), 1u);
  const SheetPage& page = model.Pages()[0];
  ASSERT_EQ(page.fieldGroups.size(), 2u) << "no \"Timmings\" without visible times";
  ASSERT_EQ(page.fieldGroups[0].fields.size(), 2u);
  ASSERT_EQ(page.fieldGroups[1].fields.size(), 2u);
  EXPECT_EQ(page.fieldGroups[0].title, "Voltages");
  EXPECT_EQ(page.fieldGroups[1].title, "Constants");
  EXPECT_EQ(page.fieldGroups[0].fields[1].label, "&2.VPP");
  EXPECT_EQ(page.fieldGroups[0].fields[1].id, 102);
  EXPECT_EQ(page.fieldGroups[1].fields[0].label, "&1.LOOPS");
  EXPECT_EQ(page.fieldGroups[1].fields[0].id, 301);
  // A slot past the end of the names leaves the name empty, but the field stays editable and keeps
  // its mnemonic.
  EXPECT_EQ(page.fieldGroups[1].fields[1].label, "&2.");

  std::vector<PageEntries> entries = model.Shown();
  ASSERT_TRUE(Shaped(entries, {{4, 0, 0}}));
  EXPECT_EQ(entries[0].fields[0], "5.V");
  SheetRefusal refusal;
  entries[0].fields[0] = "13.00V";  // above 12.50 V on channel 0
  EXPECT_FALSE(model.Accept(entries, &refusal));
  EXPECT_EQ(refusal.message, "Value must be in the range 0.00 to 12.50.");
  entries[0].fields[0] = "12.5V";
  entries[0].fields[1] = "24.50V";  // on channel 1 the converter ends at code 255 (24.29 V)
  EXPECT_FALSE(model.Accept(entries, &refusal));
  EXPECT_EQ(refusal.message, "Value must be in the range 0.00 to 24.29.");
  // The first field already held the valid text "12.5V" when the second was refused, so writing
  // field by field would have changed this value.
  EXPECT_EQ(owned[0]->value, 500) << "nothing written before every field was accepted";
  entries[0].fields[1] = "13.00V";
  // The entries run on across the groups: 0 and 1 are the voltages, 2 and 3 the constants, so this
  // is LOOPS.
  entries[0].fields[2] = "10000";
  EXPECT_FALSE(model.Accept(entries, &refusal));
  EXPECT_EQ(refusal.message, "Value must be in the range 0 to 9999.");
  entries[0].fields[2] = "30";
  ASSERT_TRUE(model.Accept(entries, &refusal));
  EXPECT_EQ(owned[0]->value, 1250);
  // On channel 0 one step of the code is 0.05 V: 1250 / 5 = 250.
  EXPECT_EQ(owned[0]->effective, 250);
  EXPECT_EQ(owned[2]->value, 1300);
  // Channel 1 has steps of 0.10 V and an offset of 13, so 1300 gives 130 + 13 = 143. The same sum
  // explains the limit above: 2429 gives 242 + 13 = 255, and 2430 would give 256.
  EXPECT_EQ(owned[2]->effective, 130 + 13);
  EXPECT_EQ(owned[1]->effective, 30);
}

// A group's fields go two to a row, left then right, each labelled with its mnemonic while
// they last (1 to 9, then a to z): the thirty-sixth field and those after it have none.
TEST(ParameterSheetModel, FieldsTwoToARowWithTheirMnemonicsWhileTheyLast) {
  std::vector<std::string> texts;
  std::vector<const char*> names;
  std::vector<std::unique_ptr<TFamSetting>> owned;
  std::vector<TFamSetting*> settings;
  for (int i = 0; i < 37; ++i)
    texts.push_back("C" + std::to_string(i));
  // The pointers are taken in a second loop, once texts has its final size. Growing the vector
  // moves its strings, which would leave earlier pointers dangling.
  for (const std::string& t : texts)
    names.push_back(t.c_str());
  for (int i = 0; i < 37; ++i) {
    owned.push_back(ShownSetting(kSettingConstant, i, i));
    settings.push_back(owned.back().get());
  }
  TVarName varNames(37, names.data());
  ParameterSheetModel model(settings, 37, &varNames);
  ASSERT_EQ(model.Pages().size(), 1u);
  ASSERT_EQ(model.Pages()[0].fieldGroups.size(), 1u);
  const std::vector<SheetField>& fields = model.Pages()[0].fieldGroups[0].fields;
  ASSERT_EQ(fields.size(), 37u);
  // The rows sit at the changes: index 8 has the last digit, 9 the first letter, and 34 the last
  // letter, since 9 digits and 26 letters make 35 mnemonics. From 35 on the label is the bare
  // name, without the dot.
  const struct {
    size_t k;
    const char* label;
    int column, row;
  } rows[] = {
      {0, "&1.C0", 0, 0},    {1, "&2.C1", 1, 0}, {2, "&3.C2", 0, 1},
      {3, "&4.C3", 1, 1},    {8, "&9.C8", 0, 4}, {9, "&a.C9", 1, 4},
      {34, "&z.C34", 0, 17}, {35, "C35", 1, 17}, {36, "C36", 0, 18},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.k);
    EXPECT_EQ(fields[r.k].label, r.label);
    EXPECT_EQ(fields[r.k].column, r.column);
    EXPECT_EQ(fields[r.k].row, r.row);
    EXPECT_EQ(fields[r.k].id, 300 + static_cast<int>(r.k));
  }
}

TEST(ParameterSheetModel, TimesInTheirUnitsAndATrimThatLimitsTheRange) {
  const char* const names[] = {"T0", "T1", "V"};
  TVarName varNames(3, names);
  auto us = ShownSetting(kSettingTime, 0, 100, 0, kUnitMicroseconds);
  auto ms = ShownSetting(kSettingTime, 1, 25, 0, kUnitTenthMillisecond);
  // The last argument is the trim, which shifts the code by -2. 0.10 V gives 10 / 5 - 2 = 0, while
  // anything lower would fall below zero, so the minimum rises to 10.
  auto trimmed = ShownSetting(kSettingVoltage, 2, 500, 0, 0, -2);
  std::vector<TFamSetting*> settings = {us.get(), ms.get(), trimmed.get()};
  ParameterSheetModel model(settings, 3, &varNames);
  // The voltage comes last in the settings but first on the page, because the groups have a fixed
  // order. Its id 102 still tells its index in the list, and its text is entry 0.
  EXPECT_EQ(Rendered(model),
            "Programming Parameters\n"
            "[Page 1]\n"
            " Voltages\n"
            "  102 &1.V volts r16 10..1250 u0 @0,0 = 5.V\n"
            " Timmings\n"
            "  200 &1.T0 time r16 0..999 u0 @0,0 = 100.us\n"
            "  201 &2.T1 time r16 0..9999 u1 @1,0 = 2.5ms\n");
  std::vector<PageEntries> entries = model.Shown();
  ASSERT_TRUE(Shaped(entries, {{3, 0, 0}}));
  EXPECT_EQ(entries[0].fields, (std::vector<std::string>{"5.V", "100.us", "2.5ms"}));
  ASSERT_FALSE(model.Pages()[0].fieldGroups.empty());
  ASSERT_FALSE(model.Pages()[0].fieldGroups[0].fields.empty());
  const SheetField& volts = model.Pages()[0].fieldGroups[0].fields[0];
  EXPECT_EQ(volts.minimum, 10);  // 0.10 V is the first level whose code is not below 0
  SheetRefusal refusal;
  // Text that is no level or no time of the field's unit, whatever field it is in.
  const struct {
    // Position in the flat entry list: 0 is V, 1 is T0 and 2 is T1. The unit is part of the text,
    // so "5" and "2.5" are refused without it, and "2.5ms" is refused in a field of microseconds.
    int field;
    const char* text;
  } unreadable[] = {{0, "5 V"}, {0, "5"}, {1, "2.5ms"}, {1, "x"}, {2, "2.5"}};
  for (const auto& u : unreadable) {
    std::vector<PageEntries> bad = model.Shown();
    ASSERT_TRUE(Shaped(bad, {{3, 0, 0}}));
    bad[0].fields[static_cast<size_t>(u.field)] = u.text;
    // Cleared in each round, so that the result of the previous refusal cannot satisfy the checks.
    refusal = SheetRefusal{};
    EXPECT_FALSE(model.Accept(bad, &refusal)) << u.text;
    EXPECT_EQ(refusal.field, u.field) << u.text;
    EXPECT_EQ(refusal.message, "Invalid characters found: ") << u.text;
  }
  EXPECT_EQ(us->value, 100);
  entries[0].fields[1] = "1000us";
  EXPECT_FALSE(model.Accept(entries, &refusal));
  EXPECT_EQ(refusal.message, "Value must be in the range 0 to 999.");
  entries[0].fields[1] = "999us";
  entries[0].fields[2] = "1000.0ms";
  EXPECT_FALSE(model.Accept(entries, &refusal));
  // The range is given in the unit of the field, with one decimal for tenths of a millisecond. The
  // two spaces before 0.0 belong to the expected text.
  EXPECT_EQ(refusal.message, "Value must be in the range  0.0 to 999.9.");
  entries[0].fields[2] = "999.9ms";
  entries[0].fields[0] = "0V";
  EXPECT_FALSE(model.Accept(entries, &refusal));
  entries[0].fields[0] = "0.1V";
  ASSERT_TRUE(model.Accept(entries, &refusal));
  // The effective time is in microseconds: 9999 tenths of a millisecond at 100 microseconds each.
  EXPECT_EQ(ms->effective, 9999 * 100);
  EXPECT_EQ(trimmed->effective, 0);
}

// ---- Statistics -----------------------------------------------------------------------------

TEST(StatConfigModel, FlagsCountersRangeAndReset) {
  TStatCounters counters;
  // 13 is 8 + 4 + 1, so flags 0, 2 and 3 show as checked and flag 1 does not.
  counters.flags = 13 | 0x300;  // bits above 0x80 go on OK
  counters.currentCount = 7;
  counters.currentFailures = 2;
  StatConfigModel model(&counters);
  StatConfigEntries e = model.Shown();
  EXPECT_EQ(e.counters[0], "7");
  EXPECT_TRUE(e.flags[0] && !e.flags[1] && e.flags[2] && e.flags[3]);

  // Works on the entries alone and clears the two running counts, entries 0 and 2. They reach the
  // counters only through a later Accept().
  StatConfigModel::Reset(&e);
  EXPECT_EQ(e.counters[0], "0");
  EXPECT_EQ(e.counters[2], "0");
  EXPECT_EQ(counters.currentCount, 7) << "Reset stores nothing";

  int field = -1;
  std::string message;
  e.counters[1] = "500001";
  EXPECT_FALSE(model.Accept(e, &field, &message));
  EXPECT_EQ(field, 1);
  EXPECT_EQ(message, "Value must be in the range 0 to 500000.");
  e.counters[1] = "5x";
  EXPECT_FALSE(model.Accept(e, &field, &message));
  EXPECT_EQ(message, "Invalid characters found: ");
  // The upper limit itself is allowed. With this entry now valid, the refusal has to come from
  // entry 3.
  e.counters[1] = "500000";
  e.counters[3] = "-1";
  EXPECT_FALSE(model.Accept(e, &field, &message));
  EXPECT_EQ(field, 3);
  // Entry 1 already held a valid 500000, yet the target still has its initial value, because the
  // refusal of entry 3 stops the whole write.
  EXPECT_EQ(counters.targetCount, 100);
  e.counters[3] = "4";
  ASSERT_TRUE(model.Accept(e, &field, &message));
  EXPECT_EQ(counters.flags, 13);
  EXPECT_EQ(counters.targetCount, 500000);
  // The zero set by Reset() is stored now, together with the other entries.
  EXPECT_EQ(counters.currentCount, 0);
  EXPECT_EQ(counters.maxFailures, 4);
}

}  // namespace
}  // namespace zx::app
