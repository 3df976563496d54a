/*
 * Moves the statistics settings between the shared counters record and the dialog's texts and
 * check boxes. Reset touches only the entries, and Accept checks all the counters before it stores
 * one.
 */
#include "app/stat_config.h"

#include "app/number_text.h"
#include "engine/link/engine_state.h"

namespace zx::app {

namespace {

// The counters in the dialog's order.
int32_t* Counter(TStatCounters& c, size_t i) {
  // This order is also the order of the entries: Reset relies on 0 being the current count and 2
  // the current failures.
  int32_t* const fields[4] = {&c.currentCount, &c.targetCount, &c.currentFailures, &c.maxFailures};
  return fields[i];
}

}  // namespace

StatConfigEntries StatConfigModel::Shown() const {
  StatConfigEntries e;
  for (size_t i = 0; i < e.counters.size(); ++i)
    e.counters[i] = std::to_string(*Counter(*counters_, i));
  for (size_t b = 0; b < e.flags.size(); ++b)
    e.flags[b] = ((counters_->flags >> b) & 1) != 0;
  return e;
}

void StatConfigModel::Reset(StatConfigEntries* entries) {
  entries->counters[0] = "0";
  entries->counters[2] = "0";
}

bool StatConfigModel::Accept(const StatConfigEntries& entries, int* field, std::string* message) {
  int32_t values[4] = {};
  for (size_t i = 0; i < entries.counters.size(); ++i) {
    uint32_t u = 0;
    const bool read = ParseUnsignedField(entries.counters[i], 10, &u);
    const int32_t v = static_cast<int32_t>(u);
    // A number above 2147483647 turns negative in the cast, so 4294967295 arrives as -1 and is
    // refused by the lower bound.
    if (!read || v < 0 || v > kMaxCounter) {
      *field = static_cast<int>(i);
      *message = read ? IntRangeMessage(0, kMaxCounter) : std::string(kInvalidCharacters);
      return false;
    }
    values[i] = v;
  }
  for (size_t i = 0; i < entries.counters.size(); ++i)
    *Counter(*counters_, i) = values[i];
  int32_t flags = 0;
  for (size_t b = 0; b < entries.flags.size(); ++b) {
    // Box b sets bit b: Count (0) and Verify (4) give 0x1 + 0x10 = 0x11.
    if (entries.flags[b]) flags |= int32_t{1} << b;
  }
  counters_->flags = flags;
  return true;
}

}  // namespace zx::app
