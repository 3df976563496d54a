#include "buffers/fuse_code.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "buffers/buffers_types.h"
#include "streams/memory_stream.h"
#include "tests/buffers/fuse_program.h"
#include "tests/support/test_support.h"

namespace {

using zx::test::FuseProgram;

class FuseCodeTest : public zx::test::EngineTest {
 protected:
  FuseCodeTest() { zx::RegisterBuffersTypes(); }
};

// Every value of one generator, up to a limit.
std::vector<uint16_t> Values(TFMapCollection* g, size_t limit = 10000) {
  // Next hands over a value and tells whether more follow, so v is stored before the result is
  // looked at: the last value arrives together with false. The limit ends the loop for a generator
  // that keeps reporting more. The generator is not reset afterwards.
  std::vector<uint16_t> out;
  g->Reset();
  uint16_t v = 0;
  bool more = true;
  while (more && out.size() < limit) {
    more = g->Next(&v);
    out.push_back(v);
  }
  return out;
}

// A code whose P section is `body` (the other sections one fuse each).
std::unique_ptr<TFuseCode> WithRowSection(const FuseProgram& body) {
  FuseProgram p;
  p.Section('T').Run(1, 1);
  p.Section('P').Then(body);
  p.Section('I').Run(0, 1);
  p.Section('O').Run(0, 1);
  p.Section('R').Run(1, 1);
  p.End();
  return p.Code(0, 0, 0, 1, 1, 1);
}

TEST_F(FuseCodeTest, WorkedExampleStoredFormByteForByte) {
  auto code = zx::test::EightByEightCode();
  EXPECT_EQ(code->InstructionCount(), 24);
  zx::MemoryStream out;
  code->Write(out);
  // The header takes 16 bytes: instruction count, largest row, column and bit, widest row and row
  // count in 16 bits each, then a 32-bit fuse total, low byte first. The letter after "@" is an
  // instruction of its own with operand 0. T, P, I, O and R take 4 + 5 + 6 + 4 + 4 instructions
  // and the end one more, so the count is 24 = 0x18 and the whole form 16 + 24 x 3 = 88 bytes.
  const std::vector<uint8_t> want = {
      0x18, 0, 7, 0,   7, 0, 0,   0,  8, 0,   8,  0, 64,  0,  0, 0,  // header
      '@',  0, 0, 'T', 0, 0, '#', 1,  0, '>', 64, 0,                 // T
      '@',  0, 0, 'P', 0, 0, '#', 0,  0, '+', 8,  0, '>', 64, 0, '@', 0, 0, 'I', 0,  0, '#', 0, 0,
      '+',  1, 0, '^', 8, 0, '>', 64, 0, '@', 0,  0, 'O', 0,  0, '#', 0, 0, '>', 64, 0,  //
      '@',  0, 0, 'R', 0, 0, '#', 8,  0, '>', 8,  0,                                     //
      0xFF, 0, 0};
  EXPECT_EQ(out.Bytes(), want);

  // Read back as an object record and compiled.
  zx::MemoryStream stream;
  stream.WritePointer(code.get());
  stream.Seek(0);
  std::unique_ptr<TFuseCode> back(stream.ReadOwned<TFuseCode>());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Instructions(), code->Instructions());
  ASSERT_EQ(back->Compile(), 1);
  EXPECT_TRUE(back->CheckTotals());
  EXPECT_EQ(back->fuseTotal, 64u);
  EXPECT_EQ(back->largestRow, 7);
  EXPECT_EQ(back->largestColumn, 7);
  EXPECT_EQ(back->largestBit, 0);

  // Linear fuse 19: type 1, row 2, column 3, bit 0.
  back->ResetGenerators();
  uint16_t t = 0, r = 0, c = 0, b = 0;
  for (int k = 0; k <= 19; ++k)
    EXPECT_TRUE(back->NextFuse(&t, &r, &c, &b));
  EXPECT_EQ(t, 1);
  EXPECT_EQ(r, 2);
  EXPECT_EQ(c, 3);
  EXPECT_EQ(b, 0);

  const std::vector<TFuseRow> rows = back->EditRows();
  ASSERT_EQ(rows.size(), 9u);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(rows[i].first, 8u * i);
    EXPECT_EQ(rows[i].width, 8);
  }
  EXPECT_EQ(rows[8].first, 64u);
  EXPECT_EQ(rows[8].width, 0);
}

// The columns 0 to 7, eight times over, can be one run of 64 with a repeat of 8 or a run of 8 in a
// group played 8 times.
TEST_F(FuseCodeTest, WorkedExampleColumnsAsAGroup) {
  FuseProgram p;
  p.Section('T').Run(1, 64);
  p.Section('P').Run(0, 64, 8);
  p.Section('I').Op(':').Run(0, 8, 1).Op('!', 8);
  p.Section('O').Run(0, 64);
  p.Section('R').Run(8, 8);
  p.End();
  auto grouped = p.Code(7, 7, 0, 8, 8, 64);
  auto plain = zx::test::EightByEightCode();
  ASSERT_EQ(grouped->Compile(), 1);
  ASSERT_EQ(plain->Compile(), 1);
  EXPECT_EQ(Values(grouped->Generator(TFuseCode::kSectionI)),
            Values(plain->Generator(TFuseCode::kSectionI)));
}

TEST_F(FuseCodeTest, RunsAndGroupsGiveTheirValues) {
  struct Case {
    const char* what;
    FuseProgram body;
    std::vector<uint16_t> want;
  };
  // Each repeat of a group plays its runs from the beginning, and an inner group starts over with
  // the outer one: 0 1 0 1 5 comes twice in nested.
  auto group3 = FuseProgram().Op(':').Run(1, 2).Run(9, 2, 1).Op('!', 3);
  auto nested = FuseProgram().Op(':').Op(':').Run(0, 2, 1).Op('!', 2).Run(5, 1).Op('!', 2);
  // In the first case a step falls due after every 3 values and a return to the start after every
  // 4, counted separately. Counting from 0, value 3 steps to 6, value 4 returns to 5, and value 6
  // steps again although it is only the third of its repeat. Where both fall due together, as at
  // value 6 of the step 2 repeat 6 case, the return wins and gives 2.
  const Case cases[] = {
      {"step 3 repeat 4: the step counter runs on across the repeat",
       FuseProgram().Run(5, 8, 3, 4),
       {5, 5, 5, 6, 5, 5, 6, 6}},
      {"decreasing run", FuseProgram().Run(7, 8, 1, 0, true), {7, 6, 5, 4, 3, 2, 1, 0}},
      {"no direction: the start every time", FuseProgram().Run(4, 3), {4, 4, 4}},
      {"repeat a multiple of the step", FuseProgram().Run(2, 9, 2, 6), {2, 2, 3, 3, 4, 4, 2, 2, 3}},
      {"two runs in a group, three times", group3, {1, 1, 9, 10, 1, 1, 9, 10, 1, 1, 9, 10}},
      {"groups inside groups start over", nested, {0, 1, 0, 1, 5, 0, 1, 0, 1, 5}},
      {"a section letter other than TPIOR keeps the section",
       FuseProgram().Run(1, 1).Section('Q').Run(2, 1),
       {1, 2}},
      {"also inside a group",
       FuseProgram().Op(':').Run(3, 1).Section('Z').Run(4, 1).Op('!', 2),
       {3, 4, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto code = WithRowSection(c.body);
    ASSERT_EQ(code->Compile(), 1) << code->CompileError();
    EXPECT_EQ(Values(code->Generator(TFuseCode::kSectionP)), c.want);
  }
}

// Every instruction in every section, alone and inside a group. Each section first gets one
// value of its own (T 1, P 2, I 3, O 4, R a row of width 5); then the instruction under test is
// put into one section, and a last run "#" 9 ">" 1 goes wherever the code is after it. In a group
// the instruction comes with a run "#" 8 ">" 1 and the group is repeated twice.
TEST_F(FuseCodeTest, EveryInstructionInEverySectionAloneAndInAGroup) {
  using P = FuseProgram;
  // One instruction sequence with its effect, tried in five sections, alone and in a group. R has
  // its own expectation because a run there gives its start as the width of every row: "#" 5 "+" 2
  // ">" 5 is 5 5 6 6 7 in P but five rows of width 5 in R. A declared of -1 means no declaration,
  // which keeps it apart from a declared 0. The refused texts are searched for inside
  // CompileError.
  struct Row {
    const char* what;
    FuseProgram instructions;
    std::vector<uint16_t> values;   // what they add to a T, P, I or O section
    std::vector<uint16_t> rows;     // the widths of the rows they add to R
    char section = 0;               // the section they leave the code in (0: the one they are in)
    int declared = -1;              // the largest value they declare for their section
    bool ends = false;              // nothing after them is compiled
    const char* refused = nullptr;  // in every section
    const char* refusedInR = nullptr;
    const char* refusedInGroup = nullptr;
  };
  std::vector<Row> rows;
  // clang-format off
  for (const char letter : {'T', 'P', 'I', 'O', 'R'}) {
    rows.push_back({"\"@\" switches the section and keeps the run record",
                    P().Op('#', 6).Section(letter).Op('>', 2), {6, 6}, {6, 6},
                    letter, -1, false, nullptr, nullptr, "inside a group"});
  }
  // "@" swallows whatever comes next: in "#" 3 "@" "#" 5 ">" 1 the second "#" is only a letter, so
  // the run still starts at 3, and a 0xFF there does not end the code. ">" leaves a cleared run
  // record: after "#" 4 "^" 2 ">" 1, the run "+" 1 ">" 3 starts at 0 without a repeat and gives 0
  // 1 2.
  const Row fixed[] = {
      {"\"@\" with another letter changes nothing",
       P().Op('#', 3).Section('Q').Op('>', 1), {3}, {3}},
      {"\"@\" with a small letter",
       P().Op('#', 3).Section('t').Op('>', 1), {3}, {3}},
      {"\"@\" takes the next instruction as its letter",
       P().Op('#', 3).Op('@').Op('#', 5).Op('>', 1), {3}, {3}},
      {"\"@\" \"@\": the second is only a letter, the T after it an unknown byte",
       P().Op('#', 3).Op('@').Op('@').Op('T').Op('>', 1), {3}, {3}},
      {"\"@\" before 0xFF: the end is only its letter",
       P().Op('#', 3).Op('@').Op(0xFF).Op('>', 1), {3}, {3}},
      {"\"x\" declares the largest value",
       P().Op('x', 9), {}, {}, 0, 9},
      {"the last \"x\" counts",
       P().Op('x', 9).Op('x', 4), {}, {}, 0, 4},
      {"\"#\" starts the run afresh",
       P().Op('+', 1).Op('^', 2).Op('#', 5).Op('>', 3), {5, 5, 5}, {5, 5, 5}},
      {"\"+\" steps up",
       P().Op('#', 5).Op('+', 2).Op('>', 5), {5, 5, 6, 6, 7}, {5, 5, 5, 5, 5}},
      {"\"+\" 0 stays at the start",
       P().Op('#', 5).Op('+', 0).Op('>', 3), {5, 5, 5}, {5, 5, 5}},
      {"the later of \"-\" and \"+\" counts",
       P().Op('#', 5).Op('-', 1).Op('+', 1).Op('>', 3), {5, 6, 7}, {5, 5, 5}},
      {"\"-\" steps down to 0",
       P().Op('#', 7).Op('-', 1).Op('>', 8), {7, 6, 5, 4, 3, 2, 1, 0}, {7, 7, 7, 7, 7, 7, 7, 7}},
      {"\"-\" 2",
       P().Op('#', 5).Op('-', 2).Op('>', 4), {5, 5, 4, 4}, {5, 5, 5, 5}},
      {"\"^\" 4 over step 3: the step counter runs on across the repeat",
       P().Op('#', 5).Op('+', 3).Op('^', 4).Op('>', 8), {5, 5, 5, 6, 5, 5, 6, 6},
       {5, 5, 5, 5, 5, 5, 5, 5}},
      {"\"^\" without a step",
       P().Op('#', 5).Op('^', 2).Op('>', 3), {5, 5, 5}, {5, 5, 5}},
      {"\">\" appends the run",
       P().Op('#', 4).Op('>', 2), {4, 4}, {4, 4}},
      {"\">\" clears the run record after it",
       P().Op('#', 4).Op('^', 2).Op('>', 1).Op('+', 1).Op('>', 3), {4, 0, 1, 2}, {},
       0, -1, false, nullptr, "width 0"},
      {"\">\" 0",
       P().Op('#', 4).Op('>', 0), {}, {}, 0, -1, false, "count of 0"},
      {"a group of two runs, three times",
       P().Op(':').Run(1, 2).Run(9, 2, 1).Op('!', 3), {1, 1, 9, 10, 1, 1, 9, 10, 1, 1, 9, 10},
       {1, 1, 9, 9, 1, 1, 9, 9, 1, 1, 9, 9}},
      {"\":\" keeps the run record",
       P().Op('#', 3).Op(':').Op('>', 2).Op('!', 2), {3, 3, 3, 3}, {3, 3, 3, 3}},
      {"\"!\" keeps the run record",
       P().Op(':').Op('#', 1).Op('>', 1).Op('#', 6).Op('!', 2).Op('>', 1), {1, 1, 6}, {1, 1, 6}},
      {"a group in a group starts over",
       P().Op(':').Op(':').Run(2, 2, 1).Op('!', 2).Run(5, 1).Op('!', 2),
       {2, 3, 2, 3, 5, 2, 3, 2, 3, 5}, {2, 2, 2, 2, 5, 2, 2, 2, 2, 5}},
      {"0xFF ends the code",
       P().Op('#', 3).Op('>', 1).Op(0xFF, 7), {3}, {3}, 0, -1, true, nullptr, nullptr, "left open"},
      {"a byte 00 is skipped",
       P().Op('#', 3).Op(0x00, 5).Op('>', 1), {3}, {3}},
      {"\"X\" is skipped",
       P().Op('#', 3).Op('X', 9).Op('>', 1), {3}, {3}},
      {"\"A\" is skipped",
       P().Op('#', 3).Op('A', 9).Op('>', 1), {3}, {3}},
      {"a byte FE is skipped",
       P().Op('#', 3).Op(0xFE, 5).Op('>', 1), {3}, {3}},
  };
  // clang-format on
  rows.insert(rows.end(), std::begin(fixed), std::end(fixed));

  // Positions in this string double as section numbers, so the letters must stand in the order of
  // the TFuseCode section constants.
  static constexpr char kLetters[] = "TPIOR";
  const auto repeat = [](std::vector<uint16_t> v, uint16_t filler) {
    v.push_back(filler);
    std::vector<uint16_t> twice = v;
    twice.insert(twice.end(), v.begin(), v.end());
    return twice;
  };
  // A declared value counts beside the values themselves. The -1 for no declaration is raised to 0
  // first, since the cast would turn it into 65535.
  const auto largest = [](const std::vector<uint16_t>& v, int declared) {
    uint16_t most = static_cast<uint16_t>(std::max(declared, 0));
    for (uint16_t x : v)
      most = std::max(most, x);
    return most;
  };
  for (const Row& row : rows) {
    for (int s = 0; s < TFuseCode::kSections; ++s) {
      for (const bool inGroup : {false, true}) {
        SCOPED_TRACE(std::string(row.what) + " in " + kLetters[s] +
                     (inGroup ? ", in a group" : ""));
        FuseProgram p;
        for (int k = 0; k < TFuseCode::kSections; ++k)
          p.Section(kLetters[k]).Run(k + 1, 1);
        p.Section(kLetters[s]);
        if (inGroup) p.Op(':');
        p.Then(row.instructions);
        if (inGroup) p.Run(8, 1).Op('!', 2);
        p.Run(9, 1).End();
        // EditRows expands no more rows than the header names, so 1000 leaves room for all of
        // them. The largest values and the fuse total start at 0 and are filled in by CheckTotals.
        auto code = p.Code(0, 0, 0, 0, 1000, 0);

        // Only one reason is expected, the first that applies: one for every section, then one for
        // R, then one for a group. In a group in R, "width 0" therefore comes first.
        const char* refused = row.refused;
        if (!refused && s == TFuseCode::kSectionR) refused = row.refusedInR;
        if (!refused && inGroup) refused = row.refusedInGroup;
        if (refused) {
          EXPECT_EQ(code->Compile(), 0);
          EXPECT_NE(code->CompileError().find(refused), std::string::npos) << code->CompileError();
          continue;
        }
        ASSERT_EQ(code->Compile(), 1) << code->CompileError();

        std::vector<uint16_t> want[TFuseCode::kSections] = {{1}, {2}, {3}, {4}, {5}};
        // After a switch the values land in the new section, and that section, not s, decides
        // between stepped values and row widths. Without a switch they stay in s.
        const int at =
            row.section ? static_cast<int>(std::strchr(kLetters, row.section) - kLetters) : s;
        std::vector<uint16_t> added = at == TFuseCode::kSectionR ? row.rows : row.values;
        if (inGroup) added = repeat(added, 8);
        want[at].insert(want[at].end(), added.begin(), added.end());
        if (!row.ends) want[at].push_back(9);
        int declared[TFuseCode::kSections] = {-1, -1, -1, -1, -1};
        // An "x" in T counts for P. With "x" 9 in T, Declared gives 9 for both T and P, and
        // largestRow becomes 9.
        if (row.declared >= 0)
          declared[s == TFuseCode::kSectionT ? TFuseCode::kSectionP : s] = row.declared;

        for (int k = 0; k < TFuseCode::kSectionR; ++k)
          EXPECT_EQ(Values(code->Generator(k)), want[k]) << "section " << kLetters[k];
        std::vector<uint16_t> widths;
        for (const TFuseRow& r : code->EditRows())
          widths.push_back(r.width);
        widths.pop_back();  // the record past the last row
        EXPECT_EQ(widths, want[TFuseCode::kSectionR]);
        for (int k = 0; k < TFuseCode::kSections; ++k) {
          const int owner = k == TFuseCode::kSectionT ? TFuseCode::kSectionP : k;
          EXPECT_EQ(code->Declared(k), std::max(declared[owner], 0))
              << "declared for " << kLetters[k];
        }
        // One section is longer than the others here, so the result is not looked at. The call is
        // needed because it fills in the largest values and the fuse total.
        code->CheckTotals();
        EXPECT_EQ(code->largestRow,
                  largest(want[TFuseCode::kSectionP], declared[TFuseCode::kSectionP]));
        EXPECT_EQ(code->largestColumn,
                  largest(want[TFuseCode::kSectionI], declared[TFuseCode::kSectionI]));
        EXPECT_EQ(code->largestBit,
                  largest(want[TFuseCode::kSectionO], declared[TFuseCode::kSectionO]));
        EXPECT_EQ(code->fuseTotal, want[TFuseCode::kSectionT].size());
        EXPECT_EQ(code->Totals().rows, want[TFuseCode::kSectionR].size());
        EXPECT_EQ(code->Totals().widestRow, largest(want[TFuseCode::kSectionR], -1));
      }
    }
  }
}

TEST_F(FuseCodeTest, CodesThatBreakTheRulesAreRefused) {
  // One run inside depth nested groups. The limit is 10: eleven levels are refused in the cases,
  // and ten compile at the end of the test.
  auto deep = [](int depth) {
    FuseProgram body;
    for (int i = 0; i < depth; ++i)
      body.Op(':');
    body.Run(0, 1);
    for (int i = 0; i < depth; ++i)
      body.Op('!', 1);
    return body;
  };
  struct Case {
    const char* what;
    FuseProgram program;  // a whole code
    const char* reason;
  };
  auto whole = [](const FuseProgram& body) {
    FuseProgram p;
    p.Section('T').Run(1, 1);
    p.Section('P').Then(body);
    p.Section('I').Run(0, 1).Section('O').Run(0, 1).Section('R').Run(1, 1).End();
    return p;
  };
  FuseProgram noEnd = whole(FuseProgram().Run(0, 1));
  // An instruction is 3 bytes, so this drops just the 0xFF that whole puts last.
  noEnd.bytes.resize(noEnd.bytes.size() - 3);
  FuseProgram switchLast = noEnd;
  switchLast.Op('@');
  FuseProgram emptyO;
  emptyO.Section('T').Run(1, 1).Section('P').Run(0, 1).Section('I').Run(0, 1);
  emptyO.Section('O').Section('R').Run(1, 1).End();
  FuseProgram zeroWidth;
  zeroWidth.Section('T').Run(1, 1).Section('P').Run(0, 1).Section('I').Run(0, 1);
  zeroWidth.Section('O').Run(0, 1).Section('R').Run(0, 1).End();
  // The open group stands in R because R comes last: in an earlier section the next "@" would be
  // refused first, as a switch inside a group.
  FuseProgram openAtEnd;
  openAtEnd.Section('T').Run(1, 1).Section('P').Run(0, 1).Section('I').Run(0, 1);
  openAtEnd.Section('O').Run(0, 1).Section('R').Op(':').Run(1, 1).End();
  FuseProgram beforeSection = FuseProgram().Run(0, 1);
  const FuseProgram valid = whole(FuseProgram().Run(0, 1));
  beforeSection.Then(valid);
  const Case cases[] = {
      {"empty group", whole(FuseProgram().Op(':').Op('!', 2)), "an empty group"},
      {"close without open", whole(FuseProgram().Run(0, 1).Op('!', 2)), "not opened"},
      {"eleven groups deep", whole(deep(11)), "deeper than 10"},
      {"count of 0", whole(FuseProgram().Run(0, 0)), "count of 0"},
      {"times of 0", whole(FuseProgram().Op(':').Run(0, 1).Op('!', 0)), "repeated 0 times"},
      {"group left open", openAtEnd, "left open"},
      {"section switch in a group",
       whole(FuseProgram().Op(':').Run(0, 1).Section('I').Run(0, 1).Op('!', 1)), "inside a group"},
      {"no end instruction", noEnd, "no end instruction"},
      {"section switch as the last instruction", switchLast, "without its section"},
      {"empty section", emptyO, "section O is empty"},
      {"row of width 0", zeroWidth, "width 0"},
      {"run before any section", beforeSection, "outside any section"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    shell.Clear();
    auto code = c.program.Code(0, 0, 0, 1, 1, 1);
    EXPECT_EQ(code->Compile(), 0);
    EXPECT_FALSE(code->IsCompiled());
    EXPECT_NE(code->CompileError().find(c.reason), std::string::npos) << code->CompileError();
    EXPECT_TRUE(shell.Logged(c.reason));
    // The walk of a refused code gives nothing and ends at once.
    uint16_t t, r, col, b;
    EXPECT_FALSE(code->NextFuse(&t, &r, &col, &b));
    EXPECT_EQ(code->EditRows().size(), 1u);
  }
  auto ten = whole(deep(10)).Code(0, 0, 0, 1, 1, 1);
  EXPECT_EQ(ten->Compile(), 1) << ten->CompileError();
}

TEST_F(FuseCodeTest, ReadChecksTheInstructionCountAgainstTheStream) {
  auto code = zx::test::EightByEightCode();
  zx::MemoryStream out;
  code->Write(out);
  std::vector<uint8_t> bytes = out.Bytes();
  bytes.resize(bytes.size() - 1);  // one byte short of 24 instructions
  zx::MemoryStream in(bytes);
  // The count of 24 needs 72 bytes after the 16-byte header, and 71 are there. The same object
  // then reads a header that claims 255 x 3 = 765 bytes.
  TFuseCode back;
  EXPECT_EQ(back.Read(in), nullptr);
  EXPECT_TRUE(in.Fail());
  EXPECT_EQ(back.InstructionCount(), 0);

  bytes[0] = 0xFF;  // 255 instructions claimed
  bytes[1] = 0x00;
  zx::MemoryStream claims(bytes);
  EXPECT_EQ(back.Read(claims), nullptr);
}

TEST_F(FuseCodeTest, CheckTotalsFindsLargestValuesAndMismatches) {
  // Step 3 over a repeat of 8 gives 0 0 0 1 1 1 2 2: the largest column is 2.
  FuseProgram p;
  p.Section('T').Run(1, 8);
  p.Section('P').Op('x', 5).Run(0, 8);
  p.Section('I').Run(0, 8, 3, 8);
  p.Section('O').Run(3, 8);
  p.Section('R').Run(4, 2);
  p.End();
  // The header gives 0 for the largest values and the fuse total, so what is read back below was
  // put there by CheckTotals. R covers 2 x 4 = 8 fuses, matching the 8 values of the other
  // sections.
  auto code = p.Code(0, 0, 0, 4, 2, 0);
  ASSERT_EQ(code->Compile(), 1);
  EXPECT_TRUE(code->CheckTotals());
  EXPECT_EQ(code->largestRow, 5);  // declared
  EXPECT_EQ(code->largestColumn, 2);
  EXPECT_EQ(code->largestBit, 3);
  EXPECT_EQ(code->fuseTotal, 8u);
  EXPECT_EQ(code->Totals().widestRow, 4);
  EXPECT_EQ(code->Totals().rows, 2u);

  FuseProgram shortRows = p;
  // The 9 bytes are "#" 4, ">" 2 and the end. The "@" "R" before them stays, so the run added next
  // still belongs to R.
  shortRows.bytes.resize(shortRows.bytes.size() - 3 * 3);
  shortRows.Run(4, 1).End();  // R covers 4 fuses, the others 8
  auto mismatch = shortRows.Code(0, 0, 0, 4, 1, 0);
  ASSERT_EQ(mismatch->Compile(), 1);
  EXPECT_FALSE(mismatch->CheckTotals());
}

TEST_F(FuseCodeTest, EditRowsStayInsideTheTable) {
  // R holds 3 x 40 rows but the header says 10: only 10 are expanded.
  FuseProgram p;
  p.Section('T').Run(1, 1).Section('P').Run(0, 1).Section('I').Run(0, 1).Section('O').Run(0, 1);
  p.Section('R').Op(':').Run(2, 40).Op('!', 3).End();
  auto code = p.Code(0, 0, 0, 2, 10, 1);
  ASSERT_EQ(code->Compile(), 1);
  const std::vector<TFuseRow> rows = code->EditRows();
  ASSERT_EQ(rows.size(), 11u);
  EXPECT_EQ(rows[10].first, 20u);
  EXPECT_EQ(rows[10].width, 0);
  // ExpandEditRows counts on from the first of the entry it is given, here 100, and uses the last
  // entry as the closing record. Four entries thus hold three rows, at 100, 102 and 104, and the
  // end at 106.
  TFuseRow table[4] = {{100, 0}, {}, {}, {}};
  EXPECT_EQ(code->ExpandEditRows(table, 4), 3);
  EXPECT_EQ(table[1].first, 102u);
  EXPECT_EQ(table[3].first, 106u);
}

// ---- Random codes against a reference expander ----------------------------------------------

// A program tree that the reference expands on its own.
struct Node {
  // A group uses times and children, a run the other fields. A step or repeat of 0 means none, and
  // FuseProgram::Run then leaves out that instruction.
  bool group = false;
  uint16_t start = 0;
  int direction = 1;
  uint16_t step = 0;
  uint16_t repeat = 0;
  uint16_t count = 1;
  uint16_t times = 1;
  std::vector<Node> children;
};

// Values of runs whose repeat is a multiple of the step: start + d x ((k mod repeat) / step).
void Expand(const std::vector<Node>& nodes, std::vector<uint16_t>* out) {
  for (const Node& n : nodes) {
    if (n.group) {
      for (int t = 0; t < n.times; ++t)
        Expand(n.children, out);
      continue;
    }
    for (int k = 0; k < n.count; ++k) {
      // Dividing within one repeat matches the real step counter only if the repeat is a multiple
      // of the step. With start 5, step 3 and repeat 4, value 6 would come out as 5 + (6 mod 4) /
      // 3 = 5, while the generator gives 6.
      const int within = n.repeat ? k % n.repeat : k;
      const int offset = n.step ? within / n.step : 0;
      out->push_back(static_cast<uint16_t>(n.start + n.direction * offset));
    }
  }
}

void Emit(const std::vector<Node>& nodes, FuseProgram* p) {
  for (const Node& n : nodes) {
    if (n.group) {
      p->Op(':');
      Emit(n.children, p);
      p->Op('!', static_cast<int16_t>(n.times));
    } else {
      p->Run(n.start, n.count, n.step, n.repeat, n.direction < 0);
    }
  }
}

// Builds the nodes of one section or one group. Groups are drawn only at depths 0 to 2, so nesting
// stays well under the limit of 10. Lists, counts, times and row widths start at 1 because Compile
// refuses empty or zero ones.
std::vector<Node> RandomNodes(std::mt19937& rng, int depth, bool rows) {
  std::vector<Node> nodes(std::uniform_int_distribution<int>(1, 3)(rng));
  for (Node& n : nodes) {
    if (depth < 3 && std::uniform_int_distribution<int>(0, 3)(rng) == 0) {
      n.group = true;
      n.times = static_cast<uint16_t>(std::uniform_int_distribution<int>(1, 3)(rng));
      n.children = RandomNodes(rng, depth + 1, rows);
      continue;
    }
    n.count = static_cast<uint16_t>(std::uniform_int_distribution<int>(1, 6)(rng));
    if (rows) {
      n.start = static_cast<uint16_t>(std::uniform_int_distribution<int>(1, 9)(rng));
      continue;
    }
    n.step = static_cast<uint16_t>(std::uniform_int_distribution<int>(0, 3)(rng));
    // The repeat is a multiple of the step, as Expand requires. Without a step the value does not
    // move, so any repeat will do.
    n.repeat = static_cast<uint16_t>(n.step ? n.step * std::uniform_int_distribution<int>(0, 3)(rng)
                                            : std::uniform_int_distribution<int>(0, 4)(rng));
    n.direction = std::uniform_int_distribution<int>(0, 1)(rng) ? 1 : -1;
    // Decreasing runs start high enough never to pass below 0.
    n.start = static_cast<uint16_t>(std::uniform_int_distribution<int>(0, 5)(rng) +
                                    (n.direction < 0 ? 6 : 0));
  }
  return nodes;
}

TEST_F(FuseCodeTest, RandomCodesMatchTheReferenceExpander) {
  std::mt19937 rng(20240611);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    std::vector<Node> sections[5];
    FuseProgram p;
    for (int s = 0; s < 5; ++s) {
      sections[s] = RandomNodes(rng, 0, s == TFuseCode::kSectionR);
      p.Section("TPIOR"[s]);
      Emit(sections[s], &p);
    }
    p.End();
    std::vector<uint16_t> rowWidths;
    // The widths are expanded before Code is called because the header needs their number; with a
    // smaller one EditRows would stop early.
    Expand(sections[TFuseCode::kSectionR], &rowWidths);
    auto code = p.Code(0, 0, 0, 0, static_cast<uint16_t>(rowWidths.size()), 0);
    // Through the stored form.
    zx::MemoryStream stream;
    stream.WritePointer(code.get());
    stream.Seek(0);
    std::unique_ptr<TFuseCode> back(stream.ReadOwned<TFuseCode>());
    ASSERT_TRUE(back);
    ASSERT_EQ(back->Compile(), 1) << back->CompileError();
    for (int s = 0; s < 4; ++s) {
      std::vector<uint16_t> want;
      Expand(sections[s], &want);
      EXPECT_EQ(Values(back->Generator(s)), want) << "section "
                                                  << "TPIO"[s];
      // Values has run the generator to its end; this puts it back at the start.
      back->Generator(s)->Reset();
    }
    // The row layout.
    const std::vector<TFuseRow> rows = back->EditRows();
    ASSERT_EQ(rows.size(), rowWidths.size() + 1);
    uint32_t first = 0;
    for (size_t i = 0; i < rowWidths.size(); ++i) {
      EXPECT_EQ(rows[i].first, first);
      EXPECT_EQ(rows[i].width, rowWidths[i]);
      first += rowWidths[i];
    }
    EXPECT_EQ(rows.back().first, first);
  }
}

}  // namespace
