#include "tests/support/sim_checks.h"
#include "tests/support/live_parts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

namespace zx::test {

namespace {

// The titles of the passes that run the chip at a supply level of their own, and how near the
// level a read must be, in hundredths of a volt: a verify pass's within half a step of the VCC
// converter (50 mV); a function-test run of the logic families powers the socket from the
// VHH converters (steps of 100 mV, the level rounded down to one), within that step.
struct LevelTitle {
  const char* text;
  int tolerance;
};
constexpr LevelTitle kLevelTitles[] = {{"Verifying at ", 3}, {"Function testing at ", 9}};

}  // namespace

VerifyLevelCheck::VerifyLevelCheck(TestShell& shell, SimBox& box)
    : shell_(shell), box_(box), previous_(std::move(shell.onEvent)) {
  shell_.onEvent = [this](const ShellEvent& event) { Event(event); };
}

VerifyLevelCheck::~VerifyLevelCheck() {
  shell_.onEvent = std::move(previous_);
}

void VerifyLevelCheck::Event(const ShellEvent& event) {
  if (previous_) previous_(event);
  if (event.kind == ShellEvent::kWorkProgress) {
    if (level_ && box_.Chip() != nullptr) endRun_ = box_.Chip()->ReadLevelRuns().size();
    return;
  }
  if (event.kind != ShellEvent::kLog) return;
  Finish();
  const std::string& text = event.text;
  size_t prefix = 0;
  for (const LevelTitle& title : kLevelTitles) {
    if (text.rfind(title.text, 0) != 0) continue;
    prefix = std::char_traits<char>::length(title.text);
    tolerance_ = title.tolerance;
  }
  if (prefix == 0) return;
  char* end = nullptr;
  const double volts = std::strtod(text.c_str() + prefix, &end);
  if (end == nullptr || *end != 'V' || volts <= 0.0) return;
  level_ = static_cast<int>(std::lround(volts * 100.0));
  title_ = text;
  if (SimChip* chip = box_.Chip()) firstRun_ = endRun_ = chip->MarkReads();
}

void VerifyLevelCheck::Finish() {
  if (!level_) return;
  const int level = *level_;
  level_.reset();
  ++passes_;
  const SimChip* chip = box_.Chip();
  if (chip == nullptr) return;
  const std::vector<int>& runs = chip->ReadLevelRuns();
  bool atLevel = false;
  std::string seen;
  for (size_t i = firstRun_; i < endRun_ && i < runs.size(); ++i) {
    const bool here = std::abs(runs[i] - level) <= tolerance_;
    seen += (seen.empty() ? "" : ", ") + std::to_string(runs[i] / 100.0).substr(0, 4) + " V";
    EXPECT_TRUE(here || !atLevel) << "\"" << title_ << "\" read the " << chip->Name()
                                  << " at its level, then at " << runs[i] / 100.0 << " V";
    atLevel = atLevel || here;
  }
  EXPECT_TRUE(atLevel || seen.empty())
      << "\"" << title_ << "\" read the " << chip->Name() << " at " << seen << " only";
}

void ExpectSocketDead(const SimBox& box, const std::string& when) {
  EXPECT_EQ(zx::test::LiveParts(box.Socket()), "") << "the socket is still on " << when;
}

}  // namespace zx::test
