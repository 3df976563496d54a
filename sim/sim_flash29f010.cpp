#include "sim/sim_flash29f010.h"

namespace zx {

SimFlashConfig Flash29F010() {
  SimFlashConfig c;
  c.name = "29F010";
  c.pinCount = 32;
  c.addressPins = {12, 11, 10, 9, 8, 7, 6, 5, 27, 26, 23, 25, 4, 28, 29, 3, 2};
  c.dataPins = {13, 14, 15, 17, 18, 19, 20, 21};
  c.cePin = 22;
  c.oePin = 24;
  c.wePin = 31;
  c.vccPin = 32;
  c.gndPin = 16;
  c.noConnectPins = {1, 30};
  c.words = 0x20000;
  c.sectorWords.assign(8, 0x4000);
  c.maker = 0x01;
  c.device = 0x20;
  return c;
}

const SimMemoryPart& Part29F010() {
  static const SimMemoryPart part = [] {
    const SimFlashConfig c = Flash29F010();
    SimMemoryPinout p;
    p.pinCount = c.pinCount;
    p.address = c.addressPins;
    p.data = c.dataPins;
    p.ce = c.cePin;
    p.oe = c.oePin;
    p.we = c.wePin;
    p.vcc = c.vccPin;
    p.grounds = {c.gndPin};
    p.noConnect = c.noConnectPins;
    p.idPin = c.addressPins[9];
    return SimMemoryPart{"29F010",
                         SimMemoryKind::kEeprom,
                         c.words,
                         8,
                         p,
                         static_cast<uint8_t>(c.maker),
                         static_cast<uint8_t>(c.device),
                         0};
  }();
  return part;
}

}  // namespace zx
