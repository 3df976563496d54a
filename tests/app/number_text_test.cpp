// The numeric fields: hexadecimal, decimal, volts and times, in the C locale.
#include "app/number_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

using namespace zx::app;

// The output is written even when the parse fails: "1G2" is refused but leaves the 0x1 read before
// the G. Overflow is no failure: it saturates at 0xFFFFFFFF, while "-5" wraps to 0xFFFFFFFB.
TEST(NumberText, UnsignedFieldsReadLikeTheCLibrary) {
  const struct {
    const char* text;
    int radix;
    bool ok;
    uint32_t value;
  } cases[] = {
      {"0x1f2", 16, true, 0x1F2},
      {"1F2", 16, true, 0x1F2},
      {"1G2", 16, false, 0x1},
      {"", 16, true, 0},
      {"  42", 10, true, 42},
      {"42 ", 10, false, 42},
      {"-5", 10, true, 0xFFFFFFFBu},
      {"99999999999", 10, true, 0xFFFFFFFFu},
      {"FFFFFFFFF", 16, true, 0xFFFFFFFFu},
      {"-", 10, false, 0},
      {"0x", 16, false, 0},
      {"+7", 8, true, 7},
      {"8", 8, false, 0},
  };
  for (const auto& c : cases) {
    // No case expects 12345, so a parser that leaves the output untouched fails here.
    uint32_t value = 12345;
    EXPECT_EQ(ParseUnsignedField(c.text, c.radix, &value), c.ok) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
  // At most 31 characters are read.
  uint32_t value = 0;
  // The Z is character 32. Z is no hexadecimal digit, so the field passes only because reading
  // stops before it.
  EXPECT_TRUE(ParseUnsignedField(std::string(31, '0') + "Z", 16, &value));
}

// Leading white space is every character the C library counts as space, and nothing else;
// white space after the number or inside it is refused.
TEST(NumberText, WhiteSpaceBeforeANumberIsSkipped) {
  // The refused characters sit next to the accepted ones: \b (0x08) and \x0e enclose \t to \r
  // (0x09 to 0x0D), and \x1f comes just before the space (0x20).
  const struct {
    char c;
    bool space;
  } chars[] = {{' ', true},  {'\t', true},  {'\n', true},    {'\r', true},    {'\f', true},
               {'\v', true}, {'\b', false}, {'\x1f', false}, {'\x0e', false}, {'_', false}};
  for (const auto& c : chars) {
    const std::string lead(1, c.c);
    // Failures print the character's code, since most of these characters are invisible in a
    // message.
    const int code = static_cast<unsigned char>(c.c);
    uint32_t u = 12345;
    EXPECT_EQ(ParseUnsignedField(lead + lead + "42", 10, &u), c.space) << code;
    EXPECT_EQ(u, c.space ? 42u : 0u) << code;
    EXPECT_EQ(ParseUnsignedField(lead + "0x1F", 16, &u), c.space) << code;
    EXPECT_EQ(u, c.space ? 0x1Fu : 0u) << code;
    EXPECT_FALSE(ParseUnsignedField("4" + lead + "2", 10, &u)) << code;
    EXPECT_FALSE(ParseUnsignedField("42" + lead, 10, &u)) << code;
    int32_t v = 0;
    EXPECT_EQ(ParseVoltsField(lead + "5.5V", &v), c.space) << code;
    // The value is checked only on success; what a refused volts or time field leaves in v is not
    // part of this test.
    if (c.space) {
      EXPECT_EQ(v, 550) << code;
    }
    EXPECT_FALSE(ParseVoltsField("5.5" + lead + "V", &v)) << code;
    v = 0;
    EXPECT_EQ(ParseTimeField(lead + lead + "2.5ms", 1, &v), c.space) << code;
    if (c.space) {
      EXPECT_EQ(v, 25) << code;
    }
    EXPECT_FALSE(ParseTimeField("2.5ms" + lead, 1, &v)) << code;
  }
}

// Radix 36 is the largest, with Z for 35; 37 and 1 fall back to decimal. The signed flag matters
// only in radix 10: -5 in radix 16 stays the bit pattern FFFFFFFB.
TEST(NumberText, FormatsInTheRadix) {
  EXPECT_EQ(FormatRadix(0x1F2, 16, false), "1F2");
  EXPECT_EQ(FormatRadix(5, 2, false), "101");
  EXPECT_EQ(FormatRadix(35, 36, false), "Z");
  EXPECT_EQ(FormatRadix(35, 37, false), "35");
  EXPECT_EQ(FormatRadix(35, 1, false), "35");
  EXPECT_EQ(FormatRadixPadded(0x1F, 16, 8), "0000001F");
  EXPECT_EQ(FormatRadix(static_cast<uint32_t>(-5), 10, true), "-5");
  EXPECT_EQ(FormatRadix(static_cast<uint32_t>(-5), 10, false), "4294967291");
  EXPECT_EQ(FormatRadix(static_cast<uint32_t>(-5), 16, true), "FFFFFFFB");
}

TEST(NumberText, VoltsAndTimesWhateverTheLocale) {
  // A locale with a decimal comma must not change anything.
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  // Copied because later setlocale calls may overwrite the string the pointer refers to.
  const std::string saved = previous ? previous : "C";
  for (const char* locale : {"C", "de_DE.UTF-8", "fr_FR.UTF-8"}) {
    // A locale that is not installed is skipped, so on such a machine only "C" may be exercised.
    if (std::setlocale(LC_NUMERIC, locale) == nullptr) continue;
    // Volts are held in hundredths: 500 is 5.00, whose trailing zeros go while the point stays.
    EXPECT_EQ(FormatVolts(500), "5.V") << locale;
    EXPECT_EQ(FormatVolts(330), "3.3V") << locale;
    EXPECT_EQ(FormatTime(25, 1), "2.5ms") << locale;
    EXPECT_EQ(FormatTime(100, 0), "100.us") << locale;
    EXPECT_EQ(FormatTime(25, 2), "2.5s") << locale;
    EXPECT_EQ(FormatTime(25, 3), "2.5") << locale;  // a unit without a name
    EXPECT_EQ(VoltsRangeMessage(1250), "Value must be in the range 0.00 to 12.50.") << locale;
    int32_t v = 0;
    EXPECT_TRUE(ParseVoltsField("12.345V", &v)) << locale;
    EXPECT_EQ(v, 1235);
  }
  // The locale belongs to the whole process, so it is put back before the tables below and later
  // tests run.
  std::setlocale(LC_NUMERIC, saved.c_str());

  // The unit letter is required, in either case, right after the number. 99999999V is refused
  // because 9999999900 hundredths exceed an int32_t. The -149 fits adding a half and cutting
  // toward zero: -150 + 0.5 = -149.5.
  const struct {
    const char* text;
    bool ok;
    int32_t value;
  } volts[] = {{"5v", true, 500},   {"5", false, 0},         {"5.V", true, 500},
               {"5 V", false, 0},   {"infV", false, 0},      {"nanV", false, 0},
               {"1e3V", false, 0},  {"99999999V", false, 0}, {"-1.5V", true, -149},
               {"12,5V", false, 0}, {"5..V", false, 0},      {"  5.5V", true, 550}};
  for (const auto& c : volts) {
    int32_t v = 0;
    EXPECT_EQ(ParseVoltsField(c.text, &v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  // The suffix must match the unit index: 0 is us, 1 is ms, 2 is s, and 7 has no name.
  // Microseconds are stored whole (100us gives 100), the others in tenths (2.5ms gives 25).
  const struct {
    const char* text;
    int unit;
    bool ok;
    int32_t value;
  } times[] = {{"2.5ms", 1, true, 25}, {"2.5 us", 0, false, 0}, {"100us", 0, true, 100},
               {"1.s", 2, true, 10},   {"2.5ms", 0, false, 0},  {"2.5", 1, false, 0},
               {"3MS", 1, true, 30},   {"1ms", 7, false, 0},    {"1..ms", 1, false, 0}};
  for (const auto& c : times) {
    int32_t v = 0;
    EXPECT_EQ(ParseTimeField(c.text, c.unit, &v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST(NumberText, RangeMessages) {
  EXPECT_EQ(HexRangeMessage(0, 0xFFFFFF), "Value must be in the range 0h(0) to FFFFFFh(16777215).");
  EXPECT_EQ(IntRangeMessage(0, 20), "Value must be in the range 0 to 20.");
  // Tenths are shown four characters wide, right-aligned, at either end of the range.
  const struct {
    // The maximum is in the unit's stored form: 250 reads 25.0 for unit 1 but 250 for unit 0. The
    // width is a minimum, so 65535 shows all of 6553.5.
    int32_t max;
    int unit;
    const char* text;
  } times[] = {{250, 1, "Value must be in the range  0.0 to 25.0."},
               {50, 1, "Value must be in the range  0.0 to  5.0."},
               {9, 2, "Value must be in the range  0.0 to  0.9."},
               {65535, 2, "Value must be in the range  0.0 to 6553.5."},
               {250, 0, "Value must be in the range 0 to 250."}};
  for (const auto& c : times)
    EXPECT_EQ(TimeRangeMessage(c.max, c.unit), c.text) << c.max << " unit " << c.unit;
}

}  // namespace
