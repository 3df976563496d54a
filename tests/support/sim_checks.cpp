#include "tests/support/sim_checks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

namespace zx::test {

namespace {

constexpr char kVerifyTitle[] = "Verifying at ";
// Half a step of the VCC converter (50 mV), in hundredths of a volt.
constexpr int kToleranceCentivolts = 3;

}  // namespace

VerifyLevelCheck::VerifyLevelCheck(TestShell& shell, SimBox& box)
    : shell_(shell), box_(box), previous_(std::move(shell.onEvent)) {
  shell_.onEvent = [this](const ShellEvent& event) {
    Event(event);
    if (previous_) previous_(event);
  };
}

VerifyLevelCheck::~VerifyLevelCheck() {
  shell_.onEvent = std::move(previous_);
}

void VerifyLevelCheck::Event(const ShellEvent& event) {
  if (event.kind == ShellEvent::kWorkProgress) {
    if (level_ && box_.Chip() != nullptr) endRun_ = box_.Chip()->ReadLevelRuns().size();
    return;
  }
  if (event.kind != ShellEvent::kLog) return;
  Finish();
  const std::string& text = event.text;
  if (text.rfind(kVerifyTitle, 0) != 0) return;
  char* end = nullptr;
  const double volts = std::strtod(text.c_str() + sizeof kVerifyTitle - 1, &end);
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
    const bool here = std::abs(runs[i] - level) <= kToleranceCentivolts;
    seen += (seen.empty() ? "" : ", ") + std::to_string(runs[i] / 100.0).substr(0, 4) + " V";
    EXPECT_TRUE(here || !atLevel) << "\"" << title_ << "\" read the " << chip->Name()
                                  << " at its level, then at " << runs[i] / 100.0 << " V";
    atLevel = atLevel || here;
  }
  EXPECT_TRUE(atLevel || seen.empty())
      << "\"" << title_ << "\" read the " << chip->Name() << " at " << seen << " only";
}

void ExpectSocketDead(const SimBox& box, const std::string& when) {
  EXPECT_EQ(box.Socket().LiveParts(), "") << "the socket is still on " << when;
}

}  // namespace zx::test
