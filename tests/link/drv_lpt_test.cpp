// CDrvLPT against a kit that answers plug-in calls from a script: the fields and messages of
// each operation, the repeat protocol with its follow-ups, and what the link refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/kernel/hw_commands.h"
#include "engine/link/deadlines.h"
#include "engine/link/drv_lpt.h"
#include "engine/link/engine_state.h"
#include "engine/link/prog_command.h"
#include "tests/link/scripted_kit.h"
#include "tests/support/recording_driver.h"
#include "tests/support/test_support.h"
#include "tests/support/time_limit.h"

namespace zx {
namespace {

using Bytes = std::vector<uint8_t>;

class DrvLptTest : public test::ScriptedLptTest {
 protected:
  DrvLptTest() {
    clock.SetStepPerReadUs(10);
    lpt.Open();
    kit.calls.clear();
    SetCommTimeoutMs(1000);
  }
};

TEST_F(DrvLptTest, EachPrimitiveIsOneMessageWithItsFields) {
  uint8_t byte = 0;
  int bit = 0;
  int16_t count = 3;
  int stopped = 0;
  Bytes buf(4);
  const Bytes data = {1, 2, 3};
  struct Case {
    const char* name;
    std::function<int()> op;
    uint32_t message;
    std::function<bool(const TKpParams&)> fields;
  };
  const auto any = [](const TKpParams&) { return true; };
  const Case cases[] = {
      {"WriteCommand", [&] { return lpt.WriteCommand(0x4C); }, KPM_COMMAND,
       [](const TKpParams& p) { return p.command == 0x4C; }},
      {"CommandZeroRead", [&] { return lpt.CommandZeroRead(&byte); }, KPM_COMMAND_READ,
       [](const TKpParams& p) { return p.command == 0; }},
      {"WriteData", [&] { return lpt.WriteData(0x12); }, KPM_DATA,
       [](const TKpParams& p) { return p.data1 == 0x12; }},
      {"DataZeroRead", [&] { return lpt.DataZeroRead(&byte); }, KPM_DATA_READ,
       [](const TKpParams& p) { return p.data1 == 0; }},
      {"WaitReady", [&] { return lpt.WaitReady(); }, KPM_WAIT_READY, any},
      {"ReadData", [&] { return lpt.ReadData(&byte); }, KPM_READ, any},
      {"WriteBlock", [&] { return lpt.WriteBlock(data.data(), 3); }, KPM_WRITE_BLOCK,
       [&](const TKpParams& p) { return p.count == 3 && p.buffer == data.data(); }},
      {"ReadBlock", [&] { return lpt.ReadBlock(buf.data(), 4); }, KPM_READ_BLOCK,
       [&](const TKpParams& p) { return p.count == 4 && p.buffer == buf.data(); }},
      {"ReadThenAck", [&] { return lpt.ReadThenAck(&byte); }, KPM_READ_DATA,
       [](const TKpParams& p) { return p.data1 == 0xD0; }},
      {"WriteCommandTestBit", [&] { return lpt.WriteCommandTestBit(&bit, 0x33); },
       KPM_COMMAND_ANSWER, [](const TKpParams& p) { return p.command == 0x33; }},
      {"WriteDataTestBit", [&] { return lpt.WriteDataTestBit(&bit, 0x44); }, KPM_DATA_ANSWER,
       [](const TKpParams& p) { return p.data1 == 0x44; }},
      {"WriteDataGetBit", [&] { return 1 + lpt.WriteDataGetBit(0x45); }, KPM_DATA_ANSWER,
       [](const TKpParams& p) { return p.data1 == 0x45; }},
      {"WriteStreamEcho", [&] { return lpt.WriteStreamEcho(data.data(), 1, &count, &stopped); },
       KPM_ECHO_STREAM, [](const TKpParams& p) { return p.elementSize == 1 && p.count == 3; }},
      {"ReadBlockAck", [&] { return lpt.ReadBlockAck(buf.data(), 2); }, KPM_READ_BLOCK_ACK,
       [](const TKpParams& p) { return p.ack == 0xD0 && p.count == 2; }},
      {"SendPacket", [&] { return lpt.SendPacket(data.data(), 2); }, KPM_PACKET,
       [](const TKpParams& p) { return p.count == 2; }},
      {"ReadReply", [&] { return lpt.ReadReply(buf.data(), 3); }, KPM_READ_REPLY,
       [](const TKpParams& p) { return p.command == 0 && p.count == 3; }},
      {"ReadStatus", [&] { return lpt.ReadStatus(&byte); }, KPM_ANSWER, any},
      {"WriteStream", [&] { return lpt.WriteStream(data.data(), 3, &count, &stopped); },
       KPM_STATUS_STREAM, [](const TKpParams& p) { return p.elementSize == 3; }},
      {"WriteCommandStatusBit", [&] { return lpt.WriteCommandStatusBit(0x21, &bit); },
       KPM_COMMAND_STATUS, [](const TKpParams& p) { return p.command == 0x21; }},
      {"WriteDataStatusBit", [&] { return lpt.WriteDataStatusBit(0x22, &bit); }, KPM_DATA_STATUS,
       [](const TKpParams& p) { return p.data1 == 0x22; }},
      {"StatusBit", [&] { return lpt.StatusBit(&bit); }, KPM_STATUS, any},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kit.calls.clear();
    count = 3;
    gLinkError = 99;
    EXPECT_EQ(c.op() != 0, true);
    ASSERT_EQ(kit.Messages(), std::vector<uint32_t>{c.message});
    EXPECT_TRUE(c.fields(kit.Last().params));
    EXPECT_EQ(gLinkError, kLinkOk);
  }
  // A call the kit refuses fails the operation, whatever it would have answered.
  kit.callsFail = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kit.calls.clear();
    count = 3;
    gLinkError = kLinkOk;
    // WriteDataGetBit gives the answer bit itself, 0 on failure (1 + 0 here).
    EXPECT_EQ(c.op(), std::string(c.name) == "WriteDataGetBit" ? 1 : 0);
    EXPECT_EQ(kit.Messages(), std::vector<uint32_t>{c.message});
    EXPECT_NE(gLinkError, kLinkOk);
  }
}

// Every primitive that reads something back takes the plug-in's result byte whole, or its bit 3
// (the answer bit, or the error line of a status byte), and only when the exchange was done:
// after a failed one its output keeps what it held.
TEST_F(DrvLptTest, ReadBackTakesTheResultByteOrItsBit3OnlyWhenDone) {
  uint8_t byte = 0;
  int bit = 0;
  struct Case {
    const char* name;
    std::function<int()> op;
    bool whole;  // the byte itself, else its bit 3
  };
  const Case cases[] = {
      {"CommandZeroRead", [&] { return lpt.CommandZeroRead(&byte); }, true},
      {"DataZeroRead", [&] { return lpt.DataZeroRead(&byte); }, true},
      {"ReadData", [&] { return lpt.ReadData(&byte); }, true},
      {"ReadThenAck", [&] { return lpt.ReadThenAck(&byte); }, true},
      {"ReadStatus", [&] { return lpt.ReadStatus(&byte); }, true},
      {"WriteCommandTestBit", [&] { return lpt.WriteCommandTestBit(&bit, 1); }, false},
      {"WriteDataTestBit", [&] { return lpt.WriteDataTestBit(&bit, 1); }, false},
      {"WriteCommandStatusBit", [&] { return lpt.WriteCommandStatusBit(1, &bit); }, false},
      {"WriteDataStatusBit", [&] { return lpt.WriteDataStatusBit(1, &bit); }, false},
      {"StatusBit", [&] { return lpt.StatusBit(&bit); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (uint8_t result : {uint8_t{0x5A}, uint8_t{0xF7}, uint8_t{0x08}}) {
      SCOPED_TRACE(int{result});
      kit.callsFail = false;
      kit.serve = [result](WD_KERNEL_PLUGIN_CALL& call) { call.params->result = result; };
      byte = 0x33;
      bit = 7;
      ASSERT_EQ(c.op(), 1);
      if (c.whole) {
        EXPECT_EQ(byte, result);
        EXPECT_EQ(bit, 7);
      } else {
        EXPECT_EQ(bit, (result >> 3) & 1);
        EXPECT_EQ(byte, 0x33);
      }
      kit.callsFail = true;
      byte = 0x33;
      bit = 7;
      EXPECT_EQ(c.op(), 0);
      EXPECT_EQ(byte, 0x33);
      EXPECT_EQ(bit, 7);
    }
  }
  kit.callsFail = false;
  // WriteDataGetBit gives the bit itself, 0 when the exchange failed.
  for (uint8_t result : {uint8_t{0x5A}, uint8_t{0xF7}}) {
    kit.serve = [result](WD_KERNEL_PLUGIN_CALL& call) { call.params->result = result; };
    EXPECT_EQ(lpt.WriteDataGetBit(1), (result >> 3) & 1);
  }
}

TEST_F(DrvLptTest, TheRepeatProtocol) {
  const Bytes block(8, 0x11);
  struct Case {
    const char* name;
    std::deque<uint32_t> results;
    std::vector<uint32_t> messages;
    int done;
  };
  const Case cases[] = {
      {"done at once", {1}, {44}, 1},
      {"repeated while not ready", {2, 2, 1}, {44, 44, 44}, 1},
      {"resumed after a stall", {10, 1}, {44, 62}, 1},
      {"resumed while not ready or stalled", {2, 10, 2, 10, 1}, {44, 44, 62, 62, 62}, 1},
      {"a message the plug-in does not serve", {4096}, {44}, 0},
      {"a phase the operation does not expect", {13}, {44}, 0},
      {"a follow-up the plug-in does not serve", {10, 4096}, {44, 62}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kit.calls.clear();
    kit.results = c.results;
    SetCommTimeoutMs(1000);
    gLinkError = kLinkOk;
    EXPECT_EQ(lpt.WriteBlock(block.data(), 8), c.done);
    EXPECT_EQ(kit.Messages(), c.messages);
    EXPECT_EQ(gLinkError, c.done ? kLinkOk : kLinkTimeout);
  }
}

TEST_F(DrvLptTest, ReadFollowUpsRepeatOnlyWhileNotReady) {
  uint8_t byte = 0;
  kit.results = {6, 2, 1};
  EXPECT_EQ(lpt.DataZeroRead(&byte), 1);
  EXPECT_EQ(kit.Messages(), (std::vector<uint32_t>{KPM_DATA_READ, KPM_READ, KPM_READ}));
  kit.calls.clear();
  kit.results = {6, 6};
  EXPECT_EQ(lpt.CommandZeroRead(&byte), 0);
  EXPECT_EQ(kit.Messages(), (std::vector<uint32_t>{KPM_COMMAND_READ, KPM_READ}));
  kit.calls.clear();
  kit.results = {13, 1};
  int bit = 0;
  EXPECT_EQ(lpt.WriteCommandTestBit(&bit, 1), 1);
  EXPECT_EQ(kit.Messages(), (std::vector<uint32_t>{KPM_COMMAND_ANSWER, KPM_ANSWER}));
  kit.calls.clear();
  kit.results = {6, 1};
  EXPECT_EQ(lpt.WriteDataStatusBit(1, &bit), 1);
  EXPECT_EQ(kit.Messages(), (std::vector<uint32_t>{KPM_DATA_STATUS, KPM_STATUS}));
}

TEST_F(DrvLptTest, ABusyProgrammerFailsAtTheCallersDeadline) {
  kit.serve = [](WD_KERNEL_PLUGIN_CALL&) { GetClock().SleepUs(20000); };  // one plug-in wait
  kit.results.assign(1000, KPR_NOT_READY);
  SetCommTimeoutMs(300);
  const uint64_t start = clock.NowUs();
  EXPECT_EQ(lpt.WriteCommand(1), 0);
  EXPECT_EQ(gLinkError, kLinkTimeout);
  EXPECT_GE(clock.NowUs() - start, 300000u);
  EXPECT_LT(kit.calls.size(), 20u);
}

TEST_F(DrvLptTest, NothingCountsAsDoneWhileTheKitIsClosed) {
  lpt.Close();
  gLinkError = kLinkOk;
  EXPECT_EQ(lpt.WriteCommand(1), 0);
  EXPECT_EQ(gLinkError, kLinkTimeout);
  EXPECT_TRUE(kit.calls.empty());
  uint8_t bits[1] = {};
  const uint8_t list[kPinListSize] = {1, 0x10};
  EXPECT_EQ(lpt.ReadPinList(bits, list), 0);
}

TEST_F(DrvLptTest, LongPinListsAndNegativeStreamCountsAreRefused) {
  uint8_t list[kPinListSize + 1] = {48};
  uint8_t mask[7] = {};
  uint8_t bits[7] = {};
  EXPECT_EQ(lpt.ReadPinList(bits, list), 0);
  EXPECT_EQ(lpt.SetPinList(1, list), 0);
  EXPECT_EQ(lpt.SetPinStates(mask, list), 0);
  EXPECT_EQ(lpt.SetPinsToFirstOn(mask, list), 0);
  const uint8_t data[4] = {};
  int16_t count = -1;
  int stopped = 5;
  EXPECT_EQ(lpt.WriteStream(data, 1, &count, &stopped), 0);
  EXPECT_EQ(lpt.WriteStreamEcho(data, 1, &count, &stopped), 0);
  EXPECT_EQ(count, -1);
  EXPECT_EQ(stopped, 5);
  EXPECT_TRUE(kit.calls.empty());
  list[0] = 47;
  EXPECT_EQ(lpt.SetPinList(1, list), 1);
}

TEST_F(DrvLptTest, ReadPinListExchangesTheUsedCodesAndPacksTheAnswers) {
  // The plug-in leaves each code's packed answer in its place; bit 3 is the level.
  kit.serve = [](WD_KERNEL_PLUGIN_CALL& call) {
    for (int i = 0; i < call.params->count; ++i)
      call.params->buffer[i] = 0x88;
  };
  const uint8_t list[kPinListSize] = {3, 0x10, 0xFC, 0x20};
  uint8_t bits[1] = {0xFF};
  ASSERT_EQ(lpt.ReadPinList(bits, list), 1);
  ASSERT_EQ(kit.Messages(), std::vector<uint32_t>{KPM_PIN_ANSWERS});
  EXPECT_EQ(kit.Last().buffer, (Bytes{0x12, 0x22}));
  EXPECT_EQ(bits[0], 0x05);
  // Only place-holders: nothing is exchanged and every bit is 0.
  kit.calls.clear();
  const uint8_t skipped[kPinListSize] = {2, 0xFC, 0xFF};
  ASSERT_EQ(lpt.ReadPinList(bits, skipped), 1);
  EXPECT_TRUE(kit.calls.empty());
  EXPECT_EQ(bits[0], 0x00);
}

TEST_F(DrvLptTest, PinBlocksAndRepeatedCommandsArePackedIntoFewMessages) {
  const uint8_t list[kPinListSize] = {3, 0x10, 0xFE, 0x20};
  ASSERT_EQ(lpt.SetPinList(1, list), 1);
  EXPECT_EQ(kit.Last().message, static_cast<uint32_t>(KPM_WRITE_BLOCK));
  EXPECT_EQ(kit.Last().buffer, (Bytes{0x11, 0x21}));
  kit.calls.clear();
  ASSERT_EQ(lpt.RepeatCommand18(0x10, 33, 0x02), 1);
  ASSERT_EQ(kit.calls.size(), 2u);
  EXPECT_EQ(kit.calls[0].buffer.size(), 64u);
  EXPECT_EQ(kit.calls[1].buffer, (Bytes{0x18, 0x12}));
}

TEST_F(DrvLptTest, VersionTextsKeepWhatComesBeforeTheBlankBeforeFor) {
  struct Case {
    const char* reported;
    const char* kept;
  };
  for (const Case& c :
       {Case{"ZXKPB3 Driver V1.63 for KESTRELON RIZIRIRED CORP.", "ZXKPB3 Driver V1.63"},
        Case{"ZXKPB3 Driver V1.63", ""}, Case{"for", ""}}) {
    kit.versionText = c.reported;
    lpt.ReadPluginVersions();
    EXPECT_STREQ(gEppPluginVersion, c.kept);
    EXPECT_STREQ(gBytePluginVersion, c.kept);
  }
  EXPECT_EQ(gKpCall.handle, gKpPluginB.handle);
}

// A kit that fills every buffer it hands back to its last byte and terminates nothing: the link
// still makes terminated texts of what it keeps, and takes only the byte of a read. The version
// record holds 100 characters after its number; the link reads at most 99 of them, so a "for"
// whose last letter is the record's last byte is not there.
TEST_F(DrvLptTest, WhatAKitFillsToTheLastByteComesBackTerminated) {
  kit.fillsToEnd = true;
  const size_t room = kPluginVersionSize - kKpVersionTextOffset;
  struct Case {
    const char* what;
    std::string reported;
    std::string kept;
  };
  const Case cases[] = {
      {"the plug-ins' own text", "ZXKPE1 Driver V1.63 for KESTRELON RIZIRIRED CORP.",
       "ZXKPE1 Driver V1.63"},
      {"no for in the whole record", std::string(room, 'A'), ""},
      {"for ending at the record's last byte", std::string(room - 4, 'A') + " for", ""},
      {"for ending just before it", std::string(room - 5, 'A') + " for",
       std::string(room - 5, 'A')},
      {"a text longer than the record", std::string(room - 5, 'A') + " for KESTRELON",
       std::string(room - 5, 'A')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kit.versionText = c.reported;
    std::memset(gEppPluginVersion, 'x', kPluginVersionSize);
    std::memset(gBytePluginVersion, 'x', kPluginVersionSize);
    lpt.ReadPluginVersions();
    for (const char* text : {gEppPluginVersion, gBytePluginVersion}) {
      ASSERT_NE(std::memchr(text, '\0', kPluginVersionSize), nullptr) << "not terminated";
      EXPECT_EQ(std::string(text), c.kept);
    }
  }

  // The identification text, a block of 255 characters filled to its end, through the plug-in
  // and by the direct cycles: the model is found.
  kit.blockText = "Zentrix-R7PL";
  kit.serve = [](WD_KERNEL_PLUGIN_CALL& call) {
    if (call.message == KPM_READ) call.params->result = 0xFF;
  };
  EXPECT_EQ(lpt.IdentifyModel(), kModelR7PL);
  kit.serve = nullptr;
  std::string direct = std::string(1, '\xFF') + "Zentrix-R7PL";
  direct.resize(256, kit.fill);
  size_t next = 0;
  kit.portRead = [&](uint32_t port) -> uint8_t {
    return port == 0x378 + kRegEppData && next < direct.size() ? direct[next++] : 0;
  };
  EXPECT_EQ(lpt.IdentifyDirect(kPortEpp), kModelR7PL);
  EXPECT_EQ(next, direct.size());

  // A byte read by a direct cycle is the data field's low byte only.
  kit.portRead = [](uint32_t port) -> uint8_t { return port == 0x378 ? 0x5A : 0xC3; };
  uint8_t byte = 0;
  ASSERT_EQ(lpt.EppReadData(&byte), 1);
  EXPECT_EQ(byte, 0xC3);
  ASSERT_EQ(lpt.ByteReadData(&byte), 1);
  EXPECT_EQ(byte, 0x5A);
  kit.status = 0xD8;  // busy line high for the nibble cycles, bits 3-6 1011
  ASSERT_EQ(lpt.NibbleReadData(&byte), 1);
  EXPECT_EQ(byte, 0xBB);
}

// What the kit refuses at start-up and at a connection: the kit itself (not there, or older than
// 505), the registration of a port, either plug-in. Until both plug-ins have answered, the
// version texts the About box shows are the ones the program starts with, each naming its
// family; a port whose plug-ins are not both open is not connected, and no byte goes to it.
TEST_F(DrvLptTest, WhatTheKitRefusesLeavesThePortUnconnected) {
  const char* const kNoEpp = "LPT Driver ZXKP1 Not Initialed";
  const char* const kNoByte = "LPT Driver ZXKP2 Not Initialed";
  const char* const kVersion = "ZXKPE1 Driver V1.63";
  const std::vector<std::string> kNoBox;
  const std::vector<std::string> kDriverBox = {"The LPT Driver can't be opened"};
  struct Row {
    const char* what;
    bool openable;
    uint32_t version;
    std::set<uint32_t> refusedPorts;
    std::set<std::string> refusedPlugins;
    // Start-up: the port-open flag, the boxes, the port registered (0: none), the plug-ins the
    // kit was asked to open, those that are open, the version texts.
    uint32_t portOpen;
    std::vector<std::string> boxes;
    uint32_t base;
    std::vector<std::string> asked;
    bool eppOpen, byteOpen;
    const char* eppText;
    const char* byteText;
    // The engine's connection at 0x378 (the first port of the table): whether the link is asked
    // and then looks for the box (the EPP mode first); whether the link itself takes the port.
    bool searched;
    bool selects;
  };
  const std::set<uint32_t> kEveryPort = {0x378, 0x3BC, 0x278};
  const std::vector<std::string> kPlugins1 = {"ZXKPE1", "ZXKPB1"};
  // clang-format off
  const Row rows[] = {
      {"everything there", true, 505, {}, {},
       1, kNoBox, 0x378, kPlugins1, true, true, kVersion, kVersion, true, true},
      {"no kit", false, 505, {}, {},
       0, kDriverBox, 0, {}, false, false, kNoEpp, kNoByte, false, false},
      // The kit stays open: the link would take a port, but the engine asks for none.
      {"a kit older than 505", true, 504, {}, {},
       0, kDriverBox, 0, {}, false, false, kNoEpp, kNoByte, false, true},
      {"no port registers", true, 505, kEveryPort, {},
       1, kNoBox, 0, {}, false, false, kNoEpp, kNoByte, false, false},
      {"0x378 does not register", true, 505, {0x378}, {},
       1, kNoBox, 0x3BC, {"ZXKPE2", "ZXKPB2"}, true, true, kVersion, kVersion, false, false},
      {"the EPP plug-in cannot be opened", true, 505, {}, {"ZXKPE1"},
       1, kNoBox, 0x378, {"ZXKPE1"}, false, false, kNoEpp, kNoByte, false, false},
      {"the byte-mode plug-in cannot be opened", true, 505, {}, {"ZXKPB1"},
       1, kNoBox, 0x378, kPlugins1, true, false, kNoEpp, kNoByte, false, false},
  };
  // clang-format on

  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    lpt.Close();
    ResetLptState();
    shell.Clear();
    kit.openable = row.openable;
    kit.version = row.version;
    kit.refusedPorts = row.refusedPorts;
    kit.refusedPlugins = row.refusedPlugins;
    kit.opened.clear();
    kit.calls.clear();
    lpt.Open();
    EXPECT_EQ(gPortOpen, row.portOpen);
    EXPECT_EQ(shell.Boxes(), row.boxes);
    EXPECT_EQ(shell.LogText(), "");
    ASSERT_NE(gLptCard, nullptr);
    EXPECT_EQ(gLptCard->kit != kKitInvalidHandle, row.openable);
    EXPECT_EQ(gLptCard->record.handle != 0, row.base != 0);
    EXPECT_EQ(gSavedPortRegs.saved != 0, row.base != 0);
    if (row.base != 0) {
      EXPECT_EQ(gKpOpenData.portBase, row.base);
    }
    EXPECT_EQ(kit.opened, row.asked);
    EXPECT_EQ(gKpPluginE.handle != 0, row.eppOpen);
    EXPECT_EQ(gKpPluginB.handle != 0, row.byteOpen);
    EXPECT_STREQ(gPluginVersionE, row.eppText);
    EXPECT_STREQ(gPluginVersionB, row.byteText);
    EXPECT_EQ(kit.calls.empty(), !row.eppOpen || !row.byteOpen);

    // The engine connects at 0x378 only with a usable kit, and the link takes the port only with
    // both plug-ins open on it; only then does it look for the box.
    kit.ClearTransfers();
    shell.Clear();
    test::ScopedDriver driver(&lpt);
    gPortSettings.portIndex = 0;
    EXPECT_EQ(ConnectAtPort(), 0);
    EXPECT_EQ(gDemoMode, 1);
    const bool searched =
        std::any_of(kit.transfers.begin(), kit.transfers.end(), [](const TPortTransfer& t) {
          return t.command == kPortWriteByte && t.port == 0x378 + kRegEcr && t.data == kEcrEpp;
        });
    EXPECT_EQ(searched, row.searched);
    EXPECT_EQ(shell.Boxes(), kNoBox);
    EXPECT_EQ(shell.LogText(), "");
    if (!row.searched) {
      EXPECT_STREQ(gPluginVersionE, row.eppText);
      EXPECT_STREQ(gPluginVersionB, row.byteText);
    }
    EXPECT_EQ(lpt.SelectPort(0x378), row.selects ? 1 : 0);
    EXPECT_EQ(gKpPluginE.handle != 0 && gKpPluginB.handle != 0, row.selects);
    // Every plug-in opened is closed at the end.
    lpt.Close();
    EXPECT_EQ(kit.openPlugins, 0);
  }
}

TEST_F(DrvLptTest, DirectCyclesWaitOnADeadlineOfTheirOwn) {
  SetCommTimeoutMs(5000);
  const TTimeout armed = gCommTimeout;
  kit.ClearTransfers();
  ASSERT_EQ(lpt.ByteWriteAddress(0x51), 1);
  // After the status wait: control C4, data 51, control CD, control C4.
  std::vector<std::pair<uint32_t, uint32_t>> writes;
  for (const TPortTransfer& t : kit.transfers) {
    if (t.command == kPortWriteByte) writes.emplace_back(t.port, t.data);
  }
  EXPECT_EQ(writes, (std::vector<std::pair<uint32_t, uint32_t>>{
                        {0x37A, 0xC4}, {0x378, 0x51}, {0x37A, 0xCD}, {0x37A, 0xC4}}));
  // A programmer that is not ready: 10 ms, nothing written, the caller's deadline untouched.
  kit.status = 0x00;
  kit.ClearTransfers();
  const uint64_t start = clock.NowUs();
  EXPECT_EQ(lpt.EppWriteData(0x22), 0);
  EXPECT_GE(clock.NowUs() - start, 10000u);
  EXPECT_LT(clock.NowUs() - start, 12000u);
  for (const TPortTransfer& t : kit.transfers)
    EXPECT_EQ(t.command, kPortReadByte);
  EXPECT_EQ(gCommTimeout.startTick, armed.startTick);
  EXPECT_EQ(gCommTimeout.limit, armed.limit);
  EXPECT_EQ(gCommTimeout.expired, 0u);
}

// The three status waits: each looks for its bit of the status register (bit 5, or bit 7 for
// both of the others) and for nothing else, answers 1 at the read that shows it, and 0 once
// its time has passed without it, whatever the caller's deadline.
TEST_F(DrvLptTest, EachStatusWaitLooksForItsBitUntilItsTimeIsUp) {
  struct Wait {
    const char* name;
    int (CDrvLPT::*wait)(uint16_t);
    uint8_t bit;
  };
  const Wait waits[] = {{"WaitStatusBit5", &CDrvLPT::WaitStatusBit5, 0x20},
                        {"WaitStatusBit7Alt", &CDrvLPT::WaitStatusBit7Alt, 0x80},
                        {"WaitStatusBit7", &CDrvLPT::WaitStatusBit7, 0x80}};
  for (const Wait& w : waits) {
    SCOPED_TRACE(w.name);
    for (uint16_t ms : {uint16_t{10}, uint16_t{25}}) {
      SCOPED_TRACE(ms);
      SetCommTimeoutMs(1);
      clock.AdvanceMs(5);  // the caller's deadline has passed: the wait does not look at it
      // The bit at the third read.
      kit.status = static_cast<uint8_t>(~w.bit);
      kit.statusReads = {0x00, static_cast<uint8_t>(~w.bit), 0xFF};
      kit.ClearTransfers();
      uint64_t start = clock.NowUs();
      EXPECT_EQ((lpt.*w.wait)(ms), 1);
      EXPECT_EQ(kit.transfers.size(), 3u);
      EXPECT_LT(clock.NowUs() - start, 1000u);
      // Only its bit: every other one set is not enough.
      kit.statusReads.clear();
      kit.ClearTransfers();
      start = clock.NowUs();
      EXPECT_EQ((lpt.*w.wait)(ms), 0);
      // The deadline counts whole milliseconds: it has passed once more than ms have.
      EXPECT_GE(clock.NowUs() - start, ms * 1000u);
      EXPECT_LT(clock.NowUs() - start, (ms + 2) * 1000u);
      ASSERT_FALSE(kit.transfers.empty());
      for (const TPortTransfer& t : kit.transfers) {
        EXPECT_EQ(t.command, kPortReadByte);
        EXPECT_EQ(t.port, 0x378u + kRegStatus);
      }
      EXPECT_EQ(gCommTimeout.limit, 1u);
    }
  }
  kit.status = 0xA0;
}

// A programmer that is not ready within 10 ms: every direct cycle answers 0 with nothing
// written after its wait and nothing read into its output (the EPP read has turned the data
// lines around before its wait).
TEST_F(DrvLptTest, EveryDirectCycleWritesAndReadsNothingWhenTheProgrammerIsNotReady) {
  uint8_t out = 0x33;
  struct Cycle {
    const char* name;
    std::function<int()> run;
    uint8_t ready;                        // the status bit it waits for
    std::vector<uint32_t> writtenBefore;  // control values written before the wait
  };
  const Cycle cycles[] = {
      {"EppWriteAddress", [&] { return lpt.EppWriteAddress(0x51); }, 0x20, {}},
      {"EppWriteData", [&] { return lpt.EppWriteData(0x51); }, 0x20, {}},
      {"EppReadData", [&] { return lpt.EppReadData(&out); }, 0x20, {0xE4}},
      {"ByteWriteAddress", [&] { return lpt.ByteWriteAddress(0x51); }, 0x20, {}},
      {"ByteWriteData", [&] { return lpt.ByteWriteData(0x51); }, 0x20, {}},
      {"ByteReadData", [&] { return lpt.ByteReadData(&out); }, 0x20, {}},
      {"NibbleWriteAddress", [&] { return lpt.NibbleWriteAddress(0x51); }, 0x80, {}},
      {"NibbleWriteData", [&] { return lpt.NibbleWriteData(0x51); }, 0x80, {}},
      {"NibbleReadData", [&] { return lpt.NibbleReadData(&out); }, 0x80, {}},
  };
  for (const Cycle& c : cycles) {
    SCOPED_TRACE(c.name);
    kit.status = static_cast<uint8_t>(~c.ready);
    kit.ClearTransfers();
    out = 0x33;
    const uint64_t start = clock.NowUs();
    EXPECT_EQ(c.run(), 0);
    EXPECT_GE(clock.NowUs() - start, 10000u);
    EXPECT_LT(clock.NowUs() - start, 12000u);
    EXPECT_EQ(out, 0x33);
    std::vector<uint32_t> written;
    for (const TPortTransfer& t : kit.transfers) {
      if (t.command == kPortWriteByte) {
        EXPECT_EQ(t.port, 0x378u + kRegControl);
        written.push_back(t.data);
      } else {
        EXPECT_EQ(t.port, 0x378u + kRegStatus);
      }
    }
    EXPECT_EQ(written, c.writtenBefore);
  }
  kit.status = 0xA0;
}

// The registration record of a port, field by field: two I/O ranges the link holds for itself,
// the port's eight registers and its three extended ones, everything else 0.
TEST_F(DrvLptTest, ThePortsRegistrationRecordHoldsItsTwoRanges) {
  for (uint32_t base : {0x378u, 0x3BCu, 0x278u}) {
    SCOPED_TRACE(base);
    TPortRecord record;
    std::memset(&record, 0x5A, sizeof record);
    lpt.FillPortRecord(&record, base);
    test::ExpectRecordHolds(record, {{3, 1, base, 8}, {3, 1, base + 0x400, 3}});
  }
}

// On the program's own clock, not a test clock, a programmer that stops answering still times
// out: a direct cycle gives up after its 10 ms, a plug-in message after the deadline its caller
// armed, each in about that much real time.
TEST_F(DrvLptTest, AProgrammerThatStopsAnsweringTimesOutOnTheSystemClock) {
  using Steady = std::chrono::steady_clock;
  test::TimeLimit limit(std::chrono::seconds(20), "a wait for a silent programmer");
  ScopedClock system(nullptr);
  kit.status = 0x00;
  Steady::time_point start = Steady::now();
  EXPECT_EQ(lpt.EppWriteData(0x22), 0);
  EXPECT_GE(Steady::now() - start, std::chrono::milliseconds(10));
  EXPECT_LT(Steady::now() - start, std::chrono::seconds(5));

  // The plug-in waits its retry limit for each message and answers "not ready".
  kit.serve = [](WD_KERNEL_PLUGIN_CALL&) { GetClock().SleepUs(2000); };
  kit.results.assign(100000, KPR_NOT_READY);
  SetCommTimeoutMs(50);
  start = Steady::now();
  EXPECT_EQ(lpt.WriteCommand(0x10), 0);
  EXPECT_EQ(gLinkError, kLinkTimeout);
  EXPECT_GE(Steady::now() - start, std::chrono::milliseconds(50));
  EXPECT_LT(Steady::now() - start, std::chrono::seconds(5));
}

}  // namespace
}  // namespace zx
