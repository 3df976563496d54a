/*
 * Registers the record classes of the device database with the object streams, and returns the
 * database's global state to its starting values.
 */
#include "devicedb/builtin_tables.h"
#include "devicedb/dev_record.h"
#include "devicedb/fam_code.h"
#include "devicedb/record_problem.h"
#include "devicedb/script_records.h"
#include "devicedb/vendor_list.h"
#include "streams/resource_file.h"

namespace zx {

// The stream library's own types are registered first, then the record classes of this library.
void RegisterDevicedbTypes() {
  RegisterStreamsTypes();
  RegisterStreamable<TVersion>();
  RegisterStreamable<TVarName>();
  RegisterStreamable<TDN>();
  RegisterStreamable<TDNCol>();
  RegisterStreamable<TPinCode>();
  RegisterStreamable<TNCPinMap>();
  RegisterStreamable<TXAddrUnit>();
  RegisterStreamable<TXAddrCollection>();
  RegisterStreamable<TXilinxAddrData>();
  RegisterStreamable<TWaveCode>();
  RegisterStreamable<TFamCode>();
  RegisterStreamable<TDev>();
  RegisterStreamable<TMemDev>();
  RegisterStreamable<TQXMemDev>();
  RegisterStreamable<TAddTabMemDev>();
  RegisterStreamable<TXilinxMemDev>();
  RegisterStreamable<TDblBufMemDev>();
  RegisterStreamable<TLogDev>();
  RegisterStreamable<TPofDev>();
  RegisterStreamable<TPofFuseDev>();
  RegisterStreamable<TDevice>();
  RegisterStreamable<TDeviceCollection>();
  RegisterStreamable<TDevPool>();
  RegisterStreamable<TVendor>();
  RegisterStreamable<TVendorCollection>();
}

// The database pointer and the name and category filters are set to null, empty and zero beside
// the freed collections and tables, so pointers taken from them earlier must not be used after
// this call.
void ResetDevicedbState() {
  FreeVendorCollection();
  FreeReadVendors();
  gDeviceDatabase = nullptr;
  gNamePattern[0] = '\0';
  gCategoryFilter = 0;
  FreeBuiltinTables();
  ClearRecordProblem();
  ClearLastScriptProblem();
}

}  // namespace zx
