// Bad sources: each is refused with "file:line: message" naming the first fault.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

#include "tests/tools/tools_fixture.h"

namespace {

using zx::test::Assemble;
using zx::test::kPrelude;
using zx::test::kPreludeLines;

struct BadSource {
  // Becomes the generated test's name, so two entries must still differ after everything but
  // letters and digits has turned into an underscore.
  const char* name;
  const char* body;     // follows the prelude unless `alone`
  // Counted from 1. For an unclosed block or construct it is the line that opens it, not the end
  // of the source.
  int line;             // of the body; 0 for a message without a line
  const char* message;  // "{Ln}" stands for the file line of body line n
  // Such a body brings its own group line, or tests the lack of one, and its lines are already
  // file lines.
  bool alone = false;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BadSource. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const BadSource& c, std::ostream* out) {
  *out << c.name;
}

// The message with "{Ln}" replaced by the file line of body line n.
std::string Expand(const BadSource& c) {
  std::string m = c.message;
  // The search restarts at the front after a replacement and still ends, because the digits put in
  // cannot form a new placeholder. A message may therefore name several lines.
  for (size_t at = m.find("{L"); at != std::string::npos; at = m.find("{L")) {
    const size_t end = m.find('}', at);
    // For "{L2}" the offset of 2 skips the brace and the L, and the length stops before the
    // closing brace, which leaves "2". With the prelude in front the text becomes 9. A placeholder
    // without digits makes stoi throw.
    const int n = std::stoi(m.substr(at + 2, end - at - 2));
    m.replace(at, end - at + 1, std::to_string(n + (c.alone ? 0 : kPreludeLines)));
  }
  // Zero is kept apart before the shift; adding the prelude to it would expect a message without a
  // line at the prelude's last line.
  const int line = c.line == 0 ? 0 : c.line + (c.alone ? 0 : kPreludeLines);
  return line == 0 ? "t.zxs: " + m : "t.zxs:" + std::to_string(line) + ": " + m;
}

const BadSource kBadSources[] = {
    // The text itself.
    {"bad character", "buffer c @\n", 1, "unexpected character '@'"},
    {"unterminated string", "setting _VAR_Q \"abc\n", 1, "unterminated string"},
    {"malformed number", "const Z = 0x\n", 1, "malformed number '0x'"},
    {"number too large", "const Z = 0x100000000\n", 1,
     "number '0x100000000' is too large (at most 0xFFFFFFFF)"},
    // Declarations.
    {"no group", "buffer a\n", 0, "the source has no 'group' line naming its group code", true},
    {"group code", "group 999\n", 1, "group code 999 is not 1000 to 1048", true},
    {"duplicate name", "buffer a\n", 1, "'a' is already declared on line 2"},
    {"duplicate index", "buffer c = 1\n", 1, "buffer variable 1 is already 'b' (line 2)"},
    {"long label", "setting _VAR_LONGLONGLONGNAME\n", 1,
     "the label of setting '_VAR_LONGLONGLONGNAME' is longer than 14 characters; give a shorter "
     "one in double quotes"},
    {"unknown statement", "variable x\n", 1, "unknown statement 'variable'"},
    {"unknown block", "widget W {\n}\n", 1,
     "unknown block 'widget' (expected routine, family, pins, device, kernel, xaddress, fusecode "
     "or pof)"},
    {"unclosed block", "routine R {\n  NOP\n", 1, "the block opened here is not closed with '}'"},
    // Instructions and their operands.
    {"unknown instruction", "routine R {\n  FOO a\n}\n", 2, "unknown instruction 'FOO'"},
    {"operand of another kind", "routine R {\n  PIN _VAR_VCC, HIGH\n}\n", 2,
     "expected pin variable, found setting '_VAR_VCC'"},
    {"name where a number belongs", "routine R {\n  FILL_BYTES a, b, 4\n}\n", 2,
     "expected a byte, found buffer variable 'b'"},
    {"unknown operand name", "routine R {\n  INC nothing\n}\n", 2,
     "unknown buffer variable 'nothing'"},
    {"byte out of range", "routine R {\n  FILL_BYTES a, 256, 4\n}\n", 2,
     "a byte 256 is out of range (-128 to 255)"},
    {"missing operand", "routine R {\n  PIN P0\n}\n", 2, "expected ',' at the end of the line"},
    {"extra operand", "routine R {\n  IDLE 1\n}\n", 2, "unexpected '1'"},
    {"image out of range", "routine R {\n  LOAD_BUILTIN_IMAGE 2\n}\n", 2,
     "a pin-driver image 2 is out of range (0 to 1)"},
    {"number form with a variable", "routine R {\n  IF_IMM a == b\n  ENDIF\n}\n", 2,
     "IF_IMM compares with a number, found buffer variable 'b'"},
    // Structure.
    {"ELSE without IF", "routine R {\n  ELSE\n}\n", 2, "ELSE without IF"},
    {"second ELSE", "routine R {\n  IF a == b\n  ELSE\n  ELSE\n  ENDIF\n}\n", 4,
     "a second ELSE for the IF of line {L2}"},
    {"crossed constructs", "routine R {\n  IF a == b\n  ENDWHILE\n}\n", 3,
     "ENDWHILE without WHILE: the innermost open construct is the IF of line {L2} (expected "
     "ENDIF)"},
    {"unclosed construct", "routine R {\n  REPEAT\n  NOP\n}\n", 2,
     "REPEAT is not closed (expected UNTIL)"},
    {"BREAK outside a loop", "routine R {\n  IF a == 1\n  BREAK\n  ENDIF\n}\n", 3,
     "BREAK outside a WHILE or REPEAT loop"},
    {"BREAK out of a pin walk",
     "routine R {\n  WHILE a != 0\n  FOR_EACH ADDR, b\n  BREAK\n  NEXT\n  ENDWHILE\n}\n", 4,
     "BREAK inside the FOR_EACH of line {L3} would leave the pin walk running"},
    {"nested pin walks", "routine R {\n  FOR_EACH ADDR, a\n  FOR_EACH SUP, b\n  NEXT\n  NEXT\n}\n",
     3, "FOR_EACH inside the FOR_EACH of line {L2}: the kernel walks one pin list at a time"},
    // Data routines.
    {"data file outside the folder", "routine R type 3 {\n  file \"../x\"\n}\n", 2,
     "a data file is named relative to the source's folder, without '..'"},
    {"address on another type", "routine R type 3 address 0x100 {\n}\n", 1,
     "'address' belongs to a routine of type 6"},
    {"data too long", "routine R type 3 {\n  fill 65535, 0\n  byte 1\n}\n", 3,
     "the routine's data exceed 65535 bytes"},
    // Families.
    {"voltage without channel", "family F {\n  setting _VAR_VCC = 5V\n}\n", 2,
     "a voltage setting needs 'channel VCC|VHH1A|VHH1B|VHH2'"},
    {"voltage beyond its converter", "family F {\n  setting _VAR_VCC = 13V channel VCC\n}\n", 2,
     "13V on channel VCC gives no converter code from 0 to 255"},
    {"voltage too fine", "family F {\n  setting _VAR_VCC = 5.001V channel VCC\n}\n", 2,
     "the voltage 5.001V is finer than 0.01V"},
    {"time too fine", "family F {\n  setting _VAR_T = 1.25ms\n}\n", 2,
     "the time 1.25ms is finer than a tenth of its unit"},
    {"unknown unit", "family F {\n  setting _VAR_T = 3mA\n}\n", 2,
     "unknown unit 'mA' (a setting takes V, us, ms, s or none)"},
    {"setting twice", "family F {\n  setting _VAR_T = 1\n  setting _VAR_T = 2\n}\n", 3,
     "setting '_VAR_T' is already given on line {L2}"},
    {"unknown routine", "family F {\n  bind _FUN_X = Nope\n}\n", 2, "unknown routine 'Nope'"},
    {"function bound twice", "family F {\n  bind _FUN_X = R\n  bind _FUN_X = R\n}\n", 3,
     "function '_FUN_X' is already bound on line {L2}"},
    // Pins.
    {"pin beyond the count", "pins S {\n  count 28\n  list ADDR = 29\n}\n", 3,
     "pin 29 is out of range (1 to 28)"},
    {"unknown pin name", "pins S {\n  count 28\n  list ADDR = A0\n}\n", 3, "unknown pin 'A0'"},
    {"list filled twice", "pins S {\n  count 8\n  list SUP = 8\n  list SUP = 7\n}\n", 4,
     "pin list 'SUP' is already filled"},
    // Devices.
    {"unknown family", "device \"D\" {\n  family NOPE\n}\n", 1,
     "device \"D\": unknown family 'NOPE'"},
    {"vendor name too long", "device \"D\" {\n  list \"ABCDEFGHIJKLMNOPQRSTUVWXYZ\"\n}\n", 2,
     "a vendor name has 1 to 21 characters"},
    {"pin variable the device does not lay",
     "family F {\n  function _FUN_X {\n    PIN P1, HIGH\n  }\n}\npins S {\n  count 8\n  var P0 = "
     "1\n}\ndevice \"D\" {\n  family F\n  pins S\n  size 16\n  list \"V\"\n}\n",
     10,
     "device \"D\": routine 'F._FUN_X' uses pin variable 'P1', which pin set 'S' does not "
     "assign"},
    {"setting the family does not give",
     "family F {\n  function _FUN_X {\n    LEVEL _VAR_T\n  }\n}\npins S {\n  count 8\n}\n"
     "device \"D\" {\n  family F\n  pins S\n  size 16\n  list \"V\"\n}\n",
     9, "device \"D\": routine 'F._FUN_X' uses setting '_VAR_T', which family 'F' does not set"},
    {"buffer too small",
     "family F {\n}\npins S {\n  count 8\n}\ndevice \"D\" {\n  family F\n  pins S\n  size 16\n  "
     "width 12\n  buffer 16\n  list \"V\"\n}\n",
     6, "device \"D\": a buffer of 16 bytes cannot hold 32 bytes of data"},
    {"xilinx record without its address table",
     "family F {\n}\npins S {\n  count 8\n}\ndevice \"D\" {\n  record xilinx\n  family F\n"
     "  pins S\n  size 16\n  list \"V\"\n}\n",
     6, "device \"D\": a xilinx record needs 'xaddress <table>'"},
    {"address table past the device",
     "xaddress X {\n  unit 1, 0xFF : 0 to 16\n}\nfamily F {\n}\npins S {\n  count 8\n}\n"
     "device \"D\" {\n  record xilinx\n  family F\n  pins S\n  size 16\n  xaddress X\n"
     "  list \"V\"\n}\n",
     9, "device \"D\": address table 'X' names cell 16, past the device's last cell"},
    {"address range backwards", "xaddress X {\n  unit 1, 0xFF : 5 to 2\n}\n", 2,
     "a cell address 2 is out of range (5 to 65535)"},
    // Logic devices: fuse codes, POF templates and their records.
    {"unknown fuse-code word", "fusecode C {\n  section T, start 1, jump 2\n}\n", 2,
     "unknown fuse-code word 'jump' (expected section, largest, start, up, down, repeat, count, "
     "group or times)"},
    {"fuse-code sections disagree",
     "fusecode C {\n  section T, start 1, count 8\n  section P, start 0, count 8\n"
     "  section I, start 0, up 1, count 8\n  section O, start 0, count 7\n"
     "  section R, start 8, count 1\n}\n",
     1,
     "fuse code 'C': its sections give 8 types, 8 rows, 8 columns, 7 bits and 8 fuses in rows; "
     "all must be equal"},
    {"fuse-code group not closed", "fusecode C {\n  section T, group, start 1, count 8\n}\n", 1,
     "fuse code 'C': a group is left open"},
    {"POF data packets of both kinds", "pof A {\n  linear 0, 4\n  rows 0, 0, 2, 2, 0xFF\n}\n", 1,
     "POF template 'A': unit 1 (tag 7) mixes the addressing kinds"},
    {"logic record without fuses",
     "family F {\n}\npins S {\n  count 8\n}\ndevice \"D\" {\n  record logic\n  family F\n"
     "  pins S\n  fusecode NOPE\n  list \"V\"\n}\n",
     6, "device \"D\": a logic record needs its 'fuses' count"},
    {"unknown fuse code",
     "family F {\n}\npins S {\n  count 8\n}\ndevice \"D\" {\n  record logic\n  family F\n"
     "  pins S\n  fuses 8\n  fusecode NOPE\n  list \"V\"\n}\n",
     6, "device \"D\": unknown fuse code 'NOPE'"},
    {"pof record without template",
     "family F {\n}\npins S {\n  count 8\n}\ndevice \"D\" {\n  record pof\n  family F\n"
     "  pins S\n  list \"V\"\n}\n",
     6, "device \"D\": a POF record needs its 'template'"},
    {"fuse code on a memory record",
     "family F {\n}\npins S {\n  count 8\n}\ndevice \"D\" {\n  family F\n  pins S\n"
     "  size 16\n  fuses 8\n  list \"V\"\n}\n",
     6, "device \"D\": fuses, fuse codes and POF templates belong to logic records"},
    {"builtin bound to a function", "family F {\n  bind _FUN_X = builtin _FUN_Y\n}\n", 2,
     "expected a built-in function, found function '_FUN_Y'"},
};

// Holds no state of its own; it gives the table its suite name and the parameter type.
class ScriptErrors : public ::testing::TestWithParam<BadSource> {};

// Runs once for an entry of the table, so one wrong message does not hide the results of the
// others.
TEST_P(ScriptErrors, NameFileLineAndFault) {
  const BadSource& c = GetParam();
  // Both branches are made std::string, since the prelude and the body cannot be joined as plain
  // character pointers and the conditional needs one type.
  const auto a = Assemble(c.alone ? std::string(c.body) : std::string(kPrelude) + c.body);
  EXPECT_FALSE(a->ok);
  // Calling front() on an empty list is undefined, so this has to end the test before the
  // comparison. It also catches a source refused without a message.
  ASSERT_FALSE(a->diagnostics.Messages().empty());
  // On a mismatch the full diagnostics are printed, which shows whether the expected message came
  // later or not at all.
  EXPECT_EQ(a->diagnostics.Messages().front(), Expand(c)) << a->diagnostics.Text();
}

// The last argument builds the test names. GoogleTest accepts letters, digits and underscores
// there and stops on duplicates, so "ELSE without IF" becomes "ELSE_without_IF".
INSTANTIATE_TEST_SUITE_P(Table, ScriptErrors, ::testing::ValuesIn(kBadSources),
                         [](const auto& test) {
                           std::string name;
                           // The cast matters because isalnum is undefined for a negative value
                           // other than EOF, which a plain char can hold where it is signed.
                           for (const char* p = test.param.name; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

// Approaches the limit from both sides: 31 open constructs are refused and 30 are accepted.
TEST(ScriptErrorsMore, ThirtyOpenConstructsAreTheLimit) {
  std::string body = "routine R {\n";
  for (int i = 0; i < 31; ++i)
    body += "  IF a == b\n";
  // The closing lines match the opening ones in number, which leaves the depth as the source's one
  // intended fault.
  for (int i = 0; i < 31; ++i)
    body += "  ENDIF\n";
  body += "}\n";
  const auto a = Assemble(kPrelude + body);
  // These two checks stop the test before front() is called on a list that may be empty.
  ASSERT_FALSE(a->ok);
  ASSERT_FALSE(a->diagnostics.Messages().empty()) << "the refusal names no fault";
  EXPECT_EQ(a->diagnostics.Messages().front(),
            "t.zxs:" + std::to_string(kPreludeLines + 32) +
                ": constructs nested too deep: more than 30 open constructs, BREAKs and "
                "CONTINUEs");

  // Thirty are fine, and so are BREAKs once their loop is closed.
  std::string fine = "routine R {\n";
  // Inside a loop the WHILE and its BREAK both count as open. If closing the loop did not release
  // them, the 30 IFs that follow would no longer fit, and the source would be refused.
  for (int i = 0; i < 29; ++i)
    fine += "  WHILE a == b\n  BREAK\n  ENDWHILE\n";
  // Exactly the limit: one more IF here would repeat the failure tested above.
  for (int i = 0; i < 30; ++i)
    fine += "  IF a == b\n";
  for (int i = 0; i < 30; ++i)
    fine += "  ENDIF\n";
  fine += "}\n";
  EXPECT_TRUE(Assemble(kPrelude + fine)->ok);
}

// A bad token is one error: the rest of its line, the names the line would have declared, the
// construct or block it opens and what its block would have given are not reported again.
TEST(ScriptErrorsMore, ABadTokenIsOneErrorWithoutCascades) {
  // The cases pair a bad token with something later that depends on its line. The routine named on
  // the broken line is still bound, Q is still a known constant after its malformed number, y is
  // still declared after the bad token, and an ENDIF still finds its IF. If recovery dropped any
  // of these, a second message would appear.
  const struct {
    const char* body;
    // Shifted by the prelude below; these messages are compared as written, without placeholders.
    int line;  // of the body
    const char* message;
  } cases[] = {
      {"routine R$ {\n  NOP\n}\nfamily F {\n  bind _FUN_X = R\n}\n", 1, "unexpected character '$'"},
      {"routine R {\n  FILL_BYTES a, @, 4\n}\n", 2, "unexpected character '@'"},
      {"family F {\n  setting _VAR_VCC = 5V channel @\n}\n", 2, "unexpected character '@'"},
      {"const Q = 0x\nconst W = Q\n", 1, "malformed number '0x'"},
      {"buffer x, @, y\nroutine R {\n  INC y\n}\n", 1, "unexpected character '@'"},
      {"routine R {\n  IF a == @\n  NOP\n  ENDIF\n}\n", 2, "unexpected character '@'"},
      {"routine R {\n  WHILE a != b $\n  ENDWHILE\n}\n", 2, "unexpected character '$'"},
      {"routine R {\n  LOAD_BYTES a, \"a\\qb\", 1\n}\n", 2, "unknown escape '\\q' in a string"},
      {"routine R type 6 address 0 {\n  byte 1@\n}\n", 2, "unexpected character '@'"},
      {"pins S {\n  count 8$\n  pin 1 A0\n}\n", 2, "unexpected character '$'"},
      {"pins S {\n  count 8\n  pin 1 A0, 2 A@\n  list ADDR = A0 A\n}\n", 3,
       "unexpected character '@'"},
      {"family F {\n}\npins S {\n  count 8\n}\ndevice \"D\" {\n  family F$\n  pins S\n"
       "  size 16\n  list \"V\"\n}\n",
       7, "unexpected character '$'"},
      {"family F {\n}\npins S {\n  count 8\n}\ndevice \"D\" {\n  family F\n  pins S\n"
       "  size 0x1G\n  list \"V\"\n}\n",
       9, "malformed number '0x1G'"},
  };
  for (const auto& c : cases) {
    // The cases have no names, so the body itself identifies the one that failed.
    SCOPED_TRACE(c.body);
    const auto a = Assemble(std::string(kPrelude) + c.body);
    EXPECT_FALSE(a->ok);
    // The exact count is the point of the test, since a first message alone would hide follow-up
    // errors. A mismatch ends the whole test, so later cases are not run.
    ASSERT_EQ(a->diagnostics.Count(), 1u) << a->diagnostics.Text();
    EXPECT_EQ(a->diagnostics.Messages().front(),
              "t.zxs:" + std::to_string(kPreludeLines + c.line) + ": " + c.message);
  }
  // A fault of its own beside a bad token is still reported.
  const auto a = Assemble(std::string(kPrelude) + "routine R {\n  INC a @\n  FOO\n}\n");
  ASSERT_EQ(a->diagnostics.Count(), 2u) << a->diagnostics.Text();
  EXPECT_EQ(a->diagnostics.Messages()[1],
            "t.zxs:" + std::to_string(kPreludeLines + 3) + ": unknown instruction 'FOO'");
  // A bad token in the group line does not also leave the source without one.
  EXPECT_EQ(Assemble("group 10$00\nbuffer a\n")->diagnostics.Count(), 1u);
}

TEST(ScriptErrorsMore, EveryFaultIsReportedNotJustTheFirst) {
  const auto a =
      Assemble(std::string(kPrelude) + "routine R {\n  FOO\n  PIN P9, LOW\n  IDLE 3\n}\n");
  // Must hold before the second message is indexed.
  ASSERT_EQ(a->diagnostics.Count(), 3u) << a->diagnostics.Text();
  EXPECT_EQ(a->diagnostics.Messages()[1], "t.zxs:10: unknown pin variable 'P9'");
}

}  // namespace
