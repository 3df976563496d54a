// The statistics settings without a window: the four counters as the dialog shows them, its
// eight flags, Reset, and the OK step that checks every counter before anything is stored.
#pragma once

#include <array>
#include <cstdint>
#include <string>

struct TStatCounters;

namespace zx::app {

struct StatConfigEntries {
  // Current count, target count, current failures, maximum failures: decimal texts.
  std::array<std::string, 4> counters;
  // Count, Alarm, Mass Production, Program, Verify, Blank Check, Erase, Memory Protect: the
  // flag bits 0x1 to 0x80.
  std::array<bool, 8> flags{};
};

class StatConfigModel {
 public:
  // Every counter lies in 0..500000; so do the spin buttons.
  static constexpr int32_t kMaxCounter = 500000;

  explicit StatConfigModel(TStatCounters* counters) : counters_(counters) {}

  StatConfigEntries Shown() const;
  // "Reset": the current count and the current failures become 0 (stored only by OK).
  static void Reset(StatConfigEntries* entries);
  // OK: the first counter refused (0..3) and its message in *field and *message, nothing
  // stored; otherwise the counters and the flags word (the eight flags; every other bit 0) are
  // stored and the answer is true.
  bool Accept(const StatConfigEntries& entries, int* field, std::string* message);

 private:
  TStatCounters* counters_ = nullptr;
};

}  // namespace zx::app
