// The box's own time: what a chip sees of a command depends only on the command, never on when
// the host runs. Under a clock that jumps ahead at every reading (a host the system keeps
// interrupting), every timed command still reaches the chip with exactly its own times.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/link/prog_command.h"
#include "sim/sim_box.h"
#include "tests/support/test_support.h"

namespace zx {
namespace {

using Bytes = std::vector<uint8_t>;

// A four-pin part at positions 22..25 (pin 3 its ground) that notes, at every evaluation, the
// box's time and what its pins 1, 2 and 4 see: 1 high, 2 above 10 V, 4 high.
class EdgeChip : public SimChip {
 public:
  struct Seen {
    uint64_t us;
    int pins;  // bit 0: pin 1 high, bit 1: pin 2 above 10 V, bit 2: pin 4 high
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> seen;

  const char* Name() const override { return "edges"; }
  int PinCount() const override { return 4; }
  SimPinRole Role(int pin) const override {
    return pin == 3 ? SimPinRole::kGround : SimPinRole::kSignal;
  }
  void Apply(std::span<const SimPinInput> pins, uint64_t nowUs) override {
    const int state =
        (pins[0].High() ? 1 : 0) | (pins[1].volts > 10.0 ? 2 : 0) | (pins[3].High() ? 4 : 0);
    if (state != last_) seen.push_back({nowUs, state});
    last_ = state;
  }
  std::optional<bool> Output(int) const override { return std::nullopt; }
  bool DrawsOverCurrent(std::span<const SimPinInput>) const override { return false; }

 private:
  int last_ = 0;
};

constexpr uint8_t kPin1 = 22 * 4, kPin2 = 23 * 4, kPin4 = 25 * 4;
constexpr uint8_t kHigh = 1;
constexpr uint8_t kVhh12Volts = 133;     // VHH1A and VHH1B: (133 - 13) x 0.1 V
constexpr uint8_t kVhh2At12Volts = 140;  // VHH2: (140 - 20) x 0.1 V

// The states the chip saw from the command on, with the times from the first change.
struct Edge {
  uint64_t afterUs;
  int pins;
  bool operator==(const Edge&) const = default;
};
void PrintTo(const Edge& e, std::ostream* out) {
  *out << "+" << e.afterUs << "us:" << e.pins;
}

struct TimedCommand {
  const char* name;
  Bytes packet;
  std::vector<Edge> edges;  // what the chip sees, from its first change on
  uint64_t busyUs;          // how long the box is busy with it
};

const TimedCommand kCommands[] = {
    {"19: a pulse of t + 3 us", {PC_TIMING, kPin1 | kHigh, 47}, {{0, 1}, {50, 0}}, 50},
    {"1A: a pulse of n x 100 us", {PC_TIMING_LONG, kPin1 | kHigh, 3, 0}, {{0, 1}, {300, 0}}, 300},
    {"18: a pulse of 1 us", {PC_REPEAT18, kPin4 | kHigh}, {{0, 4}, {1, 0}}, 1},
    {"28: a VHH1A pulse of t + 3 us", {PC_SUPPLY_PULSE, kPin2 >> 1, 17}, {{0, 2}, {20, 0}}, 20},
    {"29: a VHH1B pulse of t + 3 us", {PC_SUPPLY_PULSE + 1, kPin2 >> 1, 7}, {{0, 2}, {10, 0}}, 10},
    {"2A: a VHH2 pulse of t + 3 us", {PC_SUPPLY_PULSE + 2, kPin2 >> 1, 0}, {{0, 2}, {3, 0}}, 3},
    {"30: a VHH1A pulse of (n + 1) x 100 us",
     {PC_SUPPLY_PULSE_LONG, kPin2 >> 1, 1, 0},
     {{0, 2}, {200, 0}},
     200},
    {"31: a VHH1B pulse of (n + 1) x 100 us",
     {PC_SUPPLY_PULSE_LONG + 1, kPin2 >> 1, 0, 0},
     {{0, 2}, {100, 0}},
     100},
    {"32: a VHH2 pulse of (n + 1) x 100 us",
     {PC_SUPPLY_PULSE_LONG + 2, kPin2 >> 1, 2, 0},
     {{0, 2}, {300, 0}},
     300},
    {"58: bits shifted out on a clock of 2 us",
     {PC_SHIFT_OUT, kPin1, kPin4, 2, 0x05},
     {{0, 1}, {1, 5}, {2, 1}, {2, 0}, {3, 4}, {4, 0}, {4, 1}, {5, 5}, {6, 1}},
     6},
};

class BoxTime : public test::EngineTest {
 protected:
  // Sends a packet as a host does: each byte once the box is ready, the opcode on the command
  // channel.
  void Send(SimBox& box, const Bytes& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      WaitReady(box);
      ASSERT_TRUE(i == 0 ? box.WriteCommand(bytes[i]) : box.WriteData(bytes[i]));
    }
  }
  // A pin operation: a socket code on the data channel.
  void Pin(SimBox& box, uint8_t code) {
    WaitReady(box);
    ASSERT_TRUE(box.WriteData(code));
  }
  void WaitReady(SimBox& box) {
    while (!box.Ready())
      clock.SleepUs(1);
  }
};

TEST_F(BoxTime, EachTimedCommandReachesTheChipWithItsOwnTimesHoweverTheHostIsInterrupted) {
  for (const uint32_t every : {0u, 1u, 3u}) {
    for (const TimedCommand& c : kCommands) {
      SCOPED_TRACE(std::string(c.name) + (every ? ", the clock jumping" : ", a steady clock"));
      clock.SetJumps(every * 7 + c.packet[0], every, 900);
      const test::ClockJumps from = test::ClockJumps::Of(clock);
      SimBox box;
      auto owned = std::make_unique<EdgeChip>();
      EdgeChip* chip = owned.get();
      ASSERT_TRUE(box.Insert(std::move(owned)));
      // 12 V on each of the three pulse supplies.
      Send(box, {PC_SET_LEVEL, kDacVhh1a, kVhh12Volts});
      Send(box, {PC_SET_LEVEL, kDacVhh1b, kVhh12Volts});
      Send(box, {PC_SET_LEVEL, kDacVhh2, kVhh2At12Volts});
      chip->seen.clear();
      const uint64_t sentUs = clock.NowUs();
      Send(box, c.packet);
      ASSERT_FALSE(chip->seen.empty());
      std::vector<Edge> edges;
      for (const EdgeChip::Seen& s : chip->seen)
        edges.push_back({s.us - chip->seen.front().us, s.pins});
      EXPECT_EQ(edges, c.edges);
      // The host waits at least the command's time, however its clock jumps.
      WaitReady(box);
      EXPECT_GE(clock.NowUs() - sentUs, c.busyUs);
      test::ExpectJumped(clock, from, every, 900);
    }
  }
  clock.SetJumps(0, 0, 0);
}

// Between two commands the chip sees at least the time the host let pass (a delay the box was
// told to wait, or the host's own wait), and a pin operation takes the host's time up once.
TEST_F(BoxTime, BetweenCommandsTheChipSeesTheTimeTheHostWaited) {
  clock.SetJumps(5, 1, 400);
  const test::ClockJumps from = test::ClockJumps::Of(clock);
  SimBox box;
  auto owned = std::make_unique<EdgeChip>();
  EdgeChip* chip = owned.get();
  ASSERT_TRUE(box.Insert(std::move(owned)));
  const uint64_t before = clock.NowUs();
  Send(box, {PC_DELAY_100US, 10, 0});  // the box busy for 1 ms
  Pin(box, kPin1 | kHigh);
  ASSERT_EQ(chip->seen.size(), 1u);
  EXPECT_GE(chip->seen[0].us - before, 1000u);
  clock.SleepUs(5000);
  Pin(box, kPin4 | kHigh);
  ASSERT_EQ(chip->seen.size(), 2u);
  EXPECT_GE(chip->seen[1].us - chip->seen[0].us, 5000u);
  test::ExpectJumped(clock, from, 1, 400);
  clock.SetJumps(0, 0, 0);
}

}  // namespace
}  // namespace zx
