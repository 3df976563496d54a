/*
 * Checks what the driver base class builds out of a transport's basic exchanges: pin lists, shift
 * packets, repeated commands, driver reset, bit reversal and uploaded routines. A recording driver
 * stands in for the transport; a test scripts its answers, replies, statuses or the call that is
 * to fail, runs one operation, and compares the recorded bytes, the outputs and gLinkError. A bare
 * driver then shows the defaults a transport inherits when it overrides nothing. The last tests
 * pin the numeric values that both ends of the link must agree on.
 */
#include "engine/link/drv_base.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/link/deadlines.h"
#include "engine/link/driver_kit.h"
#include "engine/link/engine_state.h"
#include "engine/link/kp_contract.h"
#include "engine/link/prog_command.h"
#include "tests/support/recording_driver.h"
#include "tests/support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using zx::test::RecordingDriver;

// Gives each test a fresh recording driver, installed as the current one so that free functions
// such as UploadAndCallRoutine reach it too. The link state is reset on both sides of a test
// because gLinkError and the deadlines are globals that outlive it.
class DrvBaseTest : public zx::test::EngineTest {
 protected:
  DrvBaseTest() { ResetLinkState(); }
  ~DrvBaseTest() override { ResetLinkState(); }

  // The driver must be declared before its installer: members are destroyed in reverse order, so
  // the installer, which holds the driver's address, goes first.
  RecordingDriver drv;
  zx::test::ScopedDriver installed{&drv};
};

// A pin list from its entries.
Bytes List(std::initializer_list<uint8_t> entries) {
  // The first byte holds the number of entries, the entries follow and the rest stays 0: {0x10,
  // 0xFC, 0x20} becomes 3, 0x10, 0xFC, 0x20, 0 and so on. The list has 48 bytes, so at most 47
  // entries fit; more would be written past its end.
  Bytes list(kPinListSize, 0);
  list[0] = static_cast<uint8_t>(entries.size());
  size_t i = 1;
  for (uint8_t e : entries)
    list[i++] = e;
  return list;
}

TEST_F(DrvBaseTest, ReadPinListOfSkippedEntriesExchangesNothing) {
  // The codes 0xFC to 0xFF are place-holders with no pin behind them. They cost no exchange, yet
  // the result byte is still written, so the old 0xAA becomes 0.
  const Bytes list = List({0xFC, 0xFD, 0xFE, 0xFF});
  uint8_t bits[1] = {0xAA};
  EXPECT_EQ(drv.ReadPinList(bits, list.data()), 1);
  EXPECT_TRUE(drv.wire.empty());
  EXPECT_EQ(bits[0], 0);
}

TEST_F(DrvBaseTest, ReadPinListKeepsABitPlaceForASkippedEntry) {
  const Bytes list = List({0x10, 0xFC, 0x20});
  // Only the two real pins consume an answer. Bit places follow the position in the list, so the
  // second answer lands in bit 2 and bit 1 stays 0 for the skipped entry.
  drv.answers = {1, 1};
  uint8_t bits[1] = {0xFF};
  ASSERT_EQ(drv.ReadPinList(bits, list.data()), 1);
  // Asking for a level sends the pin's code with 2 added; switching a pin adds 0 for off or 1 for
  // on instead.
  EXPECT_EQ(drv.Sent('D'), (Bytes{0x12, 0x22}));
  EXPECT_EQ(bits[0], 0b101);
}

TEST_F(DrvBaseTest, ReadPinListPacksNineEntriesIntoTwoBytes) {
  const Bytes list = List({0x00, 0x04, 0x08, 0x0C, 0x10, 0x14, 0x18, 0x1C, 0x20});
  // Answers fill each byte from bit 0 upwards: the eighth is bit 7 of the first byte (0x80) and
  // the ninth is bit 0 of the second (0x01).
  drv.answers = {0, 0, 0, 0, 0, 0, 0, 1, 1};
  uint8_t bits[2] = {};
  ASSERT_EQ(drv.ReadPinList(bits, list.data()), 1);
  EXPECT_EQ(bits[0], 0x80);
  EXPECT_EQ(bits[1], 0x01);
}

TEST_F(DrvBaseTest, ReadPinListLeavesTheBitsAloneWhenAnExchangeFails) {
  const Bytes list = List({0x10, 0x20});
  // The first exchange succeeds and the second fails. The caller's 0x5A must survive, so the bits
  // may be stored only once the whole list has been read.
  drv.failAtCall = 2;
  uint8_t bits[1] = {0x5A};
  EXPECT_EQ(drv.ReadPinList(bits, list.data()), 0);
  EXPECT_EQ(bits[0], 0x5A);
  EXPECT_EQ(gLinkError, kLinkTimeout);
}

TEST_F(DrvBaseTest, PinSwitchingSendsTheCollectedCodesAsOneBlock) {
  struct Case {
    const char* name;
    Bytes list;
    Bytes mask;
    int (*op)(RecordingDriver&, const Bytes&, const Bytes&);
    Bytes block;
  };
  // Each real entry contributes its code plus the wanted state, so 0x10 is sent as 0x11 for on and
  // 0x10 for off, and place-holders contribute nothing. A list of place-holders alone still makes
  // one block call, with no bytes in it.
  const Case cases[] = {
      {"list on",
       List({0x10, 0xFE, 0x20}),
       {},
       [](RecordingDriver& d, const Bytes&, const Bytes& l) { return d.SetPinList(1, l.data()); },
       {0x11, 0x21}},
      {"list off",
       List({0x10, 0xFE, 0x20}),
       {},
       [](RecordingDriver& d, const Bytes&, const Bytes& l) { return d.SetPinList(0, l.data()); },
       {0x10, 0x20}},
      {"empty list",
       List({0xFC}),
       {},
       [](RecordingDriver& d, const Bytes&, const Bytes& l) { return d.SetPinList(1, l.data()); },
       {}},
      {"states",
       List({0x10, 0xFC, 0x20, 0x24}),
       {0b1101},
       [](RecordingDriver& d, const Bytes& m, const Bytes& l) {
         // Mask bit i belongs to entry i, place-holders included. With 0b1101, entry 1 is the
         // place-holder, so its 0 bit is used up and entries 0, 2 and 3 go on.
         return d.SetPinStates(m.data(), l.data());
       },
       {0x11, 0x21, 0x25}},
      {"first on is first",
       List({0x10, 0x20, 0x24}),
       {0b001},
       [](RecordingDriver& d, const Bytes& m, const Bytes& l) {
         // Entries are switched off in turn until the first one whose mask bit is set; that one
         // goes on and the rest are not sent. Here the first entry is already on, so 0x20 and 0x24
         // never appear.
         return d.SetPinsToFirstOn(m.data(), l.data());
       },
       {0x11}},
      {"first on is skipped",
       List({0xFC, 0x20, 0x24}),
       {0b001},
       [](RecordingDriver& d, const Bytes& m, const Bytes& l) {
         // A place-holder whose mask bit is set ends the walk as well, so nothing is collected,
         // although two real pins follow it.
         return d.SetPinsToFirstOn(m.data(), l.data());
       },
       {}},
      {"first on later",
       List({0x10, 0xFC, 0x20, 0x24}),
       {0b0100},
       [](RecordingDriver& d, const Bytes& m, const Bytes& l) {
         // Entry 0 goes off as 0x10, the place-holder is passed over because its bit is 0, entry 2
         // goes on as 0x21, and 0x24 is left alone.
         return d.SetPinsToFirstOn(m.data(), l.data());
       },
       {0x10, 0x21}},
      {"ninth entry mask",
       List({0, 4, 8, 12, 16, 20, 24, 28, 32}),
       {0x00, 0x01},
       [](RecordingDriver& d, const Bytes& m, const Bytes& l) {
         // The ninth entry takes its state from bit 0 of the second mask byte, so only 32 becomes
         // 33.
         return d.SetPinStates(m.data(), l.data());
       },
       {0, 4, 8, 12, 16, 20, 24, 28, 33}},
  };
  for (const Case& c : cases) {
    drv.Clear();
    EXPECT_EQ(c.op(drv, c.mask, c.list), 1) << c.name;
    ASSERT_EQ(drv.blocks.size(), 1u) << c.name;
    EXPECT_EQ(drv.blocks[0], c.block) << c.name;
  }
}

TEST_F(DrvBaseTest, ShiftOutPackets) {
  struct Case {
    const char* name;
    bool reversed;
    uint8_t flag;
    uint8_t bitCount;
    Bytes bits;
    Bytes packet;
  };
  // A packet holds the command, the data pin's code, the clock pin's code, the bit count less one,
  // and then the data bytes. In these cases the data pin's code 0x40 carries the lowest bit of the
  // first data byte: 0x35 gives 0x41 and 0x34 gives 0x40. The clock pin 0x30 is sent as 0x31
  // unless bit 0 of the flag is set. The reversed form turns round the order of the bytes, not the
  // bits inside them. A count of 0 wraps to 0xFF and still carries one data byte.
  const Case cases[] = {
      {"9 bits", false, 0, 9, {0x35, 0x01}, {0x58, 0x41, 0x31, 8, 0x35, 0x01}},
      {"8 bits", false, 0, 8, {0x34}, {0x58, 0x40, 0x31, 7, 0x34}},
      {"clock flag set", false, 1, 8, {0x34}, {0x58, 0x40, 0x30, 7, 0x34}},
      {"clock flag bit 0 only", false, 2, 8, {0x34}, {0x58, 0x40, 0x31, 7, 0x34}},
      {"reversed", true, 0, 17, {0x01, 0x02, 0x03}, {0x59, 0x41, 0x31, 16, 0x03, 0x02, 0x01}},
      {"no bits", false, 0, 0, {0x01}, {0x58, 0x41, 0x31, 0xFF, 0x01}},
  };
  for (const Case& c : cases) {
    drv.Clear();
    const int done = c.reversed
                         ? drv.ShiftOutReversed(c.flag, c.bitCount, c.bits.data(), 0x30, 0x40)
                         : drv.ShiftOut(c.flag, c.bitCount, c.bits.data(), 0x30, 0x40);
    EXPECT_EQ(done, 1) << c.name;
    ASSERT_EQ(drv.packets.size(), 1u) << c.name;
    EXPECT_EQ(drv.packets[0], c.packet) << c.name;
  }
}

TEST_F(DrvBaseTest, ShiftInSendsFourBytesThenReadsTheReply) {
  // Ten bits need two reply bytes. The packet asks for them with the data pin in its read state
  // (0x40 + 2 = 0x42) and the count less one (9), and carries no data of its own.
  drv.replies = {0x11, 0x22};
  uint8_t bits[2] = {};
  ASSERT_EQ(drv.ShiftIn(0, 10, bits, 0x30, 0x40), 1);
  ASSERT_EQ(drv.packets.size(), 1u);
  EXPECT_EQ(drv.packets[0], (Bytes{0x60, 0x42, 0x31, 9}));
  EXPECT_EQ(bits[0], 0x11);
  EXPECT_EQ(bits[1], 0x22);

  // The earlier packet has to go from the record, or packets[0] below would still be the one of
  // the forward shift.
  drv.Clear();
  drv.replies = {0x11, 0x22};
  ASSERT_EQ(drv.ShiftInReversed(3, 10, bits, 0x30, 0x40), 1);
  EXPECT_EQ(drv.packets[0], (Bytes{0x61, 0x42, 0x30, 9}));  // the whole flag byte counts
  // The same reply as before now ends up in the opposite byte order; the bits within each byte
  // keep their places.
  EXPECT_EQ(bits[0], 0x22);
  EXPECT_EQ(bits[1], 0x11);
}

TEST_F(DrvBaseTest, ShiftInWritesNothingWhenTheReplyFails) {
  drv.replies = {0x11};
  // Call 1 is the packet and call 2 the reply, so the request went out but no answer came back,
  // and the caller's buffer has to keep its 0x77.
  drv.failAtCall = 2;
  uint8_t bits[1] = {0x77};
  EXPECT_EQ(drv.ShiftIn(0, 8, bits, 0x30, 0x40), 0);
  EXPECT_EQ(bits[0], 0x77);
}

TEST_F(DrvBaseTest, RepeatCommand18PacksAtMost32Pairs) {
  struct Case {
    uint16_t n;
    std::vector<size_t> sizes;
  };
  // One packet takes 32 pairs of two bytes. 70 repeats are split 32 + 32 + 6, giving 64, 64 and 12
  // bytes; 33 leave a last packet with a single pair. Zero repeats send nothing and still succeed.
  for (const Case& c : {Case{70, {64, 64, 12}}, Case{33, {64, 2}}, Case{32, {64}}, Case{0, {}}}) {
    drv.Clear();
    EXPECT_EQ(drv.RepeatCommand18(0x20, c.n, 0x03), 1) << c.n;
    std::vector<size_t> sizes;
    for (const Bytes& p : drv.packets) {
      sizes.push_back(p.size());
      // Each pair is the command 0x18 and one operand made from both arguments: 0x20 with 0x03
      // gives 0x23.
      for (size_t i = 0; i < p.size(); i += 2) {
        EXPECT_EQ(p[i], 0x18);
        EXPECT_EQ(p[i + 1], 0x23);
      }
    }
    EXPECT_EQ(sizes, c.sizes) << c.n;
  }
}

TEST_F(DrvBaseTest, RepeatCommand18StopsAtTheFirstFailedPacket) {
  // 100 repeats would take four packets. The second one fails and is not recorded, so one packet
  // in the record shows that nothing was tried after it.
  drv.failAtCall = 2;
  EXPECT_EQ(drv.RepeatCommand18(0x20, 100, 0), 0);
  EXPECT_EQ(drv.packets.size(), 1u);
}

TEST_F(DrvBaseTest, ResetPinDriversReadsTheOverCurrentInStatusBit3) {
  // The reset command goes out twice in one packet, and then the status byte is judged.
  drv.statuses = {0x00};
  EXPECT_EQ(drv.ResetPinDrivers(), 1);
  EXPECT_EQ(drv.packets, (std::vector<Bytes>{{0x54, 0x54}}));

  // 0xF7 has every bit set but bit 3, so the other status bits must not be taken for an
  // over-current.
  drv.statuses = {0xF7};
  EXPECT_EQ(drv.ResetPinDrivers(), 1);

  drv.statuses = {0x08};
  EXPECT_EQ(drv.ResetPinDrivers(), 0);
  EXPECT_EQ(gLinkError, kLinkOverCurrent);
}

TEST_F(DrvBaseTest, ResetPinDriversKeepsTheTimeoutOfAFailedSend) {
  // The send itself fails, so there is no status to judge: the operation has to return with the
  // time-out in place and not replace it with an over-current.
  drv.failAtCall = 1;
  EXPECT_EQ(drv.ResetPinDrivers(), 0);
  EXPECT_EQ(gLinkError, kLinkTimeout);
}

TEST_F(DrvBaseTest, ReadPinLevelAsksForTheLevel) {
  drv.answers = {1, 1};
  EXPECT_EQ(drv.ReadPinLevel(0x40), 1);
  uint8_t level = 9;
  EXPECT_EQ(drv.ReadPinLevelTo(&level, 0x45), 1);
  EXPECT_EQ(level, 1);
  // The same 2 is added as for a pin list: 0x40 is sent as 0x42 and 0x45 as 0x47.
  EXPECT_EQ(drv.Sent('D'), (Bytes{0x42, 0x47}));

  // The calls member counts the exchanges made so far, so this makes the very next one fail. The
  // level then reads 0, and since the return value stays 1 the caller cannot tell this from a pin
  // that is really at 0.
  drv.failAtCall = drv.calls + 1;
  EXPECT_EQ(drv.ReadPinLevelTo(&level, 0x40), 1);  // 1 whatever happened
  EXPECT_EQ(level, 0);
}

TEST_F(DrvBaseTest, ReverseBits) {
  struct Case {
    uint8_t count;
    Bytes in;
    Bytes out;
  };
  // Bit i moves to place count - 1 - i, counted across bytes with the lowest byte first. With 9
  // bits, bit 0 moves to bit 8, which is bit 0 of the second byte. The 16 bits 0x34, 0x12 are the
  // number 0x1234, which reversed is 0x2C48 and is stored as 0x48, 0x2C. Of 0xF9 only the low
  // three bits 001 count and become 100. A count of 0 leaves the data as it was.
  const Case cases[] = {
      {8, {0x01}, {0x80}},
      {3, {0b110}, {0b011}},
      {3, {0xF9}, {0x04}},  // bits past the end are cleared
      {9, {0x01, 0x00}, {0x00, 0x01}},
      {16, {0x34, 0x12}, {0x48, 0x2C}},
      {0, {0x5A}, {0x5A}},
  };
  for (const Case& c : cases) {
    Bytes data = c.in;
    drv.ReverseBits(c.count, data.data());
    EXPECT_EQ(data, c.out) << int(c.count);
  }
  // Reversing twice must give the start back, here at 255 bits, the largest count an 8-bit
  // argument can hold, spread over 32 bytes.
  Bytes all(32);
  for (size_t i = 0; i < all.size(); ++i)
    all[i] = static_cast<uint8_t>(i * 37 + 1);
  Bytes twice = all;
  drv.ReverseBits(255, twice.data());
  drv.ReverseBits(255, twice.data());
  // 255 bits end at bit 6 of the last byte; bit 7 lies past the end and comes back cleared, so the
  // expected data must have it cleared too.
  all[31] &= 0x7F;
  EXPECT_EQ(twice, all);
  // Reversal works on the buffer alone and must not exchange anything with the box.
  EXPECT_TRUE(drv.wire.empty());
}

TEST_F(DrvBaseTest, UploadAndCallRoutineSendsUploadThenCall) {
  const uint8_t code[3] = {0xA1, 0xB2, 0xC3};
  const TStoredRoutine routine{0xB000, 3, code};
  ASSERT_EQ(UploadAndCallRoutine(&routine), 1);
  // The upload header is the command, the two long-form marks, the address 0xB000 with its low
  // byte first, and the length less one (3 - 1 = 2) in the same order. The code follows as a
  // packet of its own. Only then comes the call, which repeats the marks and the address.
  EXPECT_EQ(drv.packets, (std::vector<Bytes>{{0x39, 0xAA, 0x55, 0x00, 0xB0, 0x02, 0x00},
                                             {0xA1, 0xB2, 0xC3},
                                             {0x3B, 0xAA, 0x55, 0x00, 0xB0}}));
  // The upload leaves the communication deadline armed with a limit of 2 s.
  EXPECT_EQ(gCommTimeout.limit, 2000u);
}

TEST_F(DrvBaseTest, UploadAndCallRoutineSendsNoCallAfterAFailedUpload) {
  const uint8_t code[2] = {1, 2};
  const TStoredRoutine routine{0x1234, 2, code};
  // The header passes as call 1 and the code bytes fail as call 2. The call packet must not
  // follow, since the box would then run an address whose code never fully arrived.
  drv.failAtCall = 2;
  EXPECT_EQ(UploadAndCallRoutine(&routine), 0);
  ASSERT_EQ(drv.packets.size(), 1u);
  EXPECT_EQ(drv.packets[0][0], 0x39);
  EXPECT_EQ(gLinkError, kLinkTimeout);

  drv.Clear();
  // An empty routine has no length less one to send, and a null pointer nothing to read, so both
  // are refused before the first packet.
  const TStoredRoutine empty{0x1234, 0, code};
  EXPECT_EQ(UploadAndCallRoutine(&empty), 0);
  EXPECT_EQ(UploadAndCallRoutine(nullptr), 0);
  EXPECT_TRUE(drv.packets.empty());
}

TEST_F(DrvBaseTest, StoredRoutineRecordsAreCheckedAgainstTheirSize) {
  // A record is the address and the length, two bytes each with the low byte first, followed by
  // the code: 4 + 3 = 7 bytes here.
  const Bytes record = {0x00, 0xB0, 0x03, 0x00, 7, 8, 9};
  TStoredRoutine routine;
  ASSERT_TRUE(ParseStoredRoutine(record.data(), record.size(), &routine));
  EXPECT_EQ(routine.address, 0xB000);
  EXPECT_EQ(routine.length, 3);
  // The parsed routine points into the record and copies nothing, so the record's bytes must
  // outlive it.
  EXPECT_EQ(routine.code, record.data() + 4);
  // One byte short, the stated length 3 no longer fits behind the four header bytes; with 3 bytes
  // in all, even the header is incomplete.
  EXPECT_FALSE(ParseStoredRoutine(record.data(), record.size() - 1, &routine));
  EXPECT_FALSE(ParseStoredRoutine(record.data(), 3, &routine));
}

TEST_F(DrvBaseTest, ModelNamesFromIdentificationTexts) {
  struct Case {
    const char* text;
    bool standard;
    TProgModel model;
  };
  // Text after the model name is ignored, so a firmware version does not matter, and R7PLX is
  // still taken for R7PL. The flag chooses how a name is read: the same R7PL text gives kModelR7PL
  // without it and kModelR7 with it. A text that names no known model, such as the bare R7 without
  // the flag, gives kModelNone.
  const Case cases[] = {
      {"Zentrix-R7PL F/W V2.10", false, kModelR7PL},
      {"Zentrix-R7PLX", false, kModelR7PL},
      {"Zentrix-R7USB V1.0", false, kModelR7USB},
      {"Zentrix-R9PLX", false, kModelR9PLX},
      {"Zentrix-R7", false, kModelNone},
      {"", false, kModelNone},
      {"Zentrix-R7PL", true, kModelR7},
      {"Zentrix-R9M", true, kModelR9M},
      {"Zentrix-R5CM", true, kModelR5CM},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CDrvBase::ModelFromIdText(c.text, c.standard), c.model) << c.text;
  }
}

// Every operation of the interface that a transport may leave out answers with its default (1,
// the model 0, or nothing) without touching its outputs, the buffers it is given or gLinkError.
TEST_F(DrvBaseTest, TheBaseAnswersWithItsDefaultsAndLeavesTheErrorAlone) {
  // Adding nothing to the composed driver leaves every operation at its inherited version, which
  // is what the table below calls.
  struct Bare : CDrvComposed {};
  Bare bare;
  // Each output starts with a value of its own that is not the default answer, so a default that
  // stored a 0 or a 1 would be seen.
  uint8_t byte = 0x33;
  int bit = 5;
  int16_t count = 4;
  int stopped = 9;
  int mode = 6;
  uint8_t buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  TPortRecord record{};
  record.itemCount = 7;
  constexpr int kNothing = -1;  // an operation that answers nothing
  struct Case {
    const char* name;
    std::function<int()> run;
    int expected;
  };
  // Operations without a result use the comma operator to yield kNothing, which lets them share
  // the table with the others. IdentifyModel is called with its class name so that the base
  // version runs, whatever a derived class overrides.
  const Case cases[] = {
      {"WriteCommand", [&] { return bare.WriteCommand(1); }, 1},
      {"WriteCommandRead", [&] { return bare.WriteCommandRead(&byte, 1); }, 1},
      {"CommandZeroRead", [&] { return bare.CommandZeroRead(&byte); }, 1},
      {"WriteData", [&] { return bare.WriteData(1); }, 1},
      {"WriteDataRead", [&] { return bare.WriteDataRead(&byte, 1); }, 1},
      {"DataZeroRead", [&] { return bare.DataZeroRead(&byte); }, 1},
      {"WaitReady", [&] { return bare.WaitReady(); }, 1},
      {"ReadData", [&] { return bare.ReadData(&byte); }, 1},
      {"WriteBlock", [&] { return bare.WriteBlock(buf, 8); }, 1},
      {"ReadBlock", [&] { return bare.ReadBlock(buf, 8); }, 1},
      {"ReadThenWriteData", [&] { return bare.ReadThenWriteData(&byte, 1); }, 1},
      {"ReadThenAck", [&] { return bare.ReadThenAck(&byte); }, 1},
      {"WriteCommandTestBit", [&] { return bare.WriteCommandTestBit(&bit, 1); }, 1},
      {"WriteDataTestBit", [&] { return bare.WriteDataTestBit(&bit, 1); }, 1},
      {"WriteStreamEcho", [&] { return bare.WriteStreamEcho(buf, 1, &count, &stopped); }, 1},
      {"ReadBlockAck", [&] { return bare.ReadBlockAck(buf, 8); }, 1},
      {"SendPacket", [&] { return bare.SendPacket(buf, 8); }, 1},
      {"ReadReply", [&] { return bare.ReadReply(buf, 8); }, 1},
      {"WriteReadStatus", [&] { return bare.WriteReadStatus(&byte, 1); }, 1},
      {"ReadStatus", [&] { return bare.ReadStatus(&byte); }, 1},
      {"WriteStream", [&] { return bare.WriteStream(buf, 1, &count, &stopped); }, 1},
      {"WriteCommandStatusBit", [&] { return bare.WriteCommandStatusBit(1, &bit); }, 1},
      {"WriteDataStatusBit", [&] { return bare.WriteDataStatusBit(1, &bit); }, 1},
      {"StatusBit", [&] { return bare.StatusBit(&bit); }, 1},
      {"NoOp", [&] { return bare.NoOp(), kNothing; }, kNothing},
      {"OpenKernelDriver", [&] { return bare.OpenKernelDriver(); }, 1},
      {"OpenPlugins", [&] { return static_cast<int>(bare.OpenPlugins(0x378, 1)); }, 1},
      {"FillPortRecord", [&] { return bare.FillPortRecord(&record, 0x378), kNothing; }, kNothing},
      {"RegisterPort", [&] { return bare.RegisterPort(); }, 1},
      {"NoOpTrue", [&] { return bare.NoOpTrue(); }, 1},
      {"ReadPluginVersions", [&] { return bare.ReadPluginVersions(); }, 1},
      {"PowerUpSequence", [&] { return bare.PowerUpSequence(), kNothing; }, kNothing},
      {"ResetProgrammerEpp", [&] { return bare.ResetProgrammerEpp(), kNothing; }, kNothing},
      {"ResetProgrammerByteMode", [&] { return bare.ResetProgrammerByteMode(), kNothing; },
       kNothing},
      {"ResetProgrammerNibbleMode", [&] { return bare.ResetProgrammerNibbleMode(), kNothing; },
       kNothing},
      {"EppWriteAddress", [&] { return bare.EppWriteAddress(1); }, 1},
      {"EppWriteData", [&] { return bare.EppWriteData(1); }, 1},
      {"EppReadData", [&] { return bare.EppReadData(&byte); }, 1},
      {"ByteWriteAddress", [&] { return bare.ByteWriteAddress(1); }, 1},
      {"ByteWriteData", [&] { return bare.ByteWriteData(1); }, 1},
      {"ByteReadData", [&] { return bare.ByteReadData(&byte); }, 1},
      {"NibbleWriteAddress", [&] { return bare.NibbleWriteAddress(1); }, 1},
      {"NibbleWriteData", [&] { return bare.NibbleWriteData(1); }, 1},
      {"NibbleReadData", [&] { return bare.NibbleReadData(&byte); }, 1},
      {"WaitStatusBit5", [&] { return bare.WaitStatusBit5(10); }, 1},
      {"WaitStatusBit7Alt", [&] { return bare.WaitStatusBit7Alt(10); }, 1},
      {"WaitStatusBit7", [&] { return bare.WaitStatusBit7(10); }, 1},
      {"Open", [&] { return bare.Open(), kNothing; }, kNothing},
      {"Close", [&] { return bare.Close(), kNothing; }, kNothing},
      {"ConnectPort", [&] { return bare.ConnectPort(0x378); }, kModelNone},
      {"DetectPortMode", [&] { return bare.DetectPortMode(&mode); }, 1},
      {"IdentifyDirect", [&] { return bare.IdentifyDirect(kPortEpp); }, kModelNone},
      {"IdentifyModel", [&] { return bare.CDrvBase::IdentifyModel(); }, kModelNone},
      {"ConnectUsb", [&] { return bare.ConnectUsb(); }, kModelNone},
      {"EchoTest", [&] { return bare.EchoTest(); }, 1},
      {"IdentifyUsbModel", [&] { return bare.IdentifyUsbModel(); }, kModelNone},
      {"Flush", [&] { return bare.Flush(); }, 1},
      {"IsSimulated", [&] { return bare.IsSimulated() ? 1 : 0; }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 7 is none of the link's error codes, which run from 0 to 5, so an operation that clears the
    // error shows just as one that sets it does.
    gLinkError = 7;
    EXPECT_EQ(c.run(), c.expected);
    EXPECT_EQ(gLinkError, 7);
    // The outputs are shared by all cases and checked after each one, so a stray write is reported
    // under the name of the operation that made it.
    EXPECT_EQ(byte, 0x33);
    EXPECT_EQ(bit, 5);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(stopped, 9);
    EXPECT_EQ(mode, 6);
    EXPECT_EQ(buf[0], 1);
    EXPECT_EQ(buf[7], 8);
    EXPECT_EQ(record.itemCount, 7u);
  }
}

// The numbers the box and the plug-ins know too: the simulated box and the plug-ins are built
// from the same names, so only their values here tell a moved one.
TEST(LinkNumbers, TheBoxsCommandsAndConstantsAreItsOwn) {
  struct Case {
    const char* name;
    int value;
    int expected;
  };
  // The expected values are written out as plain numbers on purpose; an expectation built from
  // another constant would move along with it. Some entries depend on each other: 47 entries and
  // the count byte make up the 48 bytes of a pin list, and the pin states 0, 1 and 2 are the
  // amounts added to a pin's code to switch it off, switch it on or read it.
  const std::vector<Case> cases = {
      {"PC_NOP", PC_NOP, 0x00},
      {"PC_ADAPTER_CONTACT", PC_ADAPTER_CONTACT, 0x05},
      {"PC_SELECT4", PC_SELECT4, 0x0F},
      {"PC_SET_LEVEL", PC_SET_LEVEL, 0x10},
      {"PC_GROUND_MASK", PC_GROUND_MASK, 0x11},
      {"PC_LEVEL_RAMP", PC_LEVEL_RAMP, 0x12},
      {"PC_LEVEL_PAIR", PC_LEVEL_PAIR, 0x13},
      {"PC_REPEAT18", PC_REPEAT18, 0x18},
      {"PC_TIMING", PC_TIMING, 0x19},
      {"PC_TIMING_LONG", PC_TIMING_LONG, 0x1A},
      {"PC_VCC_PIN", PC_VCC_PIN, 0x1C},
      {"PC_RELAY_GND_PIN", PC_RELAY_GND_PIN, 0x1D},
      {"PC_VIRTUAL_GND_PIN", PC_VIRTUAL_GND_PIN, 0x1E},
      {"PC_VHH1A_PIN", PC_VHH1A_PIN, 0x20},
      {"PC_VHH1B_PIN", PC_VHH1B_PIN, 0x21},
      {"PC_VHH2_PIN", PC_VHH2_PIN, 0x22},
      {"PC_SUPPLY_PULSE", PC_SUPPLY_PULSE, 0x28},
      {"PC_SUPPLY_PULSE_LONG", PC_SUPPLY_PULSE_LONG, 0x30},
      {"PC_LOAD_IMAGE", PC_LOAD_IMAGE, 0x38},
      {"PC_UPLOAD", PC_UPLOAD, 0x39},
      {"PC_CALL", PC_CALL, 0x3B},
      {"PC_EEPROM_READ", PC_EEPROM_READ, 0x3E},
      {"PC_EEPROM_WRITE", PC_EEPROM_WRITE, 0x3F},
      {"PC_LED", PC_LED, 0x40},
      {"PC_CONTACT_READ", PC_CONTACT_READ, 0x47},
      {"PC_IDLE", PC_IDLE, 0x49},
      {"PC_ECHO", PC_ECHO, 0x4C},
      {"PC_DELAY_US", PC_DELAY_US, 0x4E},
      {"PC_DELAY_100US", PC_DELAY_100US, 0x4F},
      {"PC_END_ROUTINE", PC_END_ROUTINE, 0x50},
      {"PC_IDENTIFY", PC_IDENTIFY, 0x51},
      {"PC_RESET_DRIVERS", PC_RESET_DRIVERS, 0x54},
      {"PC_AFTER_POWER_ON", PC_AFTER_POWER_ON, 0x56},
      {"PC_SHIFT_OUT", PC_SHIFT_OUT, 0x58},
      {"PC_SHIFT_OUT_REVERSED", PC_SHIFT_OUT_REVERSED, 0x59},
      {"PC_SHIFT_IN", PC_SHIFT_IN, 0x60},
      {"PC_SHIFT_IN_REVERSED", PC_SHIFT_IN_REVERSED, 0x61},
      {"long form mark 1", zx::kLongFormMark1, 0xAA},
      {"long form mark 2", zx::kLongFormMark2, 0x55},
      {"echo pattern 1", zx::kEchoPatterns[0], 0x55},
      {"echo pattern 2", zx::kEchoPatterns[1], 0xAA},
      {"echo pattern 3", zx::kEchoPatterns[2], 0x00},
      {"echo pattern 4", zx::kEchoPatterns[3], 0xFF},
      {"read acknowledge", zx::kReadAck, 0xD0},
      {"pin-driver image bytes", zx::kPinDriverImageSize, 2778},
      {"contact report bytes", zx::kContactReportSize, 12},
      {"over-current status bit", zx::kStatusOverCurrent, 0x08},
      {"converters", zx::kDacChannels, 4},
      {"VCC converter", zx::kDacVcc, 0},
      {"VHH1A converter", zx::kDacVhh1a, 1},
      {"VHH1B converter", zx::kDacVhh1b, 2},
      {"VHH2 converter", zx::kDacVhh2, 3},
      {"pin low", zx::kPinLow, 0},
      {"pin high", zx::kPinHigh, 1},
      {"pin read", zx::kPinHighZ, 2},
      {"pin unchanged", zx::kPinUnchanged, 3},
      {"socket positions", zx::kSocketPositions, 48},
      {"relay ground 1", zx::kRelayGroundPositions[0], 14},
      {"relay ground 2", zx::kRelayGroundPositions[1], 23},
      {"relay ground 3", zx::kRelayGroundPositions[2], 33},
      // The error codes, which the engine's report turns into its texts.
      {"no error", kLinkOk, 0},
      {"time-out", kLinkTimeout, 1},
      {"over-current", kLinkOverCurrent, 2},
      {"unknown instruction", kLinkBadOpcode, 3},
      {"missing function", kLinkNoFunction, 4},
      {"answer out of range", kLinkBadReply, 5},
      // Pin lists, deadlines, the capability word and the ports.
      {"pin list bytes", kPinListSize, 48},
      {"pin list entries", kPinListMaxEntries, 47},
      {"first place-holder code", kPinCodeSkip, 252},
      {"poll tick", static_cast<int>(kPollTickMs), 56},
      {"base capabilities", kCapsBase, 0x0001},
      {"firmware 2.0 capability", kCapsFirmware2, 0x0002},
      {"the user's own port", kPortIndexCustom, 3},
      {"standard port 1", static_cast<int>(kStandardPorts[0]), 0x378},
      {"standard port 2", static_cast<int>(kStandardPorts[1]), 0x3BC},
      {"standard port 3", static_cast<int>(kStandardPorts[2]), 0x278},
      // The driver kit's and the plug-ins' numbers.
      {"usable kit version", static_cast<int>(kKitVersionUsable), 505},
      {"the plug-ins' kit version", static_cast<int>(kKitVersion), 505},
      {"no kit handle", static_cast<int>(kKitInvalidHandle), -1},
      {"I/O range item", static_cast<int>(kItemIoRange), 3},
      {"byte read", static_cast<int>(kPortReadByte), 10},
      {"byte write", static_cast<int>(kPortWriteByte), 13},
      {"version number", static_cast<int>(kKpVersionNumber), 163},
      {"version text offset", static_cast<int>(kKpVersionTextOffset), 4},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.value, c.expected) << c.name;
}

// The plug-ins' messages, numbered from 29 in this order, and their answers.
TEST(LinkNumbers, ThePlugInsMessagesAreTheirOwn) {
  // The position in this list is the check, so the order must stay that of the numbering:
  // KPM_COMMAND is 29 and KPM_STATUS, the 46th, is 74.
  const std::vector<std::pair<const char*, uint32_t>> messages = {
      {"KPM_COMMAND", KPM_COMMAND},
      {"KPM_COMMAND_DATA1", KPM_COMMAND_DATA1},
      {"KPM_COMMAND_DATA2", KPM_COMMAND_DATA2},
      {"KPM_COMMAND_DATA3", KPM_COMMAND_DATA3},
      {"KPM_COMMAND_READ", KPM_COMMAND_READ},
      {"KPM_COMMAND_DATA1_READ", KPM_COMMAND_DATA1_READ},
      {"KPM_COMMAND_DATA2_READ", KPM_COMMAND_DATA2_READ},
      {"KPM_COMMAND_DATA3_READ", KPM_COMMAND_DATA3_READ},
      {"KPM_DATA", KPM_DATA},
      {"KPM_DATA_READ", KPM_DATA_READ},
      {"KPM_WAIT_READY", KPM_WAIT_READY},
      {"KPM_READ_LOW_NIBBLE", KPM_READ_LOW_NIBBLE},
      {"KPM_READ", KPM_READ},
      {"KPM_RESET_PORT", KPM_RESET_PORT},
      {"KPM_SET_RETRY_LIMIT", KPM_SET_RETRY_LIMIT},
      {"KPM_WRITE_BLOCK", KPM_WRITE_BLOCK},
      {"KPM_CHECKED_STREAM", KPM_CHECKED_STREAM},
      {"KPM_READ_BLOCK", KPM_READ_BLOCK},
      {"KPM_VERSION", KPM_VERSION},
      {"KPM_READ_COMMAND", KPM_READ_COMMAND},
      {"KPM_READ_DATA", KPM_READ_DATA},
      {"KPM_COMMAND_ANSWER", KPM_COMMAND_ANSWER},
      {"KPM_DATA_ANSWER", KPM_DATA_ANSWER},
      {"KPM_ECHO_STREAM", KPM_ECHO_STREAM},
      {"KPM_READ_BLOCK_ACK", KPM_READ_BLOCK_ACK},
      {"KPM_PACKET", KPM_PACKET},
      {"KPM_READ_REPLY", KPM_READ_REPLY},
      {"KPM_PIN_ANSWERS", KPM_PIN_ANSWERS},
      {"KPM_DATA2", KPM_DATA2},
      {"KPM_DATA3", KPM_DATA3},
      {"KPM_DATA2_READ", KPM_DATA2_READ},
      {"KPM_DATA3_READ", KPM_DATA3_READ},
      {"KPM_ANSWER", KPM_ANSWER},
      {"KPM_WRITE_BLOCK_RESUME", KPM_WRITE_BLOCK_RESUME},
      {"KPM_CHECKED_STREAM_RESUME", KPM_CHECKED_STREAM_RESUME},
      {"KPM_READ_BLOCK_RESUME", KPM_READ_BLOCK_RESUME},
      {"KPM_ECHO_STREAM_RESUME", KPM_ECHO_STREAM_RESUME},
      {"KPM_READ_BLOCK_ACK_RESUME", KPM_READ_BLOCK_ACK_RESUME},
      {"KPM_PACKET_RESUME", KPM_PACKET_RESUME},
      {"KPM_READ_REPLY_RESUME", KPM_READ_REPLY_RESUME},
      {"KPM_PIN_ANSWERS_RESUME", KPM_PIN_ANSWERS_RESUME},
      {"KPM_STATUS_STREAM", KPM_STATUS_STREAM},
      {"KPM_STATUS_STREAM_RESUME", KPM_STATUS_STREAM_RESUME},
      {"KPM_COMMAND_STATUS", KPM_COMMAND_STATUS},
      {"KPM_DATA_STATUS", KPM_DATA_STATUS},
      {"KPM_STATUS", KPM_STATUS},
  };
  uint32_t expected = 29;
  // The expected number rises by one per entry. A message put in the middle would shift all that
  // follow and fail here from that point on; one added at the end needs kKpLastMessage raised with
  // it.
  for (const auto& [name, value] : messages)
    EXPECT_EQ(value, expected++) << name;
  EXPECT_EQ(kKpFirstMessage, 29u);
  EXPECT_EQ(kKpLastMessage, 74u);
  EXPECT_EQ(KPR_DONE, 1u);
  EXPECT_EQ(KPR_NOT_READY, 2u);
  EXPECT_EQ(KPR_UNKNOWN, 4096u);
  // The first index is the port, counted from 0, and the second picks the E name (0) or the B name
  // (1) of that port's plug-in. Holding the expected names as std::string makes the comparison one
  // of text, not of pointers.
  const std::vector<std::vector<std::string>> names = {
      {"ZXKPE1", "ZXKPB1"}, {"ZXKPE2", "ZXKPB2"}, {"ZXKPE3", "ZXKPB3"}};
  for (size_t port = 0; port < names.size(); ++port) {
    EXPECT_EQ(kKpPluginNames[port][0], names[port][0]);
    EXPECT_EQ(kKpPluginNames[port][1], names[port][1]);
  }
}

}  // namespace
