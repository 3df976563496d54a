// The deadlines of a command as the link is given them: each script function a group runs
// (with the time limit it runs under) and each communication deadline armed outside a script
// function, in order. A group's own deadlines (a chunk's, a step's) and the limit of every
// script function it calls are held here against the values the device family must use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/link/deadlines.h"

namespace zx::test {

class DeadlineTrace : public LinkDeadlineHook {
 public:
  // A script function run at the top level (not from another function), and the deadlines
  // armed after it until the next one.
  struct Block {
    int16_t seconds = 0;
    std::vector<uint32_t> armedAfter;
  };

  DeadlineTrace() : previous_(SetLinkDeadlineHook(this)) {}
  ~DeadlineTrace() override { SetLinkDeadlineHook(previous_); }
  DeadlineTrace(const DeadlineTrace&) = delete;
  DeadlineTrace& operator=(const DeadlineTrace&) = delete;

  // The parallel-port build's values: every deadline and limit as the shared code asks.
  uint32_t Map(uint32_t ms) override { return ms; }
  void Armed(uint32_t ms) override {
    if (depth_ != 0) return;
    (blocks.empty() ? before : blocks.back().armedAfter).push_back(ms);
  }
  int16_t BlockBegin(int16_t seconds) override {
    if (depth_++ == 0) blocks.push_back({seconds, {}});
    return seconds;
  }
  uint32_t BlockEnd(uint32_t result) override {
    --depth_;
    return result;
  }
  uint32_t PinListMs() override { return 1000; }

  void Clear() {
    before.clear();
    blocks.clear();
  }

  // The trace as text: "A<ms>" for a deadline, "B<s>" for a script function, a run of equal
  // entries as one with "x<count>" (the per-cell loops run one function per cell).
  std::string Text(bool withBefore = false) const {
    std::vector<std::string> tokens;
    if (withBefore) {
      for (uint32_t ms : before)
        tokens.push_back("A" + std::to_string(ms));
    }
    for (const Block& b : blocks) {
      tokens.push_back("B" + std::to_string(b.seconds));
      for (uint32_t ms : b.armedAfter)
        tokens.push_back("A" + std::to_string(ms));
    }
    std::string text;
    for (size_t i = 0; i < tokens.size();) {
      size_t n = 1;
      while (i + n < tokens.size() && tokens[i + n] == tokens[i])
        ++n;
      if (!text.empty()) text += ' ';
      text += tokens[i];
      if (n > 1) text += "x" + std::to_string(n);
      i += n;
    }
    return text;
  }

  std::vector<uint32_t> before;  // armed before the first script function
  std::vector<Block> blocks;

 private:
  LinkDeadlineHook* previous_;
  int depth_ = 0;
};

}  // namespace zx::test
