// DriverKit: the driver kit in user space.
//
// It serves the calls of DriverKitInterface (engine/link/driver_kit.h): handles, the version,
// port registrations (I/O ranges, sharable or not), single and batched port transfers inside
// the caller's registered ranges, sleeps on the program's clock, and the plug-in modules,
// which it loads only from the program's plug-in folder by their fixed names and hands a
// callback table (transfer, batch, sleep, clock) bound to the opening handle's registrations.
//
// Register accesses go to a port back-end (`ppdev` or `sim`); the PC speaker's ports (0x42,
// 0x43, 0x61) are decoded by the kit itself and sound on a ToneOutput.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/link/driver_kit.h"
#include "kit/plugin_loader.h"
#include "kit/port_backend.h"
#include "kit/tone_output.h"

namespace zx {

class SimPortBackend;

class DriverKit : public DriverKitInterface {
 public:
  // `ports` and `tone` are not owned; without a tone output the kit sounds on the console.
  explicit DriverKit(PortBackend& ports, ToneOutput* tone = nullptr);
  ~DriverKit() override;
  DriverKit(const DriverKit&) = delete;
  DriverKit& operator=(const DriverKit&) = delete;

  TKitHandle Open() override;
  void Close(TKitHandle kit) override;
  uint32_t Version(TKitHandle kit) override;
  int Register(TKitHandle kit, TPortRecord* record) override;
  int Unregister(TKitHandle kit, TPortRecord* record) override;
  int Transfer(TKitHandle kit, TPortTransfer* transfer) override;
  int TransferMany(TKitHandle kit, TPortTransfer* transfers, uint32_t count) override;
  int Sleep(TKitHandle kit, uint32_t us) override;
  int PluginOpen(TKitHandle kit, TKpPluginOpen* open) override;
  int PluginClose(TKitHandle kit, TKpPluginOpen* open) override;
  int PluginCall(TKitHandle kit, WD_KERNEL_PLUGIN_CALL* call) override;
  // The back-end's answer.
  bool IsSimulated() const override { return ports_.IsSimulated(); }

  // The version the kit reports (tests of an old kit).
  void SetVersion(uint32_t version) { version_ = version; }
  PortBackend& Ports() { return ports_; }
  // Why the last plug-in open failed.
  const std::string& LastError() const { return lastError_; }
  // Why the back-end last refused a port or failed an access (also written to the message
  // log, once for each reason); cleared when a port is registered.
  const std::string& PortError() const { return portError_; }
  // Open handles and loaded plug-ins (tests).
  size_t OpenHandles() const { return sessions_.size(); }
  size_t OpenPlugins() const;

 private:
  struct Range {
    uint32_t first;
    uint32_t count;
    bool notSharable;
    bool speaker;
    uint32_t registration;
  };
  struct Session;
  struct Plugin {
    uint32_t handle = 0;
    std::string name;
    std::unique_ptr<PluginModule> module;
    KP_OPEN_CALL calls{};
    void* context = nullptr;
    TKpKit callbacks{};
  };
  struct Session {
    DriverKit* kit = nullptr;
    std::vector<Range> ranges;
    std::vector<std::unique_ptr<Plugin>> plugins;
    const Range* last = nullptr;  // the range of the last transfer (never a speaker's)
    // The straight path to the simulator's port (StraightPort): its port is null until a
    // transfer found it, and again whenever the session's ranges change; its owner is the
    // session. It is the context of the plug-ins' callbacks.
    PortStraightPath path;
  };

  // The PC speaker's timer channel 2 and port B.
  class SpeakerPorts {
   public:
    uint8_t Read(uint32_t port);
    void Write(uint32_t port, uint8_t value, ToneOutput& tone);

   private:
    // How channel 2 takes its count (bits 5-4 of its control word).
    static constexpr uint8_t kLowByteOnly = 1;
    static constexpr uint8_t kHighByteOnly = 2;
    static constexpr uint8_t kLowThenHigh = 3;
    uint8_t access_ = kLowThenHigh;
    bool lowByteNext_ = true;
    uint32_t divisor_ = 0;
    uint8_t portB_ = 0;
  };

  Session* Find(TKitHandle kit);
  const Range* Permitted(Session& session, uint32_t address);
  // The simulator's port that takes all the transfers at once, or null (below).
  PortDevice* StraightPort(const Session& session, const TPortTransfer* transfers,
                           uint32_t count) const;
  // After a transfer in `range` reached the simulator's port: the straight path to it.
  void NoteStraight(Session& session, const Range& range, uint32_t port);
  void ForgetRanges(Session& session) {
    session.last = nullptr;
    session.path.port = nullptr;
    session.path.count = 0;  // an empty window: nothing goes straight
    SetTransferCallback(session);
  }
  // The plug-ins' transfer callbacks: the port's Straight() functions while the session has a
  // straight path to a port that offers them, else TransferCallback and TransferManyCallback.
  static void SetTransferCallback(Session& session);
  static Session& SessionOf(void* context) {
    return *static_cast<Session*>(static_cast<PortStraightPath*>(context)->owner);
  }
  // One transfer, checked on its own; false when it was refused.
  bool Perform(Session& session, TPortTransfer& transfer);
  bool PerformSpeaker(TPortTransfer& transfer);
  // Every transfer in order: 1, or 0 when any was refused. PerformEach checks them one by one.
  uint32_t PerformMany(Session& session, TPortTransfer* transfers, uint32_t count);
  uint32_t PerformEach(Session& session, TPortTransfer* transfers, uint32_t count);
  bool HeldElsewhere(const Range& range) const;
  void ReleaseRanges(Session& session, uint32_t registration);
  void ClosePlugin(Session& session, size_t index);
  // Logs the back-end's reason for a failure, unless it is the one told last.
  void ReportPortError();

  static uint32_t TransferCallback(void* context, TPortTransfer* transfer);
  static uint32_t TransferManyCallback(void* context, TPortTransfer* transfers, uint32_t count);
  // The general path (the fallbacks of the straight path).
  static uint32_t GeneralCallback(void* context, TPortTransfer* transfer);
  static uint32_t GeneralManyCallback(void* context, TPortTransfer* transfers, uint32_t count);
  static void SleepCallback(void* context, uint32_t us);
  static uint64_t NowCallback(void* context);

  PortBackend& ports_;
  // ports_ when it is the simulator's back-end, whose ports take their accesses straight from
  // the kit (null for any other back-end).
  SimPortBackend* simPorts_;
  std::unique_ptr<ToneOutput> ownTone_;
  ToneOutput* tone_;
  SpeakerPorts speaker_;
  uint32_t version_ = kKitVersion;
  std::map<TKitHandle, std::unique_ptr<Session>> sessions_;
  TKitHandle nextKit_ = 1;
  uint32_t nextRegistration_ = 1;
  uint32_t nextPlugin_ = 1;
  std::string lastError_;
  std::string portError_;
};

// The program's kit: on the back-end ZX_LINK chooses, sounding on the console. Install it
// with zx::SetDriverKit(&SystemDriverKit()).
DriverKit& SystemDriverKit();

}  // namespace zx
