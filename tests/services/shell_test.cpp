/*
 * Drives the shell service functions (log output, message boxes, the work dialog and the checksum
 * field) and checks what reaches the test shell. A test first scripts the shell's answers, key
 * state or poll count, then calls the services and reads back the log lines, boxes and events in
 * the order they were recorded. The work dialog and the checksum text are also read directly from
 * the globals gWorkDialog and gDevView.
 */
#include <gtest/gtest.h>

#include <string>

#include "services/shell.h"
#include "tests/support/test_support.h"

namespace {

using zx::ShellEvent;

class ShellTest : public zx::test::EngineTest {};

TEST_F(ShellTest, PrintMsgKeepsAtMost511Characters) {
  const std::string longText(600, 'x');
  PrintMsg(kMsgError, "%s", longText.c_str());
  ASSERT_EQ(shell.LogLines(kMsgError).size(), 1u);
  EXPECT_EQ(shell.LogLines(kMsgError)[0].size(), 511u);
}

TEST_F(ShellTest, PrintMsgLinesSplitsAtRunsOfLineBreaks) {
  struct Case {
    const char* text;
    const char* lines;  // LogText(true)
  };
  // A run of breaks counts as one, and a break at the very end adds no line, so "a\r\n\r\nb\n"
  // gives two lines. Text made only of breaks still gives one empty line, by the leading-break
  // rule.
  const Case cases[] = {
      {"one\r\n\r\ntwo\nthree\r", "1: one\n1: two\n1: three"},
      {"a\r\n\r\nb\n", "1: a\n1: b"},
      {"\nx", "1: \n1: x"},  // a leading break gives an empty first line
      {"\r\n\r\n", "1: "},
      {"", ""},
      {"100% done\n%s", "1: 100% done\n1: %s"},  // printed as it stands
  };
  for (const Case& c : cases) {
    shell.Clear();
    PrintMsgLines(c.text);
    EXPECT_EQ(shell.LogText(true), c.lines) << c.text;
  }
}

TEST_F(ShellTest, LogServicesReachTheShell) {
  PrintMsgHex("Address ", 0x1A2B);
  PrintMsgHex("", 0xFFFFFFFFu);
  OpenLogWithPrefix("ZX0000000001");
  PrintStatisticsLines();
  EXPECT_EQ(shell.LogText(true), "1: Address 1a2bh\n1: ffffffffh");
  ASSERT_EQ(shell.events.size(), 4u);
  // The two hex messages take events 0 and 1, so the log opening is event 2.
  EXPECT_EQ(shell.events[2].kind, ShellEvent::kOpenLog);
  EXPECT_EQ(shell.events[2].text, "ZX0000000001");
  EXPECT_EQ(shell.events[3].kind, ShellEvent::kStatistics);
}

TEST_F(ShellTest, BoxesUseTheirCodesAndScriptedAnswers) {
  // Each box takes the next answer in order; the fifth box finds the list used up.
  shell.boxAnswers = {kIdCancel, kIdNo, kIdRetry, kIdIgnore};
  EXPECT_FALSE(AskOkCancel("go?"));
  EXPECT_FALSE(AskYesNo("sure?"));
  EXPECT_EQ(AskAbortRetryIgnore("again?"), 0);
  EXPECT_EQ(AskAbortRetryIgnore("again?"), 1);
  EXPECT_EQ(AskAbortRetryIgnore("again?"), 2);  // nothing scripted: Abort
  std::vector<int> codes;
  for (const ShellEvent& e : shell.events)
    codes.push_back(e.value);
  EXPECT_EQ(codes, (std::vector<int>{0x0C03, 0x0303, 0x7003, 0x7003, 0x7003}));
  // With nothing scripted the answer depends on the box code: Yes here, Abort for 0x7003 above.
  EXPECT_EQ(MsgBoxFmt(0x0302, "n=%d", 5), kIdYes);
  ASSERT_FALSE(shell.Boxes().empty()) << "the formatted box was not shown";
  EXPECT_EQ(shell.Boxes().back(), "n=5");
}

TEST_F(ShellTest, InfoBoxTextIsCutAt259Characters) {
  InfoBox("%s", std::string(400, 'y').c_str());
  EXPECT_EQ(shell.Boxes().at(0).size(), 259u);
  EXPECT_EQ(shell.events.at(0).value, kBoxOk | kIconInformation);
}

TEST_F(ShellTest, ProgressStepsAndPercent) {
  ShowWorkDialog("Program", 1);
  ASSERT_NE(gWorkDialog, nullptr);
  EXPECT_EQ(gWorkDialog->shownPercent, 0);
  WorkDlgSetRange(1000000, 0, 0x4000);
  for (int i = 0; i < 7; ++i)
    WorkDlgStep();
  // Seven steps of 0x4000 (16384) make 114688, which is 11.47 percent of 1000000 and is cut to 11.
  EXPECT_EQ(gWorkDialog->position, 114688);
  EXPECT_EQ(gWorkDialog->shownPercent, 11);
  // Clearing drops the progress events of the steps, so the count below sees only the one from
  // WorkDlgSetPos.
  shell.Clear();
  WorkDlgSetPos(1500000);
  EXPECT_EQ(gWorkDialog->shownPercent, 100);
  ASSERT_EQ(shell.Count(ShellEvent::kWorkProgress), 1);
  EXPECT_EQ(shell.events.back().value, 150) << "the bar receives the unclamped percent";
  CloseWorkDialog();
  EXPECT_EQ(gWorkDialog, nullptr);
}

TEST_F(ShellTest, ZeroTotalDoesNotDivideByZero) {
  ShowWorkDialog("x", 0);
  WorkDlgSetRange(0, 0, 1);
  EXPECT_EQ(gWorkDialog->shownPercent, 0);
  // With a total of 0, position 0 shows 0 percent and the first step past it shows 100.
  WorkDlgStep();
  EXPECT_EQ(gWorkDialog->shownPercent, 100);
}

TEST_F(ShellTest, EscapeCancelsOnlyADialogWithButtons) {
  shell.escapeDown = true;
  ShowWorkDialog("no buttons", 0);
  EXPECT_EQ(WorkDlgPoll(), 0);
  ShowWorkDialog("buttons", 1);
  EXPECT_EQ(WorkDlgPoll(), 1);
  EXPECT_EQ(IsUserBreak(), 1);
}

TEST_F(ShellTest, CancelAtScriptedPoll) {
  // Polls count from 1, so two return 0 before the third cancels.
  shell.cancelAtPoll = 3;
  ShowWorkDialog("read", 1);
  EXPECT_EQ(WorkDlgPoll(), 0);
  EXPECT_EQ(WorkDlgPoll(), 0);
  EXPECT_EQ(WorkDlgPoll(), 1);
}

TEST_F(ShellTest, WaitNextClearsFlagsEachTime) {
  shell.waitAnswers = {false, true, false};
  ShowWorkDialog("compare", 1);
  EXPECT_EQ(WorkDlgWaitNext(), 0);
  EXPECT_EQ(WorkDlgWaitNext(), 1);
  EXPECT_EQ(WorkDlgWaitNext(), 0) << "a second wait starts with both flags cleared";
}

TEST_F(ShellTest, ChecksumFieldAndBaseline) {
  SetChecksumField(0x1234);
  EXPECT_STREQ(gDevView.checksumText, "00001234h");
  // The baseline is the value at the time of marking, so adding 1 to 0x1234 afterwards counts as a
  // change.
  MarkChecksumBaseline();
  EXPECT_EQ(IsChecksumChanged(), 0);
  AddToChecksumField(1);
  EXPECT_EQ(IsChecksumChanged(), 1);
  EXPECT_STREQ(gDevView.checksumText, "00001235h");
}

}  // namespace
