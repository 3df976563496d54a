// The replies of every command of the box, byte for byte, on every link the program talks to it
// by (the direct adapter, the parallel-port chain in EPP and in byte mode, the USB unit): each
// command queues exactly the bytes of its reply and nothing more, and a byte a command left
// behind stays queued, so the next exchange that reads a reply gets it and fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/link/deadlines.h"
#include "engine/link/engine_state.h"
#include "sim/sim_eprom.h"
#include "tests/support/sim_programmer.h"
#include "tests/support/test_support.h"

namespace zx::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Parentheses pick the count-and-value constructor; braces would go for the initializer list and
// not give n copies of b.
Bytes Repeat(size_t n, uint8_t b) {
  return Bytes(n, b);
}

// The identification's reply: the length, then the text.
Bytes Text(const std::string& text) {
  // One byte more than the text, for the length in front. The parallel port's identification has
  // 22 characters, so its reply is 23 bytes starting with 22; the USB unit's is one longer. The
  // length is a single byte, so the text may not exceed 255 characters.
  Bytes out(text.size() + 1);
  out[0] = static_cast<uint8_t>(text.size());
  std::copy(text.begin(), text.end(), out.begin() + 1);
  return out;
}

// The contact report of a 27C256 placed correctly: pins 1 to 13 at positions 10 to 22, its
// ground pin 14 at 23, pins 15 to 28 at 24 to 37.
const Bytes kContacts27C256 = {0x00, 0xFC, 0x7F, 0xFF, 0x3F, 0x00,
                               0x00, 0x00, 0x80, 0x00, 0x00, 0x00};

// One exchange with the box. The first packet must not be empty: its first byte is the opcode
// CarriedOut counts the row under, and any further packet is data for that same command. An empty
// usbReply means the same reply, so a row cannot say that only the USB unit stays silent.
struct ReplyRow {
  const char* what;
  std::vector<Bytes> packets;  // each sent as one packet, in order
  Bytes reply;                 // what the box queues, on the parallel port
  Bytes usbReply;              // on the USB unit, where it differs (empty: the same)
  // What the command leaves in the box besides its reply (nothing to check: empty).
  std::function<void(const SimBox&)> effect;
};

using Box = const SimBox&;

// In order on one box, a 27C256 in its socket: each row's reply follows from the rows before.
const std::vector<ReplyRow>& Rows() {
  // Built once and handed out by reference, so the test and CarriedOut walk the same rows. Moving
  // a row can break others: the 60 and 61 rows read what the last 11 row pulled the position to,
  // and the 49 idle row still expects the 0x64 set by the first 10 row.
  static const std::vector<ReplyRow> rows = {
      {"05 adapter contact without its routine", {{0x05, 0xAA, 0x55}}, Repeat(12, 0x00), {}, {}},
      {"0F low VCC range",
       {{0x0F, 0x07}},
       {},
       {},
       [](Box b) {
         EXPECT_EQ(b.Select4(), 7);
         EXPECT_TRUE(b.Socket().LowVccRange());
       }},
      {"0F past the last range",
       {{0x0F, 0x20}},
       {},
       {},
       [](Box b) {
         // 0x20 is 32, past the last range, and ends up as 15. Masking to the low four bits would
         // give 0 instead, so this tells the two apart.
         EXPECT_EQ(b.Select4(), 15);
         EXPECT_FALSE(b.Socket().LowVccRange());
       }},
      {"10 level", {{0x10, 0x00, 0x64}}, {}, {}, [](Box b) { EXPECT_EQ(b.Socket().Dac(0), 0x64); }},
      {"11 pull-up mask",
       {{0x11, 0x0F}},
       {},
       {},
       [](Box b) { EXPECT_EQ(b.Socket().PullUpMask(), 0x0F); }},
      // Twelve bits of position 0, pulled up; position 1 clocks, resting high.
      {"60 shift in", {{0x60, 0x02, 0x05, 0x0B}}, {0xFF, 0x0F}, {}, {}},
      {"61 shift in, reversed", {{0x61, 0x02, 0x05, 0x0B}}, {0x0F, 0xFF}, {}, {}},
      {"11 pull-down mask",
       {{0x11, 0x00}},
       {},
       {},
       [](Box b) { EXPECT_EQ(b.Socket().PullUpMask(), 0x00); }},
      {"60 shift in, pulled down", {{0x60, 0x02, 0x05, 0x08}}, {0x00, 0x00}, {}, {}},
      {"12 ramp",
       {{0x12, 0x02, 0x00, 0x2D, 0x02, 0x00, 0x00}},
       {},
       {},
       [](Box b) { EXPECT_EQ(b.Socket().Dac(2), 0x2D); }},
      {"13 level pair",
       {{0x13, 0x01, 0x50, 0x60}},
       {},
       {},
       [](Box b) { EXPECT_EQ(b.Socket().Dac(1), 0x50); }},
      {"18 pulse", {{0x18, 0x05}}, {}, {}, {}},
      {"19 pulse", {{0x19, 0x05, 0x07}}, {}, {}, {}},
      {"1A long pulse", {{0x1A, 0x05, 0x01, 0x00}}, {}, {}, {}},
      {"1C VCC driver on",
       {{0x1C, 0x01}},
       {},
       {},
       [](Box b) { EXPECT_TRUE(b.Socket().Supply(0, 0)); }},
      {"1C VCC driver off",
       {{0x1C, 0x00}},
       {},
       {},
       [](Box b) { EXPECT_FALSE(b.Socket().Supply(0, 0)); }},
      {"1D relay ground on",
       {{0x1D, 0x1D}},
       {},
       {},
       [](Box b) { EXPECT_TRUE(b.Socket().Grounded(14)); }},
      {"1D relay ground off",
       {{0x1D, 0x1C}},
       {},
       {},
       [](Box b) { EXPECT_FALSE(b.Socket().Grounded(14)); }},
      {"1E virtual ground on",
       {{0x1E, 0x03}},
       {},
       {},
       [](Box b) { EXPECT_TRUE(b.Socket().Grounded(1)); }},
      {"1E virtual ground off",
       {{0x1E, 0x02}},
       {},
       {},
       [](Box b) { EXPECT_FALSE(b.Socket().Grounded(1)); }},
      {"20 VHH1A driver",
       {{0x20, 0x03}},
       {},
       {},
       [](Box b) { EXPECT_TRUE(b.Socket().Supply(1, 1)); }},
      {"20 VHH1A driver off",
       {{0x20, 0x02}},
       {},
       {},
       [](Box b) { EXPECT_FALSE(b.Socket().Supply(1, 1)); }},
      {"21 VHH1B driver",
       {{0x21, 0x05}},
       {},
       {},
       [](Box b) { EXPECT_TRUE(b.Socket().Supply(2, 2)); }},
      {"21 VHH1B driver off",
       {{0x21, 0x04}},
       {},
       {},
       [](Box b) { EXPECT_FALSE(b.Socket().Supply(2, 2)); }},
      {"22 VHH2 driver",
       {{0x22, 0x07}},
       {},
       {},
       [](Box b) { EXPECT_TRUE(b.Socket().Supply(3, 3)); }},
      {"22 VHH2 driver off",
       {{0x22, 0x06}},
       {},
       {},
       [](Box b) { EXPECT_FALSE(b.Socket().Supply(3, 3)); }},
      {"28 VHH1A pulse", {{0x28, 0x03, 0x05}}, {}, {}, {}},
      {"29 VHH1B pulse", {{0x29, 0x03, 0x05}}, {}, {}, {}},
      {"2A VHH2 pulse", {{0x2A, 0x03, 0x05}}, {}, {}, {}},
      {"30 long VHH1A pulse", {{0x30, 0x03, 0x00, 0x00}}, {}, {}, {}},
      {"31 long VHH1B pulse", {{0x31, 0x03, 0x00, 0x00}}, {}, {}, {}},
      {"32 long VHH2 pulse", {{0x32, 0x03, 0x00, 0x00}}, {}, {}, {}},
      {"38 pin-driver image",
       {{0x38, 0xAA, 0x55}, Repeat(2778, 0x5A)},
       {},
       {},
       [](Box b) { EXPECT_EQ(b.DriverImage(), Repeat(2778, 0x5A)); }},
      {"39 upload at B000",
       {{0x39, 0xAA, 0x55, 0x00, 0xB0, 0x03, 0x00}, {1, 2, 3, 4}},
       {},
       {},
       [](Box b) {
         // at() throws on a missing key, so the entry is asserted first. The ASSERT leaves only
         // this lambda; the rows after it still run. In the packet the address comes low byte
         // first (00 B0 is B000) and so does the length, which is one less than the bytes that
         // follow: 03 00 announces four.
         ASSERT_EQ(b.Uploaded().count(0xB000), 1u);
         EXPECT_EQ(b.Uploaded().at(0xB000), (Bytes{1, 2, 3, 4}));
       }},
      {"3B call of B000",
       {{0x3B, 0xAA, 0x55, 0x00, 0xB0}},
       {},
       {},
       [](Box b) {
         // This call finishes at once and only arms the next contact read. The three 05 rows show
         // it: zeros before any call, the real contacts right after this one, then zeros again
         // because that read used the preparation up.
         EXPECT_TRUE(b.AdapterPrepared());
         EXPECT_FALSE(b.RoutineRunning());
       }},
      {"05 adapter contact after its routine",
       {{0x05, 0xAA, 0x55}},
       kContacts27C256,
       {},
       [](Box b) { EXPECT_FALSE(b.AdapterPrepared()); }},
      {"05 adapter contact, its routine used up", {{0x05, 0xAA, 0x55}}, Repeat(12, 0x00), {}, {}},
      {"39 upload at C310",
       {{0x39, 0xAA, 0x55, 0x10, 0xC3, 0x01, 0x00}, {5, 6}},
       {},
       {},
       [](Box b) {
         ASSERT_EQ(b.Uploaded().count(0xC310), 1u);
         EXPECT_EQ(b.Uploaded().at(0xC310), (Bytes{5, 6}));
         // The upload at B000 is still held beside this one; a second address does not replace the
         // first.
         EXPECT_EQ(b.Uploaded().size(), 2u);
       }},
      {"3B call of C310",
       {{0x3B, 0xAA, 0x55, 0x10, 0xC3}},
       {},
       {},
       [](Box b) { EXPECT_TRUE(b.RoutineRunning()); }},
      {"50 end of the routine",
       {{0x50, 0xAA, 0x55}},
       {},
       {},
       [](Box b) { EXPECT_FALSE(b.RoutineRunning()); }},
      {"3B call where nothing was uploaded",
       {{0x3B, 0xAA, 0x55, 0x34, 0x12}},
       {},
       {},
       [](Box b) {
         // 34 12 is address 1234, where no row uploads anything. The count is the box's total, not
         // a difference, so it also shows that the calls of B000 and C310 found their uploads.
         EXPECT_EQ(b.Stats().callsWithoutUpload, 1u);
         EXPECT_EQ(b.Stats().callsWithoutStandIn, 0u);
       }},
      {"3E life counter", {{0x3E, 0x40, 0x30, 0x01}}, {0xD2, 0x04, 0x00, 0x00}, {}, {}},
      {"3E identity",
       {{0x3E, 0x40, 0x38, 0x03}},
       {'Z', 'X', 0x00, 0x00, 0x00, 0x00, 0x01, 0xFF},
       {},
       {}},
      {"3E another device", {{0x3E, 0x41, 0x30, 0x00}}, {0xFF, 0xFF}, {}, {}},
      {"3E past the end", {{0x3E, 0x40, 0xFF, 0x01}}, Repeat(4, 0xFF), {}, {}},
      {"3F EEPROM write",
       {{0x3F, 0xAA, 0x55, 0x40, 0x40, 0x01}, {0xAB, 0xCD, 0xEF, 0x01}},
       {},
       {},
       {}},
      {"3E what was written", {{0x3E, 0x40, 0x40, 0x01}}, {0xAB, 0xCD, 0xEF, 0x01}, {}, {}},
      {"40 LEDs", {{0x40, 0x04}}, {}, {}, [](Box b) { EXPECT_EQ(b.Leds(), 0x04); }},
      {"40 LEDs off", {{0x40, 0x00}}, {}, {}, [](Box b) { EXPECT_EQ(b.Leds(), 0x00); }},
      {"47 contact read", {{0x47, 0xAA, 0x55}}, kContacts27C256, {}, {}},
      {"4C echo", {{0x4C, 0x3C}}, {0x3C}, {}, {}},
      {"4E delay", {{0x4E, 0x20}}, {}, {}, {}},
      {"4F delay", {{0x4F, 0x0A, 0x00}}, {}, {}, {}},
      {"51 identification",
       {{0x51, 0xAA, 0x55}},
       Text("Zentrix-R7PL F/W V2.10"),
       Text("Zentrix-R7USB F/W V2.10"),
       {}},
      {"54 driver reset", {{0x54, 0x54}}, {}, {}, {}},
      {"56 after power-on", {{0x56, 0x0A, 0x01}}, {}, {}, {}},
      {"58 shift out", {{0x58, 0x01, 0x05, 0x07, 0xA5}}, {}, {}, {}},
      {"59 shift out, reversed", {{0x59, 0x00, 0x05, 0x0F, 0x12, 0x34}}, {}, {}, {}},
      {"1C VCC driver on again", {{0x1C, 0x01}}, {}, {}, {}},
      {"49 idle",
       {{0x49, 0xAA, 0x55}},
       {},
       {},
       [](Box b) {
         // The row before switches this supply on again just for this check; without it the driver
         // would be off already and the expectation would hold whatever idle did.
         EXPECT_FALSE(b.Socket().Supply(0, 0));
         EXPECT_EQ(b.Socket().Dac(0), 0x64) << "idle keeps the levels";
       }},
      {"10 level back to 0", {{0x10, 0x00, 0x00}}, {}, {}, {}},
      {"10 VHH1A back to 0", {{0x10, 0x01, 0x00}}, {}, {}, {}},
      {"10 VHH1B back to 0",
       {{0x10, 0x02, 0x00}},
       {},
       {},
       [](Box b) { EXPECT_EQ(b.Socket().Dac(2), 0x00); }},
      {"a long form without its mark", {{0x49, 0xAB, 0x55}}, {}, {}, {}},
      {"an opcode the box does not know", {{0x77}}, {}, {}, {}},
  };
  return rows;
}

// The packets each opcode carried out over the table (and the echo after each row).
std::map<uint8_t, uint32_t> CarriedOut() {
  std::map<uint8_t, uint32_t> counts;
  for (const ReplyRow& row : Rows()) {
    // Only the first packet carries an opcode. The 38 row's 2778 data bytes, for example, add
    // nothing to the count of 0x5A.
    const uint8_t opcode = row.packets.front().front();
    // Leaves out the two rows the box must refuse: the unknown 77, and the 49 whose second byte is
    // AB instead of AA. The second byte is looked at only for 49, so the one-byte 77 packet is not
    // read past its end.
    if (opcode != 0x77 && !(opcode == 0x49 && row.packets.front()[1] != 0xAA)) ++counts[opcode];
    // The test sends an echo after each row, the refused ones included. The table's own 4C row
    // therefore counts twice, once as a row and once for its echo.
    ++counts[0x4C];
  }
  return counts;
}

// GoogleTest builds a new fixture for each test on each link, so the clock setting below is in
// place before a test body creates its programmer.
class Replies : public EngineTest, public ::testing::WithParamInterface<SimLink> {
 protected:
  Replies() { clock.SetStepPerReadUs(1); }
};

// The last argument makes the link's name the test's suffix; GoogleTest needs these suffixes
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Links, Replies,
                         ::testing::Values(SimLink::kDirect, SimLink::kLptEpp, SimLink::kLptByte,
                                           SimLink::kUsb),
                         [](const auto& link) { return SimLinkName(link.param); });

TEST_P(Replies, EveryCommandQueuesExactlyItsReply) {
  SimProgrammer programmer(GetParam());
  // The part has to be in the socket for the contact rows, which expect the pin positions of a
  // 27C256.
  ASSERT_TRUE(programmer.box.Insert(std::make_unique<SimEprom27C256>()));
  ASSERT_TRUE(programmer.Connect());
  // The rows compare the whole queue with their own reply, so a byte left by the connection would
  // be blamed on the first row.
  ASSERT_EQ(programmer.box.PendingReply(), 0u) << "after the connection";
  CDrvBase* driver = programmer.driver();
  uint8_t marker = 0x11;
  // A copy, not a reference: connecting sends commands of its own, and the counts at the end are
  // taken as differences from here.
  const SimBoxStats before = programmer.box.Stats();
  for (const ReplyRow& row : Rows()) {
    SCOPED_TRACE(row.what);
    SetCommTimeoutMs(3000);
    for (const Bytes& packet : row.packets) {
      ASSERT_EQ(driver->SendPacket(packet.data(), static_cast<uint16_t>(packet.size())), 1);
    }
    // Both choices are members of the row, so this refers into the static table and copies
    // nothing.
    const Bytes& expected =
        GetParam() == SimLink::kUsb && !row.usbReply.empty() ? row.usbReply : row.reply;
    // Checked before reading, because a read of the expected size would succeed even with extra
    // bytes queued behind it.
    ASSERT_EQ(programmer.box.PendingReply(), expected.size()) << "reply bytes queued";
    if (!expected.empty()) {
      // Filled with 0xEE, a value no expected reply contains, so a byte the read did not store
      // shows up in the comparison.
      Bytes reply(expected.size(), 0xEE);
      ASSERT_EQ(driver->ReadReply(reply.data(), static_cast<uint16_t>(reply.size())), 1);
      EXPECT_EQ(reply, expected);
    }
    // The next exchange reads its own reply, not a byte left behind.
    marker = static_cast<uint8_t>(marker + 0x22);
    // The marker steps by 0x22 and wraps at 256: 0x33 for the first row, 0x55 for the second, 0xFF
    // for the seventh, 0x21 for the eighth. Neighbouring rows never share one, so an echo left
    // from the row before cannot pass for this one.
    const uint8_t echo[2] = {0x4C, marker};
    ASSERT_EQ(driver->SendPacket(echo, 2), 1);
    uint8_t answer = 0;
    ASSERT_EQ(driver->ReadReply(&answer, 1), 1);
    EXPECT_EQ(answer, marker) << "the echo after it";
    EXPECT_EQ(programmer.box.PendingReply(), 0u);
    // Runs after the echo, so the state it checks has to survive another command. Rows without a
    // check hold an empty function, which would throw if called.
    if (row.effect) row.effect(programmer.box);
  }
  // Each packet was carried out once, and nothing else.
  const std::map<uint8_t, uint32_t> expected = CarriedOut();
  // An int, since a uint8_t would wrap from 255 to 0 and the loop would never end. Going through
  // all 256 opcodes also catches commands the table does not mention, for which the expected
  // difference is 0.
  for (int opcode = 0; opcode < 256; ++opcode) {
    const auto it = expected.find(static_cast<uint8_t>(opcode));
    EXPECT_EQ(programmer.box.Stats().commands[static_cast<size_t>(opcode)] -
                  before.commands[static_cast<size_t>(opcode)],
              it == expected.end() ? 0u : it->second)
        << "packets of opcode " << opcode;
  }
  EXPECT_EQ(programmer.box.Stats().commands[0x77], 0u);
  // The packet 49 AB 55 fails at AB, which is the one framing error below; the box then takes 55
  // as a new opcode and does not know it. These totals are not differences, so the connection must
  // not add to them either.
  EXPECT_EQ(programmer.box.Stats().unknownCommands, 2u) << "77, and the 55 after AB";
  EXPECT_EQ(programmer.box.Stats().framingErrors, 1u);
}

// A reply byte nobody fetched is not dropped when the next packet opens: the next fetch gets it.
TEST_P(Replies, AByteLeftBehindIsWhatTheNextExchangeReads) {
  // No part is inserted: the EEPROM read and the echo do not need one.
  SimProgrammer programmer(GetParam());
  ASSERT_TRUE(programmer.Connect());
  CDrvBase* driver = programmer.driver();
  SetCommTimeoutMs(3000);
  // The last operand sets the reply's length: 00 gives two bytes, 01 four, 03 eight, as the
  // table's 3E rows show. Here D2 04 00 00 is queued.
  const uint8_t eeprom[4] = {0x3E, 0x40, 0x30, 0x01};
  ASSERT_EQ(driver->SendPacket(eeprom, 4), 1);
  // Deliberately half the reply, so 00 00 stays in the queue when the echo is sent.
  uint8_t first[2] = {};
  ASSERT_EQ(driver->ReadReply(first, 2), 1);
  EXPECT_EQ(first[0], 0xD2);
  EXPECT_EQ(first[1], 0x04);
  const uint8_t echo[2] = {0x4C, 0x5A};
  ASSERT_EQ(driver->SendPacket(echo, 2), 1);
  // Two leftover bytes plus the one-byte echo. Had the new packet cleared the queue, only the echo
  // would be there to read.
  uint8_t answer[3] = {};
  ASSERT_EQ(driver->ReadReply(answer, 3), 1);
  EXPECT_EQ(answer[0], 0x00) << "the life counter's third byte";
  EXPECT_EQ(answer[1], 0x00) << "its fourth";
  EXPECT_EQ(answer[2], 0x5A) << "only then the echo";
  EXPECT_EQ(programmer.box.PendingReply(), 0u);
}

}  // namespace
}  // namespace zx::test
