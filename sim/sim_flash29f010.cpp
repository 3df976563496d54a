/*
 * Describes one NOR flash chip and derives from that description the pin map used to drive it, so
 * that both views of the chip share the same pins and size.
 */
#include "sim/sim_flash29f010.h"

namespace zx {

SimFlashConfig Flash29F010() {
  SimFlashConfig c = FlashDip32("29F010", 17);
  // Eight sectors of 0x4000 bytes make 0x20000, the span of 17 address lines; the two must agree.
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
