// The driver kit as the parallel-port link sees it: open, version, port registration and
// release, single and multiple port transfers, sleep, and plug-in open, call and close.
//
// The kit itself (kit/) implements this interface on a port back-end; the program installs it
// with zx::SetDriverKit at start, tests install a kit of their own. Every call on a handle that
// is not open fails.
#pragma once

#include <cstdint>

#include "engine/link/kp_contract.h"

// One item of a port registration: an I/O range.
struct TPortItem {
  uint32_t kind;         // kItemIoRange
  uint32_t notSharable;  // 1: no other registration may hold the range
  uint32_t firstPort;
  uint32_t portCount;
};

inline constexpr uint32_t kItemIoRange = 3;
inline constexpr uint32_t kPortItemsMax = 20;

// The kit's port registration record.
struct TPortRecord {
  uint32_t itemCount;
  TPortItem items[kPortItemsMax];
  uint32_t checkOnly;  // 0
  uint32_t handle;     // registration handle, written by the kit (0 = refused)
  uint32_t options;    // 0
};

// The open record of a plug-in.
struct TKpPluginOpen {
  uint32_t handle;              // written by the kit; 0 = not opened
  const char* name;             // one of the six plug-in names
  uint32_t reserved;            // 0
  const TKpOpenData* openData;  // handed to the plug-in's open callback
};

// A kit handle: what opening the kit gives (kKitInvalidHandle when it could not be opened).
using TKitHandle = int32_t;
inline constexpr TKitHandle kKitInvalidHandle = -1;

// The oldest kit version the link works with.
inline constexpr uint32_t kKitVersionUsable = 505;

namespace zx {

class DriverKitInterface {
 public:
  virtual ~DriverKitInterface() = default;

  // Opens the kit; kKitInvalidHandle when it cannot be opened.
  virtual TKitHandle Open() = 0;
  // Closes a handle with its registrations and plug-ins.
  virtual void Close(TKitHandle kit) = 0;
  // The kit's version; 0 when the handle is not open.
  virtual uint32_t Version(TKitHandle kit) = 0;
  // Registers the record's ranges and writes its handle (0 when refused). 1 done, 0 refused.
  virtual int Register(TKitHandle kit, TPortRecord* record) = 0;
  // Releases the registration named by the record's handle.
  virtual int Unregister(TKitHandle kit, TPortRecord* record) = 0;
  // One transfer inside a registered range; a read leaves its byte in the data field.
  virtual int Transfer(TKitHandle kit, TPortTransfer* transfer) = 0;
  // `count` transfers in order.
  virtual int TransferMany(TKitHandle kit, TPortTransfer* transfers, uint32_t count) = 0;
  // Returns after `us` microseconds on the program's clock.
  virtual int Sleep(TKitHandle kit, uint32_t us) = 0;
  // Loads the named plug-in and opens it with its open data; writes a nonzero handle.
  virtual int PluginOpen(TKitHandle kit, TKpPluginOpen* open) = 0;
  virtual int PluginClose(TKitHandle kit, TKpPluginOpen* open) = 0;
  // Passes the record to the plug-in's call callback, which writes the result field.
  virtual int PluginCall(TKitHandle kit, WD_KERNEL_PLUGIN_CALL* call) = 0;
  // True when the kit's ports are those of the simulated programmer (default false).
  virtual bool IsSimulated() const { return false; }
};

// The installed kit (not owned); nullptr until the program or a test installs one.
DriverKitInterface* GetDriverKit();
// Installs `kit` and returns the previous one.
DriverKitInterface* SetDriverKit(DriverKitInterface* kit);

}  // namespace zx
