// Sample device data for the device-database tests, fuzzer and benchmark: a group script file
// holding every object a device of each record class needs, and generated device databases.
#pragma once

#include <cstdio>
#include <string>

#include "devicedb/dev_record.h"
#include "devicedb/vendor_list.h"
#include "streams/resource_file.h"
#include "tests/devicedb/fake_installer.h"

namespace zx::test {

inline TSettingRecord SettingRecord(std::initializer_list<int> bytes) {
  TSettingRecord r{};
  size_t i = 0;
  for (int b : bytes)
    r[i++] = static_cast<uint8_t>(b);
  return r;
}
// VCC 5.00 V in slot 0; a 2.5 ms time (25 tenths of a millisecond) in slot 1.
inline const TSettingRecord kSampleVcc = SettingRecord({0, 0, 0, 0, 1, 0, 0xF4, 0x01, 0, 0});
inline const TSettingRecord kSamplePulse = SettingRecord({1, 0, 1, 0, 1, 0, 1, 0, 25, 0});

// A 28-pin device: ground pin 13 (list 1), supply pin 27 (list 2), pin variable 4 on pin 21.
inline TPinDesc SamplePins() {
  TPinDesc d;
  d.pinCount = 28;
  d.groups = {{1, {13}}, {2, {27}}};
  d.assigns = {{4, 21, 0}};
  return d;
}

// P3, M1a (routines W3f into block 0 and W40 into block 1, an option area, two option pages,
// configuration set 25000), N5, fuse codes Fa Fb Fe F64, POF template A7, Xilinx data X2, and
// one device record of each class under D1 to D9.
inline void PutSampleScript(TResourceFile& file) {
  file.Put(std::make_unique<TPinCode>(SamplePins()).get(), "P3");
  TOptionArea area;
  area.devcap = 0x81;
  TOptionBlock p0, p1;
  p0.checkMask = 1;
  p1.checkMask = 2;
  const TOptionBlock* pages[] = {&p0, &p1, nullptr};
  TFamCode family({{0, 0x3F}, {1, 0x40}}, {kSampleVcc, kSamplePulse}, 25000, &area, pages);
  file.Put(&family, "M1a");
  const uint8_t code[] = {1, 2, 3};
  TWaveCode byteCode(0, 3, code), routine(6, 2, code);
  file.Put(&byteCode, "W3f");
  file.Put(&routine, "W40");
  const uint8_t nc[24] = {0x55};
  TNCPinMap map(nc);
  file.Put(&map, "N5");
  for (int tag : {0xA, 0xB, 0xE, 0x64}) {
    TFakeFuseCode fuse(static_cast<uint16_t>(tag));
    char key[8];
    std::snprintf(key, sizeof key, "F%x", tag);
    file.Put(&fuse, key);
  }
  TFakePofCode pof(7);
  file.Put(&pof, "A7");
  auto* units = new TXAddrCollection(1, 1);
  units->Insert(new TXAddrUnit(1, 0xFF, {1, 2}));
  TXilinxAddrData xilinx(units, nullptr, 2);
  file.Put(&xilinx, "X2");

  TDev dev(0x1A, 3, 0, 0xFF);
  TMemDev mem(0x1A, 3, 5, 0xFF, 0x8000, 8, 0x8000);
  TQXMemDev flash(0x1A, 3, 0, 0xFF, 0x40000, 8, 0x40000, 0x60000001, 0x60000001);
  TAddTabMemDev table(0x1A, 3, 0, 0xFF, 0x40000, 8, 0x40000, 0x10000, 0, 12);
  TXilinxMemDev prom(0x1A, 3, 0, 0xFF, 0x10000, 8, 0x10000, 2);
  TDblBufMemDev dbl(0x1A, 3, 0, 0xFF, 0x1000, 8, 0x1000, 64, 8);
  TLogDev logic(0x1A, 3, 0, 0, 5892, {0xA, 0xB}, 16, 0xE, 64, 0x64);
  TPofDev pofDev(0x1A, 3, 0, 0, 7);
  TPofFuseDev pofFuse(0x1A, 3, 5, 0xFF, 7, 0xE);
  const TDev* records[] = {&dev, &mem, &flash, &table, &prom, &dbl, &logic, &pofDev, &pofFuse};
  for (int i = 0; i < 9; ++i)
    file.Put(records[i], ("D" + std::to_string(i + 1)).c_str());
  TVersion version(DATA_VERSION);
  file.Put(&version, "Version");
  file.Flush();
}

// A device name of the generated databases: varied letters and digits.
inline std::string GeneratedDeviceName(int vendor, int device) {
  static const char* const kStems[] = {"27C", "28F", "29LV", "AT89S", "PIC16F", "93LC", "GAL"};
  char name[24];
  std::snprintf(name, sizeof name, "%s%03d%c%d", kStems[(vendor + device) % 7],
                (vendor * 37 + device * 11) % 1000, static_cast<char>('A' + device % 26),
                device % 10);
  return name;
}

// Writes "AllDevice" and the pools of `vendors` vendors with `devices` devices each.
inline void BuildGeneratedDatabase(TResourceFile& file, int vendors, int devices) {
  TVendorCollection all(vendors, 16);
  for (int v = 0; v < vendors; ++v) {
    auto* list = new TDeviceCollection(devices, 16);
    for (int d = 0; d < devices; ++d) {
      const std::string name = GeneratedDeviceName(v, d);
      auto* device = new TDevice(name.c_str(), static_cast<uint16_t>(1000 + d % 49),
                                 static_cast<uint16_t>(d + 1), static_cast<uint16_t>(v),
                                 static_cast<uint16_t>(d), 0, d % 4, 0, 0, 1, 0, 0, 0);
      int32_t at = 0;
      if (list->Search(device->deviceName, at))
        delete device;
      else
        list->InsertAt(at, device);
    }
    char name[24];
    std::snprintf(name, sizeof name, "Vendor%03d", v);
    all.Insert(new TVendor(name, list));
  }
  all.BuildPools(&file, nullptr);
  file.Put(&all, "AllDevice");
  all.Dispose();
  file.Flush();
}

}  // namespace zx::test
