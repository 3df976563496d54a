// The fixture of the flash-group tests: a sample flash device selected with its chip model in
// the simulated programmer's socket, and helpers for buffers, ranges and log lines.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/groups/mem_group.h"
#include "engine/groups/qx_mem_group.h"
#include "sim/sim_flash.h"
#include "tests/groups/group_fixture.h"
#include "tests/groups/test_pattern.h"

namespace zx::test {

inline constexpr uint32_t kProgramOnly = MEMOPT_PROGRAM;

inline std::string Format(const char* format, unsigned a, unsigned b = 0, unsigned c = 0) {
  char text[128];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

// True when `lines` holds `wanted` in this order (other lines between them).
inline bool InOrder(const std::vector<std::string>& lines, const std::vector<std::string>& wanted) {
  auto at = lines.begin();
  for (const std::string& w : wanted) {
    at = std::find(at, lines.end(), w);
    if (at == lines.end()) return false;
    ++at;
  }
  return true;
}

class FlashTest : public GroupTest {
 protected:
  explicit FlashTest(SimLink link = SimLink::kDirect) : GroupTest(link) {}

  void Start(SimFlashConfig config, const char* name) {
    auto chip = std::make_unique<SimNorFlash>(std::move(config));
    flash = chip.get();
    ASSERT_TRUE(box().Insert(std::move(chip)));
    Select(name);
    g = dynamic_cast<TQXMemGroup*>(gCurrentGroup);
    ASSERT_NE(g, nullptr);
  }
  void Fill(const std::vector<uint8_t>& bytes, int at = 0) {
    gMainBuffer->Write(bytes.data(), at, static_cast<int>(bytes.size()));
  }
  void Range(int32_t start, int32_t end) {
    g->Number(kFlashStartAddress) = start;
    g->Number(kFlashEndAddress) = end;
  }
  void EraseRange(int32_t start, int32_t end) {
    g->Number(kFlashStartErase) = start;
    g->Number(kFlashEndErase) = end;
  }
  void Flags(uint32_t flags) { g->options->optionFlags = flags; }
  // The protection bits of the sectors (configuration word 0).
  void ProtectionBits(uint32_t bits) { g->configMap->options[0] = bits; }
  std::vector<std::string> Lines(int level = 0) const { return shell.LogLines(level); }
  bool Logged(const std::string& text) const {
    const std::vector<std::string> lines = Lines();
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }

  SimNorFlash* flash = nullptr;
  TQXMemGroup* g = nullptr;
};

}  // namespace zx::test
