// Each single-byte primitive of the USB transport against a unit that answers from a script:
// the command packet it sends (its opcode, its byte, zeros to the packet's end), what it takes
// from the reply (the answer byte, or its bit 0), and what a reply with status 0 leaves.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/link/engine_state.h"
#include "tests/support/recording_driver.h"
#include "tests/support/test_support.h"
#include "usb/drv_usb.h"
#include "usb/usb_packets.h"
#include "usb/usb_unit.h"

namespace zx::test {
namespace {

using Bytes = std::vector<uint8_t>;

// One unit whose EP8 hands back the reply packets queued for it and whose EP2 keeps every
// command packet; it takes every other call.
class ScriptedUnit final : public UsbSeam {
 public:
  std::deque<Bytes> replies;
  std::vector<Bytes> commands;
  int failedReads = 0;  // EP8 reads still to time out before the replies are handed back

  std::vector<std::shared_ptr<UsbDeviceRef>> Enumerate(uint16_t, uint16_t) override {
    return {std::make_shared<Ref>(this)};
  }
  uint32_t StackVersion() override { return PackUsbStackVersion(1, 0, 26); }
  bool Simulated() const override { return true; }

 private:
  class Handle final : public UsbDeviceHandle {
   public:
    explicit Handle(ScriptedUnit* unit) : unit_(unit) {}
    int ClaimInterface() override { return kUsbOk; }
    int SetAltSetting(uint8_t) override { return kUsbOk; }
    int ControlOut(uint8_t, uint16_t, uint16_t, const uint8_t*, uint16_t length,
                   uint32_t) override {
      return length;
    }
    int BulkOut(uint8_t endpoint, const uint8_t* data, int length, int* transferred,
                uint32_t) override {
      if (endpoint == kUsbEp2Out) unit_->commands.emplace_back(data, data + length);
      *transferred = length;
      return kUsbOk;
    }
    int BulkIn(uint8_t, uint8_t* data, int length, int* transferred, uint32_t) override {
      *transferred = 0;
      if (unit_->failedReads > 0) {
        --unit_->failedReads;
        return kUsbErrorTimeout;
      }
      if (unit_->replies.empty()) return kUsbErrorTimeout;
      Bytes reply = unit_->replies.front();
      unit_->replies.pop_front();
      reply.resize(static_cast<size_t>(length), 0);
      std::memcpy(data, reply.data(), reply.size());
      *transferred = length;
      return kUsbOk;
    }
    int ClearHalt(uint8_t) override { return kUsbOk; }
    int MaxPacketSize(uint8_t) override { return 64; }

   private:
    ScriptedUnit* unit_;
  };
  class Ref final : public UsbDeviceRef {
   public:
    explicit Ref(ScriptedUnit* unit) : unit_(unit) {}
    uint16_t VendorId() const override { return kDefaultUsbVendorId; }
    uint16_t ProductId() const override { return kUsbProductId; }
    std::string Location() const override { return "scripted unit"; }
    std::unique_ptr<UsbDeviceHandle> Open(int*) override { return std::make_unique<Handle>(unit_); }

   private:
    ScriptedUnit* unit_;
  };
};

class UsbPrimitivesTest : public EngineTest {
 protected:
  UsbPrimitivesTest() {
    ResetLinkState();
    ResetUsbUnitState();
    ResetUsbTransportState();
    gUsbBackEnd = &backEnd;
  }
  ~UsbPrimitivesTest() override {
    gUsbBackEnd = nullptr;
    backEnd.Close();
    ResetUsbTransportState();
    ResetUsbUnitState();
    ResetLinkState();
  }

  ScriptedUnit unit;
  CUsbR7USB backEnd{unit, kDefaultUsbVendorId, nullptr};
  CDrvUSB usb;
  ScopedDriver driverGuard{&usb};
};

// After a read that failed, the unit's stale packets are drained, at most 16 of them: a unit
// that keeps sending never holds the host.
TEST_F(UsbPrimitivesTest, AFailedReadDrainsAtMostSixteenPackets) {
  ASSERT_TRUE(backEnd.OpenUnit(0) && backEnd.SelectAltSetting(1) && backEnd.FindEndPoints());
  uint8_t block[64] = {};
  const std::pair<const char*, std::function<bool()>> readers[] = {
      {"reply packet", [&] { return backEnd.ReadReplyPacket(); }},
      {"data block", [&] { return backEnd.ReadDataBlock(block, sizeof block); }},
  };
  for (const auto& [what, read] : readers) {
    SCOPED_TRACE(what);
    for (const size_t waiting : {size_t{3}, size_t{40}}) {
      unit.replies.assign(waiting, Bytes{0x01, 0x00});
      unit.failedReads = 1;
      EXPECT_FALSE(read());
      EXPECT_EQ(unit.replies.size(), waiting > 16 ? waiting - 16 : 0) << waiting << " waiting";
      backEnd.ClearProblems();
    }
  }
}

TEST_F(UsbPrimitivesTest, EachSendsItsPacketAndTakesItsAnswer) {
  ASSERT_TRUE(backEnd.OpenUnit(0) && backEnd.SelectAltSetting(1) && backEnd.FindEndPoints());
  ASSERT_EQ(gUsbPacketSize, 64u);
  gUsbUnitOpen = true;
  uint8_t byte = 0;
  int bit = 0;
  enum Output { kNone, kByte, kBit };
  struct Case {
    const char* name;
    std::function<int()> run;
    Bytes packet;  // its first bytes; zeros follow
    Output output;
  };
  const Case cases[] = {
      {"WriteCommand", [&] { return usb.WriteCommand(0x4C); }, {0x00, 0x4C}, kNone},
      {"WriteCommandRead", [&] { return usb.WriteCommandRead(&byte, 0x51); }, {0x40, 0x51}, kByte},
      {"CommandZeroRead", [&] { return usb.CommandZeroRead(&byte); }, {0x40, 0x00}, kByte},
      {"WriteData", [&] { return usb.WriteData(0x12); }, {0x01, 0x12}, kNone},
      {"WriteDataRead", [&] { return usb.WriteDataRead(&byte, 0x13); }, {0x04, 0x13}, kByte},
      {"DataZeroRead", [&] { return usb.DataZeroRead(&byte); }, {0x04, 0x00}, kByte},
      {"WaitReady", [&] { return usb.WaitReady(); }, {0x03}, kNone},
      {"ReadData", [&] { return usb.ReadData(&byte); }, {0x02}, kByte},
      {"ReadThenWriteData",
       [&] { return usb.ReadThenWriteData(&byte, 0x14); },
       {0x41, 0x14},
       kByte},
      {"ReadThenAck", [&] { return usb.ReadThenAck(&byte); }, {0x41, 0xD0}, kByte},
      {"WriteCommandTestBit",
       [&] { return usb.WriteCommandTestBit(&bit, 0x15); },
       {0x40, 0x15},
       kBit},
      {"WriteDataTestBit", [&] { return usb.WriteDataTestBit(&bit, 0x16); }, {0x04, 0x16}, kBit},
      {"WriteReadStatus", [&] { return usb.WriteReadStatus(&byte, 0x17); }, {0x0D, 0x17}, kByte},
      {"ReadStatus", [&] { return usb.ReadStatus(&byte); }, {0x0D, 0x00}, kByte},
      {"WriteCommandStatusBit",
       [&] { return usb.WriteCommandStatusBit(0x18, &bit); },
       {0x0C, 0x18},
       kBit},
      {"WriteDataStatusBit",
       [&] { return usb.WriteDataStatusBit(0x19, &bit); },
       {0x0A, 0x19},
       kBit},
      {"StatusBit", [&] { return usb.StatusBit(&bit); }, {0x0B}, kBit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes packet = c.packet;
    packet.resize(64, 0x00);
    for (uint8_t answer : {uint8_t{0x5A}, uint8_t{0xA5}}) {
      SCOPED_TRACE(int{answer});
      // Answered with status 1 or 0x0100 (any status but 0 will do, whatever its low byte);
      // status 0 fails with error 1 and leaves the output as it was.
      for (const Bytes& status : {Bytes{0x01, 0x00}, Bytes{0x00, 0x01}, Bytes{0x00, 0x00}}) {
        SCOPED_TRACE(int{status[0]} | status[1] << 8);
        const bool done = status[0] != 0 || status[1] != 0;
        unit.commands.clear();
        unit.replies = {{status[0], status[1], answer, 0x77}};
        byte = 0x33;
        bit = 7;
        gLinkError = done ? kLinkTimeout : kLinkOk;
        EXPECT_EQ(c.run(), done ? 1 : 0);
        EXPECT_EQ(gLinkError, done ? kLinkOk : kLinkTimeout);
        ASSERT_EQ(unit.commands.size(), 1u);
        EXPECT_EQ(unit.commands[0], packet);
        EXPECT_TRUE(unit.replies.empty());
        EXPECT_EQ(byte, done && c.output == kByte ? answer : 0x33);
        EXPECT_EQ(bit, done && c.output == kBit ? answer & 1 : 7);
      }
    }
  }
}

// The packet size a unit answers is taken only when it is one a unit may use (64 or 512); any
// other answer, and a failed exchange, leaves the size as it was.
TEST_F(UsbPrimitivesTest, APacketSizeIsTakenOnlyWhenAUnitMayUseIt) {
  ASSERT_TRUE(backEnd.OpenUnit(0) && backEnd.SelectAltSetting(1) && backEnd.FindEndPoints());
  struct Case {
    Bytes reply;  // status, then the size, low byte first
    bool taken;
    uint32_t size;
  };
  const Case cases[] = {
      {{0x01, 0x00, 0x00, 0x02}, true, 512}, {{0x01, 0x00, 0x40, 0x00}, true, 64},
      {{0x01, 0x00, 0x00, 0x01}, false, 64}, {{0x01, 0x00, 0x3F, 0x00}, false, 64},
      {{0x01, 0x00, 0x01, 0x02}, false, 64}, {{0x01, 0x00, 0x00, 0x00}, false, 64},
      {{0x00, 0x00, 0x00, 0x02}, false, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.reply));
    gUsbPacketSize = 64;
    unit.commands.clear();
    unit.replies = {c.reply};
    EXPECT_EQ(UsbQueryPacketSize(), c.taken);
    EXPECT_EQ(gUsbPacketSize, c.size);
    ASSERT_EQ(unit.commands.size(), 1u);
    EXPECT_EQ(Bytes(unit.commands[0].begin(), unit.commands[0].begin() + 4),
              (Bytes{USB_LINK_QUERY, 0xAA, 0x55, USB_QUERY_PACKET_SIZE}));
  }
}

}  // namespace
}  // namespace zx::test
