// A driver kit that answers from a script, for tests of CDrvLPT without plug-in modules: plug-in
// calls get the results queued for them (done when none is), port reads the scripted bytes, and
// every plug-in call and port transfer is recorded, the transfers with the time of the
// installed clock at which each was made. Also a kit that passes every call through to another
// and notes what it was handed. Header-only; link zx_link.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/link/driver_kit.h"
#include "engine/link/drv_lpt.h"
#include "engine/link/engine_state.h"
#include "platform/clock.h"
#include "tests/support/scoped_driver_kit.h"
#include "tests/support/test_support.h"

namespace zx::test {

// One plug-in call as the kit saw it: the message and the block it pointed to.
struct SeenCall {
  uint32_t message;
  TKpParams params;
  std::vector<uint8_t> buffer;  // the `count` bytes at the buffer pointer, when both are set
};

class ScriptedKit : public DriverKitInterface {
 public:
  // ---- script ----
  bool openable = true;
  uint32_t version = kKitVersionUsable;
  std::set<uint32_t> refusedPorts;       // bases whose registration is refused
  std::set<std::string> refusedPlugins;  // plug-ins that cannot be opened
  std::deque<uint32_t> results;          // per call; when empty: done
  bool callsFail = false;                // every plug-in call refused by the kit
  // Runs on every call before the result is written (answers into the block).
  std::function<void(WD_KERNEL_PLUGIN_CALL&)> serve;
  std::string versionText = "ZXKPE1 Driver V1.63 for KESTRELON RIZIRIRED CORP.";
  // The status register: the bytes of `statusReads` first, one a read, then `status`.
  uint8_t status = 0xA0;
  std::deque<uint8_t> statusReads;
  // Reads of any other register: the bytes queued for its address first, one a read, then what
  // `portRead` gives (null: 0).
  std::map<uint32_t, std::deque<uint8_t>> reads;
  std::function<uint8_t(uint32_t port)> portRead;
  // Fills every buffer it hands back to its last byte, terminating nothing: the whole version
  // record (its number, the text, then `fill` up to the end), the whole data field of a read
  // (the byte read in its low byte, the bits above it set), and the `count` bytes of a block
  // read (blockText, then `fill`).
  bool fillsToEnd = false;
  char fill = '#';
  std::string blockText;

  // ---- record ----
  std::vector<SeenCall> calls;
  std::vector<TPortTransfer> transfers;
  std::vector<uint64_t> transferUs;  // the clock's time of each transfer
  std::vector<std::string> opened;   // every plug-in open asked for, refused ones too
  std::vector<TKitHandle> closed;    // every kit handle handed back, in order
  int openPlugins = 0;               // opened and not closed since

  std::vector<uint32_t> Messages(bool withVersions = false) const {
    std::vector<uint32_t> out;
    for (const SeenCall& c : calls) {
      if (withVersions || c.message != KPM_VERSION) out.push_back(c.message);
    }
    return out;
  }
  // The last call, or an empty one (and a failure) when the kit saw none.
  const SeenCall& Last() const {
    static const SeenCall kNone{};
    if (calls.empty()) {
      ADD_FAILURE() << "the kit saw no call";
      return kNone;
    }
    return calls.back();
  }
  void ClearTransfers() {
    transfers.clear();
    transferUs.clear();
  }

  TKitHandle Open() override { return openable ? 5 : kKitInvalidHandle; }
  void Close(TKitHandle kit) override { closed.push_back(kit); }
  uint32_t Version(TKitHandle) override { return version; }
  int Register(TKitHandle, TPortRecord* record) override {
    record->handle = refusedPorts.count(record->items[0].firstPort) ? 0 : 9;
    return record->handle != 0;
  }
  int Unregister(TKitHandle, TPortRecord*) override { return 1; }
  int Transfer(TKitHandle, TPortTransfer* t) override {
    if (t->command == kPortReadByte) {
      const uint8_t byte = Read(t->port);
      t->data = fillsToEnd ? 0xFFFFFF00u | byte : byte;
    }
    transfers.push_back(*t);
    transferUs.push_back(GetClock().NowUs());
    return 1;
  }
  int TransferMany(TKitHandle kit, TPortTransfer* t, uint32_t n) override {
    for (uint32_t i = 0; i < n; ++i)
      Transfer(kit, &t[i]);
    return 1;
  }
  int Sleep(TKitHandle, uint32_t us) override {
    GetClock().SleepUs(us);
    return 1;
  }
  int PluginOpen(TKitHandle, TKpPluginOpen* open) override {
    opened.push_back(open->name);
    open->handle = refusedPlugins.count(open->name) ? 0 : static_cast<uint32_t>(opened.size());
    openPlugins += open->handle != 0;
    return open->handle != 0;
  }
  int PluginClose(TKitHandle, TKpPluginOpen*) override {
    --openPlugins;
    return 1;
  }
  int PluginCall(TKitHandle, WD_KERNEL_PLUGIN_CALL* call) override {
    TKpParams& p = *call->params;
    SeenCall seen{call->message, p, {}};
    if (p.buffer != nullptr && p.count > 0) seen.buffer.assign(p.buffer, p.buffer + p.count);
    calls.push_back(seen);
    if (callsFail) return 0;
    if (call->message == KPM_VERSION) {
      std::memset(p.text, fillsToEnd ? fill : 0, p.textSize);
      const size_t room = p.textSize - kKpVersionTextOffset - (fillsToEnd ? 0 : 1);
      std::memcpy(p.text + kKpVersionTextOffset, versionText.data(),
                  std::min(versionText.size(), room));
      for (uint32_t i = 0; i < 4; ++i)
        p.text[i] = static_cast<char>(kKpVersionNumber >> (8 * i));
    }
    if (fillsToEnd && call->message == KPM_READ_BLOCK && p.buffer != nullptr) {
      std::string block = blockText;
      block.resize(static_cast<size_t>(std::max<int16_t>(p.count, 0)), fill);
      std::memcpy(p.buffer, block.data(), block.size());
    }
    if (serve) serve(*call);
    call->result = KPR_DONE;
    if (!results.empty()) {
      call->result = results.front();
      results.pop_front();
    }
    return 1;
  }

 private:
  uint8_t Read(uint32_t port) {
    std::deque<uint8_t>& queued = port % 8 == kRegStatus ? statusReads : reads[port];
    if (!queued.empty()) {
      const uint8_t byte = queued.front();
      queued.pop_front();
      return byte;
    }
    if (port % 8 == kRegStatus) return status;
    return portRead ? portRead(port) : 0;
  }
};

// A driver kit that passes every call through to another, noting the plug-in messages and the
// port transfer records as they were handed to it (before the kit answered a read).
class NotingKit : public DriverKitInterface {
 public:
  explicit NotingKit(DriverKitInterface& kit) : kit_(kit) {}
  std::vector<uint32_t> messages;
  std::vector<TPortTransfer> transfers;
  bool Sent(uint32_t message) const {
    return std::find(messages.begin(), messages.end(), message) != messages.end();
  }

  TKitHandle Open() override { return kit_.Open(); }
  void Close(TKitHandle k) override { kit_.Close(k); }
  uint32_t Version(TKitHandle k) override { return kit_.Version(k); }
  int Register(TKitHandle k, TPortRecord* r) override { return kit_.Register(k, r); }
  int Unregister(TKitHandle k, TPortRecord* r) override { return kit_.Unregister(k, r); }
  int Transfer(TKitHandle k, TPortTransfer* t) override {
    transfers.push_back(*t);
    return kit_.Transfer(k, t);
  }
  int TransferMany(TKitHandle k, TPortTransfer* t, uint32_t n) override {
    transfers.insert(transfers.end(), t, t + n);
    return kit_.TransferMany(k, t, n);
  }
  int Sleep(TKitHandle k, uint32_t us) override { return kit_.Sleep(k, us); }
  int PluginOpen(TKitHandle k, TKpPluginOpen* o) override { return kit_.PluginOpen(k, o); }
  int PluginClose(TKitHandle k, TKpPluginOpen* o) override { return kit_.PluginClose(k, o); }
  int PluginCall(TKitHandle k, WD_KERNEL_PLUGIN_CALL* call) override {
    messages.push_back(call->message);
    return kit_.PluginCall(k, call);
  }

 private:
  DriverKitInterface& kit_;
};

// A registration record holds exactly these items, every other field 0.
inline void ExpectRecordHolds(const TPortRecord& record, const std::vector<TPortItem>& items) {
  EXPECT_EQ(record.itemCount, items.size());
  for (uint32_t i = 0; i < kPortItemsMax; ++i) {
    const TPortItem want = i < items.size() ? items[i] : TPortItem{0, 0, 0, 0};
    EXPECT_EQ(record.items[i].kind, want.kind) << "item " << i;
    EXPECT_EQ(record.items[i].notSharable, want.notSharable) << "item " << i;
    EXPECT_EQ(record.items[i].firstPort, want.firstPort) << "item " << i;
    EXPECT_EQ(record.items[i].portCount, want.portCount) << "item " << i;
  }
  EXPECT_EQ(record.checkOnly, 0u);
  EXPECT_EQ(record.handle, 0u);
  EXPECT_EQ(record.options, 0u);
}

// The link on a scripted kit, with the link's state put back before and after; the link is not
// open yet.
class ScriptedLptTest : public EngineTest {
 protected:
  ScriptedLptTest() {
    ResetLinkState();
    ResetLptState();
  }
  ~ScriptedLptTest() override {
    lpt.Close();
    ResetLptState();
    ResetLinkState();
  }

  ScriptedKit kit;
  ScopedDriverKit kitGuard{&kit};
  CDrvLPT lpt;
};

}  // namespace zx::test
