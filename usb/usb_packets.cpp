#include "usb/usb_packets.h"

#include <cstring>

#include "engine/link/prog_command.h"
#include "usb/usb_unit.h"

TUsbStatusRecord gUsbStatusRecord;
uint8_t gUsbOutputByte = 0;

namespace {

constexpr uint8_t kAa = zx::kLongFormMark1;
constexpr uint8_t k55 = zx::kLongFormMark2;

}  // namespace

bool UsbExchange(std::initializer_list<uint8_t> bytes, bool reply) {
  if (gUsbBackEnd == nullptr) return false;
  std::memset(gUsbSendBuffer, 0, sizeof gUsbSendBuffer);
  size_t i = 0;
  for (uint8_t b : bytes)
    gUsbSendBuffer[i++] = b;
  if (!gUsbBackEnd->SendCommandPacket()) return false;
  if (!reply) return true;
  return gUsbBackEnd->ReadReplyPacket() && UsbReplyStatus() != 0;
}

uint16_t UsbReply16(int offset) {
  return static_cast<uint16_t>(gUsbReplyBuffer[offset] | gUsbReplyBuffer[offset + 1] << 8);
}

uint16_t UsbReplyStatus() {
  return UsbReply16(0);
}

bool UsbSetPacketSize() {
  return UsbExchange(
      {USB_LINK_QUERY, kAa, k55, USB_SET_PACKET_SIZE, static_cast<uint8_t>(gUsbPacketSize),
       static_cast<uint8_t>(gUsbPacketSize >> 8)},
      true);
}

bool UsbQueryPacketSize() {
  if (!UsbExchange({USB_LINK_QUERY, kAa, k55, USB_QUERY_PACKET_SIZE}, true)) return false;
  const uint16_t size = UsbReply16(2);
  if (!IsUsbPacketSize(size)) return false;
  gUsbPacketSize = size;
  return true;
}

bool UsbQuerySpeed() {
  if (!UsbExchange({USB_LINK_QUERY, kAa, k55, USB_QUERY_SPEED}, true)) return false;
  gUsbHighSpeed = (gUsbReplyBuffer[2] & 0x80) != 0;
  return true;
}

bool UsbSetWord() {
  return UsbExchange({USB_SET_WORD, static_cast<uint8_t>(gUsbSessionWord),
                      static_cast<uint8_t>(gUsbSessionWord >> 8)},
                     false);
}

bool UsbSetControl(uint8_t b) {
  return UsbExchange({USB_CONTROL, kAa, k55, USB_SET_CONTROL, b}, true);
}

bool UsbReadStatusRecord() {
  if (!UsbExchange({USB_CONTROL, kAa, k55, USB_STATUS_RECORD}, true)) return false;
  TUsbStatusRecord r;
  const uint8_t* p = gUsbReplyBuffer;
  r.a = UsbReply16(2);
  r.b = UsbReply16(4);
  r.c = p[6];
  r.d = UsbReply16(7);
  r.e = static_cast<uint32_t>(p[9] | p[10] << 8 | p[11] << 16) | static_cast<uint32_t>(p[12]) << 24;
  std::memcpy(r.f, p + 13, 6);
  r.g = static_cast<uint32_t>(p[19] | p[20] << 8 | p[21] << 16) | static_cast<uint32_t>(p[22])
                                                                      << 24;
  r.h = UsbReply16(23);
  gUsbStatusRecord = r;
  return true;
}

bool UsbSetOutput() {
  return UsbExchange({USB_LINK_CONTROL, kAa, k55, USB_SET_OUTPUT, gUsbOutputByte}, true);
}

bool UsbLinkStart() {
  return UsbExchange({USB_LINK_CONTROL, kAa, k55, USB_LINK_START}, true);
}

bool UsbLinkEnd() {
  return UsbExchange({USB_LINK_CONTROL, kAa, k55, USB_LINK_END}, true);
}

bool SetOutputBits(uint8_t mask, bool set) {
  gUsbOutputByte = static_cast<uint8_t>(set ? gUsbOutputByte | mask : gUsbOutputByte & ~mask);
  return UsbSetOutput();
}
