// Shared pieces of the device-database tests: a fixture, an in-memory script file and helpers
// that turn a record into its field bytes and back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devicedb/vendor_list.h"
#include "streams/memory_stream.h"
#include "streams/resource_file.h"
#include "tests/devicedb/fake_installer.h"
#include "tests/streams/stream_bytes.h"
#include "tests/support/test_support.h"

namespace zx::test {

// A resource file in memory.
inline std::unique_ptr<TResourceFile> NewMemoryFile() {
  return std::make_unique<TResourceFile>(new MemoryStream);
}

// The bytes a record's Write puts between the brackets of its object record.
inline Bytes FieldsOf(const TStreamable& object) {
  MemoryStream out;
  object.Write(out);
  return out.Bytes();
}

// Reads one record of class T from its field bytes through the registry; null when refused.
template <class T>
T* ReadFields(const Bytes& fields) {
  MemoryStream in(New(T::name, fields));
  return in.ReadOwned<T>();
}

template <class T>
struct Destroyer {
  void operator()(T* object) const { DestroyStreamable(object); }
};
template <class T>
using Owned = std::unique_ptr<T, Destroyer<T>>;

// Registers the library's classes and the stand-ins; resets the library's state afterwards.
class DevicedbTest : public EngineTest {
 protected:
  DevicedbTest() {
    ResetDevicedbState();
    RegisterDevicedbTypes();
    RegisterStreamable<TFakeFuseCode>();
    RegisterStreamable<TFakePofCode>();
  }
  ~DevicedbTest() override { ResetDevicedbState(); }
};

}  // namespace zx::test
