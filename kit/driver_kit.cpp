/*
 * Gives callers numbered sessions through which they register port ranges, transfer bytes and open
 * plug-ins. A transfer is allowed only inside a range its session holds; it then goes to the port
 * backend, or to a small model of the speaker ports that drives a tone output. With the simulator
 * as backend, a successful transfer notes a window on its port, and later transfers inside that
 * window go straight to the port until the path no longer holds. Callers open a session first,
 * then register ranges; closing it closes its plug-ins and gives back its ranges.
 */
#include "kit/driver_kit.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/link/speaker.h"
#include "kit/ppdev_backend.h"
#include "kit/sim_backend.h"
#include "platform/clock.h"
#include "services/shell.h"

namespace zx {

namespace {

constexpr uint32_t kSpeakerPorts[3] = {kSpeakerTimer2, kSpeakerTimerMode, kSpeakerPortB};

// Only a range of exactly one port counts. A wider range that merely contains a speaker port is an
// ordinary range and goes to the backend.
bool IsSpeakerPort(uint32_t first, uint32_t count) {
  for (uint32_t port : kSpeakerPorts) {
    if (first == port && count == 1) return true;
  }
  return false;
}

// Ranges are half open: 0x378 with 8 ports overlaps 0x37F but not 0x380. The sums cannot wrap for
// registered ranges, because Register refuses an item whose end would pass UINT32_MAX.
bool Overlap(uint32_t firstA, uint32_t countA, uint32_t firstB, uint32_t countB) {
  return firstA < firstB + countB && firstB < firstA + countA;
}

}  // namespace

PortBackend& EnvironmentPortBackend() {
  const char* link = std::getenv("ZX_LINK");
  // Only the exact value "sim" selects the simulator. The ppdev backend is first constructed when
  // a call gets past this line.
  if (link != nullptr && std::strcmp(link, "sim") == 0) return SimPorts();
  static PpdevBackend ppdev;
  return ppdev;
}

DriverKit& SystemDriverKit() {
  // The environment is consulted once, at the first call; changing ZX_LINK later has no effect on
  // this kit.
  static DriverKit kit(EnvironmentPortBackend());
  return kit;
}

// ---- Speaker ports ----------------------------------------------------------------------------

uint8_t DriverKit::SpeakerPorts::Read(uint32_t port) {
  // Only port B remembers what was written; the timer ports read as 0xFF.
  return port == kSpeakerPortB ? portB_ : 0xFF;
}

// The timer keeps its byte order as the 8254 does: a control word for channel 2 that sets how
// its count is written (bits 7-6 = 2, bits 5-4 not 0) makes the next byte to port 0x42 the low
// one; with "low byte then high byte" every byte to port 0x42 then flips the order, and nothing
// else puts it back. A latch command or a control word of another channel leaves it alone.
void DriverKit::SpeakerPorts::Write(uint32_t port, uint8_t value, ToneOutput& tone) {
  if (port == kSpeakerTimerMode) {
    const uint8_t access = (value >> 4) & 0x03;
    if ((value >> 6) == 2 && access != 0) {
      access_ = access;
      lowByteNext_ = true;
    }
  } else if (port == kSpeakerTimer2) {
    if (access_ == kLowByteOnly) {
      divisor_ = value;
    } else if (access_ == kHighByteOnly) {
      divisor_ = static_cast<uint32_t>(value) << 8;
    } else {
      // After control word 0xB6 (channel 2, access 3), the bytes 0xA9 and 0x04 build the divisor
      // 0x04A9 = 1193. Each byte replaces its own half and keeps the other.
      divisor_ = lowByteNext_ ? (divisor_ & 0xFF00) | value : (divisor_ & 0x00FF) | value << 8;
      lowByteNext_ = !lowByteNext_;
    }
  } else {
    // Sound needs all the gate bits set. A new divisor is passed on only by a write to port B, and
    // each such write with the gates on sends the tone again. Tone(0) is sent only on the change
    // from on to off.
    const bool wasOn = (portB_ & kSpeakerGates) == kSpeakerGates;
    const bool on = (value & kSpeakerGates) == kSpeakerGates;
    portB_ = value;
    if (on) {
      tone.Tone(divisor_);
    } else if (wasOn) {
      tone.Tone(0);
    }
  }
}

// ---- Handles ----------------------------------------------------------------------------------

DriverKit::DriverKit(PortBackend& ports, ToneOutput* tone)
    : ports_(ports), simPorts_(dynamic_cast<SimPortBackend*>(&ports)), tone_(tone) {
  // A tone output passed in stays the caller's; only the console tone made here is owned by the
  // kit.
  if (tone_ == nullptr) {
    ownTone_ = std::make_unique<ConsoleTone>();
    tone_ = ownTone_.get();
  }
}

DriverKit::~DriverKit() {
  // Close erases the session, so the first entry is looked up afresh each time instead of keeping
  // an iterator.
  while (!sessions_.empty())
    Close(sessions_.begin()->first);
}

DriverKit::Session* DriverKit::Find(TKitHandle kit) {
  auto it = sessions_.find(kit);
  return it != sessions_.end() ? it->second.get() : nullptr;
}

size_t DriverKit::OpenPlugins() const {
  size_t n = 0;
  for (const auto& entry : sessions_)
    n += entry.second->plugins.size();
  return n;
}

TKitHandle DriverKit::Open() {
  auto session = std::make_unique<Session>();
  session->kit = this;
  // The fallbacks are the general callbacks, which go to PerformEach. The ordinary ones would try
  // the straight port again first.
  session->path.fallback = &GeneralCallback;
  session->path.fallbackMany = &GeneralManyCallback;
  // The session is allocated on its own, so this pointer and the path address given to plug-ins
  // stay good while the map changes.
  session->path.owner = session.get();
  const TKitHandle handle = nextKit_++;
  sessions_[handle] = std::move(session);
  return handle;
}

void DriverKit::Close(TKitHandle kit) {
  Session* session = Find(kit);
  if (session == nullptr) return;
  // Plug-ins go first, newest first, while the session's ranges are still registered, so a
  // plug-in's close function can still make transfers.
  while (!session->plugins.empty())
    ClosePlugin(*session, session->plugins.size() - 1);
  // ReleaseRanges drops every range of the registration at once, so each pass shortens the list
  // and the loop ends.
  while (!session->ranges.empty())
    ReleaseRanges(*session, session->ranges.front().registration);
  sessions_.erase(kit);
}

uint32_t DriverKit::Version(TKitHandle kit) {
  return Find(kit) != nullptr ? version_ : 0;
}

int DriverKit::Sleep(TKitHandle kit, uint32_t us) {
  if (Find(kit) == nullptr) return 0;
  GetClock().SleepUs(us);
  return 1;
}

// ---- Registrations ----------------------------------------------------------------------------

bool DriverKit::HeldElsewhere(const Range& range) const {
  // The caller's own session is searched too: two registrations of one session may share ports.
  // Ranges of the same registration do not count as another holder.
  for (const auto& entry : sessions_) {
    for (const Range& other : entry.second->ranges) {
      if (&other != &range && other.registration != range.registration &&
          Overlap(other.first, other.count, range.first, range.count))
        return true;
    }
  }
  return false;
}

void DriverKit::ReleaseRanges(Session& session, uint32_t registration) {
  // Copies are kept because the entries leave the session before the backend is told;
  // HeldElsewhere then sees only the ranges that remain.
  std::vector<Range> released;
  for (auto it = session.ranges.begin(); it != session.ranges.end();) {
    if (it->registration == registration) {
      released.push_back(*it);
      it = session.ranges.erase(it);
    } else {
      ++it;
    }
  }
  // session.last may point into the vector that was just changed, so it must be dropped before
  // another transfer.
  ForgetRanges(session);
  for (const Range& range : released) {
    // Speaker ranges were never claimed from the backend, and ports that another registration
    // still holds must stay claimed.
    if (!range.speaker && !HeldElsewhere(range) && !ports_.Release(range.first, range.count))
      ReportPortError();
  }
}

void DriverKit::ReportPortError() {
  std::string error = ports_.Error();
  // A repeated error is printed once, or a failing port would print at every transfer. Register
  // clears the remembered text when it succeeds.
  if (error.empty() || error == portError_) return;
  portError_ = std::move(error);
  PrintMsg(kMsgError, "%s", portError_.c_str());
}

int DriverKit::Register(TKitHandle kit, TPortRecord* record) {
  Session* session = Find(kit);
  if (record == nullptr) return 0;
  // Every failure below leaves handle 0, which Unregister refuses.
  record->handle = 0;
  if (session == nullptr || record->itemCount == 0 || record->itemCount > kPortItemsMax) return 0;
  std::vector<Range> wanted;
  for (uint32_t i = 0; i < record->itemCount; ++i) {
    const TPortItem& item = record->items[i];
    if (item.kind != kItemIoRange || item.portCount == 0 ||
        item.firstPort > UINT32_MAX - item.portCount)
      return 0;
    // All items of a record carry the same registration number. It is used up only on success, so
    // a refused record leaves it for the next try.
    Range range{item.firstPort, item.portCount, item.notSharable != 0,
                IsSpeakerPort(item.firstPort, item.portCount), nextRegistration_};
    for (const auto& entry : sessions_) {
      for (const Range& held : entry.second->ranges) {
        // Overlapping ranges are allowed only when both sides are sharable, even within one
        // session.
        if (Overlap(held.first, held.count, range.first, range.count) &&
            (held.notSharable || range.notSharable))
          return 0;
      }
    }
    wanted.push_back(range);
  }
  std::vector<Range> claimed;
  for (const Range& range : wanted) {
    if (range.speaker) continue;
    if (!ports_.Claim(range.first, range.count)) {
      ReportPortError();
      // The claims are all or nothing. The wanted ranges are not in any session yet, so
      // HeldElsewhere finds only earlier holders, whose ports must stay claimed.
      for (const Range& undo : claimed) {
        if (!HeldElsewhere(undo)) ports_.Release(undo.first, undo.count);
      }
      return 0;
    }
    claimed.push_back(range);
  }
  session->ranges.insert(session->ranges.end(), wanted.begin(), wanted.end());
  // The insertion may move the vector's storage, which would leave session.last pointing at freed
  // memory.
  ForgetRanges(*session);
  record->handle = nextRegistration_++;
  portError_.clear();  // a fresh port: its first error is told again
  return 1;
}

int DriverKit::Unregister(TKitHandle kit, TPortRecord* record) {
  Session* session = Find(kit);
  if (session == nullptr || record == nullptr || record->handle == 0) return 0;
  bool held = false;
  // The handle must belong to this session, so one session cannot release another's ports.
  for (const Range& range : session->ranges)
    held = held || range.registration == record->handle;
  if (!held) return 0;
  ReleaseRanges(*session, record->handle);
  return 1;
}

// ---- Transfers --------------------------------------------------------------------------------

// The session's range holding an address, searched when it is not the range of the transfer
// before. A range of the simulator's ports is kept for the transfers after it.
const DriverKit::Range* DriverKit::Permitted(Session& session, uint32_t address) {
  for (const Range& range : session.ranges) {
    // Comparing the distance from the start avoids adding first and count; the first test keeps
    // the subtraction from wrapping.
    if (address >= range.first && address - range.first < range.count) {
      if (!range.speaker) session.last = &range;
      return &range;
    }
  }
  return nullptr;
}

bool DriverKit::PerformSpeaker(TPortTransfer& t) {
  // Perform has already refused other commands, so whatever is not a read is a write.
  if (t.command == kPortReadByte) {
    t.data = speaker_.Read(t.port);
  } else {
    speaker_.Write(t.port, static_cast<uint8_t>(t.data), *tone_);
  }
  return true;
}

// The straight path of the simulator: when every transfer is inside the window of the
// session's straight path (a range the handle holds, at the registers base + 0..7 of a port
// still attached), that port makes them all in one call (and refuses, as the general path
// does, a transfer that is neither a read nor a write). Anything else (the first transfers
// after a registration, another range, the extended registers, the speaker) takes the general
// path, one transfer at a time.
[[gnu::always_inline]] inline PortDevice* DriverKit::StraightPort(const Session& session,
                                                                  const TPortTransfer* t,
                                                                  uint32_t count) const {
  return session.path.Takes(t, count) ? session.path.port : nullptr;
}

void DriverKit::NoteStraight(Session& session, const Range& range, uint32_t port) {
  // LastBase and LastPort describe the latest transfer, so this runs right after a successful one.
  // The unsigned difference also rejects a port below the base.
  const uint32_t base = simPorts_->LastBase();
  if (simPorts_->LastPort() == nullptr || port - base >= kPortSpan) return;
  // The window is the overlap of the held range and the port's registers, worked out in 64 bits so
  // the ends cannot wrap. A range of 16 ports from 0x37A on base 0x378 gives first 0x37A and count
  // 6, up to 0x37F. Ports the handle does not hold therefore never enter the straight path.
  const uint64_t first = std::max<uint64_t>(range.first, base);
  const uint64_t end =
      std::min<uint64_t>(uint64_t{range.first} + range.count, uint64_t{base} + kPortSpan);
  if (end <= first) return;
  PortStraightPath& path = session.path;
  // A path noted before a port was attached or detached may name a port that is gone: another
  // port can lie at its address now, so only a path that still holds names the same port.
  const bool samePort = path.port != nullptr && *path.generation == path.expected &&
                        path.port == simPorts_->LastPort();
  path.port = simPorts_->LastPort();
  path.first = static_cast<uint32_t>(first);
  path.count = static_cast<uint32_t>(end - first);
  path.expected = simPorts_->Generation();
  path.generation = simPorts_->GenerationCounter();
  // A window that moves on the same port needs no new functions; the callbacks are set again only
  // when the port differs or the old path had lapsed.
  if (!samePort) SetTransferCallback(session);
}

void DriverKit::SetTransferCallback(Session& session) {
  PortDevice::StraightFunctions straight;
  // Without a noted port, or where the port offers no function of its own, the plug-in gets the
  // kit's callback. The callbacks are rewritten in place, so plug-ins already open get the change
  // as well.
  if (session.path.port != nullptr) straight = session.path.port->Straight();
  for (const auto& plugin : session.plugins) {
    plugin->callbacks.transfer = straight.one != nullptr ? straight.one : &TransferCallback;
    plugin->callbacks.transferMany =
        straight.many != nullptr ? straight.many : &TransferManyCallback;
  }
}

bool DriverKit::Perform(Session& session, TPortTransfer& t) {
  const Range* range = session.last;
  // The range of the previous transfer is tried first. One unsigned comparison covers both ends,
  // as a port below first wraps to a large number.
  if (range == nullptr || t.port - range->first >= range->count) range = Permitted(session, t.port);
  const bool read = t.command == kPortReadByte;
  if (range == nullptr || (!read && t.command != kPortWriteByte)) {
    // A refused read gives 0xFF; a refused write leaves the data as it was.
    if (read) t.data = 0xFF;
    return false;
  }
  if (range->speaker) return PerformSpeaker(t);
  bool done;
  if (read) {
    // The value starts at 0xFF and is stored even when the backend fails, so the caller does not
    // keep a stale byte unless the backend itself leaves one in value.
    uint8_t value = 0xFF;
    done = ports_.Read(t.port, &value);
    t.data = value;
  } else {
    done = ports_.Write(t.port, static_cast<uint8_t>(t.data));
  }
  if (!done) {
    ReportPortError();
  } else if (simPorts_ != nullptr) {
    NoteStraight(session, *range, t.port);
  }
  return done;
}

[[gnu::always_inline]] inline uint32_t DriverKit::PerformMany(Session& session,
                                                              TPortTransfer* transfers,
                                                              uint32_t count) {
  if (PortDevice* port = StraightPort(session, transfers, count)) [[likely]]
    return port->Transfer(transfers, count);
  return PerformEach(session, transfers, count);
}

uint32_t DriverKit::PerformEach(Session& session, TPortTransfer* transfers, uint32_t count) {
  bool all = true;
  for (uint32_t i = 0; i < count; ++i)
    all = Perform(session, transfers[i]) && all;
  return all ? 1 : 0;
}

int DriverKit::Transfer(TKitHandle kit, TPortTransfer* transfer) {
  Session* session = Find(kit);
  return session != nullptr && transfer != nullptr
             ? static_cast<int>(PerformMany(*session, transfer, 1))
             : 0;
}

int DriverKit::TransferMany(TKitHandle kit, TPortTransfer* transfers, uint32_t count) {
  Session* session = Find(kit);
  if (session == nullptr || transfers == nullptr) return 0;
  return static_cast<int>(PerformMany(*session, transfers, count));
}

// ---- Plug-ins ---------------------------------------------------------------------------------

uint32_t DriverKit::TransferCallback(void* context, TPortTransfer* transfer) {
  return TransferManyCallback(context, transfer, 1);
}

uint32_t DriverKit::TransferManyCallback(void* context, TPortTransfer* transfers, uint32_t count) {
  // The context given to plug-ins is the address of the session's path, not of the session, so it
  // has to go through SessionOf.
  Session& session = SessionOf(context);
  return session.kit->PerformMany(session, transfers, count);
}

uint32_t DriverKit::GeneralCallback(void* context, TPortTransfer* transfer) {
  return GeneralManyCallback(context, transfer, 1);
}

uint32_t DriverKit::GeneralManyCallback(void* context, TPortTransfer* transfers, uint32_t count) {
  // These two serve as the path's fallbacks and skip the straight port, checking each transfer
  // against the session's ranges.
  Session& session = SessionOf(context);
  return session.kit->PerformEach(session, transfers, count);
}

void DriverKit::SleepCallback(void*, uint32_t us) {
  // The same clock as Sleep and NowCallback, so a virtual clock governs plug-ins too.
  GetClock().SleepUs(us);
}

uint64_t DriverKit::NowCallback(void*) {
  return GetClock().NowUs();
}

int DriverKit::PluginOpen(TKitHandle kit, TKpPluginOpen* open) {
  Session* session = Find(kit);
  if (open == nullptr) return 0;
  open->handle = 0;
  lastError_.clear();
  if (session == nullptr) {
    lastError_ = "the kit is not open";
    return 0;
  }
  if (!IsPluginName(open->name)) {
    lastError_ = "not a plug-in name";
    return 0;
  }
  // A plug-in may be open only once in the whole kit, whichever session holds it.
  for (const auto& entry : sessions_) {
    for (const auto& plugin : entry.second->plugins) {
      if (plugin->name == open->name) {
        lastError_ = plugin->name + " is already open";
        return 0;
      }
    }
  }
  auto plugin = std::make_unique<Plugin>();
  plugin->name = open->name;
  // The half-built plug-in is held by a local owner, so a refusal from here on frees it without
  // touching the session.
  plugin->module = PluginModule::Load(open->name, &lastError_);
  if (!plugin->module) return 0;
  KP_INIT init{};
  init.kitVersion = kKitVersion;
  // The module must report the name it was loaded under; the comparison is bounded by the size of
  // its name field.
  if (!plugin->module->Init()(&init) || init.open == nullptr ||
      std::strncmp(init.name, open->name, sizeof init.name) != 0) {
    lastError_ = plugin->name + " refused the kit";
    return 0;
  }
  // The callbacks are filled in before the plug-in's open function runs, as it receives their
  // address. The Plugin object stays in place when the vector grows, so that address remains good.
  plugin->callbacks = TKpKit{&session->path, &TransferCallback, &TransferManyCallback,
                             &SleepCallback, &NowCallback};
  if (open->openData == nullptr ||
      !init.open(&plugin->calls, &plugin->callbacks, open->openData, &plugin->context) ||
      plugin->calls.call == nullptr) {
    lastError_ = plugin->name + " could not be opened";
    return 0;
  }
  plugin->handle = nextPlugin_++;
  open->handle = plugin->handle;
  session->plugins.push_back(std::move(plugin));
  // This walks the session's plug-ins, so the new one must be in the list already; a port noted
  // earlier then serves it from its first transfer.
  SetTransferCallback(*session);
  return 1;
}

void DriverKit::ClosePlugin(Session& session, size_t index) {
  Plugin& plugin = *session.plugins[index];
  // The close function runs before the erase, while the plug-in's module and callbacks still
  // exist.
  if (plugin.calls.close != nullptr) plugin.calls.close(plugin.context);
  session.plugins.erase(session.plugins.begin() + static_cast<std::ptrdiff_t>(index));
}

int DriverKit::PluginClose(TKitHandle kit, TKpPluginOpen* open) {
  Session* session = Find(kit);
  if (session == nullptr || open == nullptr) return 0;
  for (size_t i = 0; i < session->plugins.size(); ++i) {
    // Only this session's plug-ins are searched, so a handle from another session is not found and
    // gives 0.
    if (session->plugins[i]->handle == open->handle) {
      ClosePlugin(*session, i);
      return 1;
    }
  }
  return 0;
}

int DriverKit::PluginCall(TKitHandle kit, WD_KERNEL_PLUGIN_CALL* call) {
  Session* session = Find(kit);
  if (session == nullptr || call == nullptr || call->params == nullptr) return 0;
  for (const auto& plugin : session->plugins) {
    if (plugin->handle == call->handle) {
      plugin->calls.call(plugin->context, call, 0);
      // 1 means that the plug-in was found and called, not that its call succeeded.
      return 1;
    }
  }
  return 0;
}

}  // namespace zx
