/*
 * Builds the firmware's link-control packets and decodes their replies. UsbExchange carries each
 * of them: it fills the shared gUsbSendBuffer, has gUsbBackEnd send it and, when asked, read the
 * answer into gUsbReplyBuffer. Answers are decoded from that one buffer, so they have to be taken
 * before the next exchange overwrites it.
 */
#include "usb/usb_packets.h"

#include <cstring>

#include "engine/link/prog_command.h"
#include "streams/le_bytes.h"
#include "usb/usb_unit.h"

TUsbStatusRecord gUsbStatusRecord;
uint8_t gUsbOutputByte = 0;

namespace {

constexpr uint8_t kAa = zx::kLongFormMark1;
constexpr uint8_t k55 = zx::kLongFormMark2;

}  // namespace

bool UsbExchange(std::initializer_list<uint8_t> bytes, bool reply) {
  if (gUsbBackEnd == nullptr) return false;
  // The whole buffer is cleared, so no operand of an earlier, longer command remains behind the
  // new bytes.
  std::memset(gUsbSendBuffer, 0, sizeof gUsbSendBuffer);
  size_t i = 0;
  for (uint8_t b : bytes)
    gUsbSendBuffer[i++] = b;
  if (!gUsbBackEnd->SendCommandPacket()) return false;
  if (!reply) return true;
  return gUsbBackEnd->ReadReplyPacket() && UsbReplyStatus() != 0;
}

uint16_t UsbReply16(int offset) {
  return zx::le::Get16(gUsbReplyBuffer + offset);
}

uint16_t UsbReplyStatus() {
  return UsbReply16(0);
}

bool UsbSetPacketSize() {
  // The size goes low byte first: 512 (0x0200) is sent as 00 02. This packet itself already has
  // the new length.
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
  // Bit 7 of the first answer byte means high speed; the other bits are ignored.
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

TUsbStatusRecord ParseUsbStatusRecord(const uint8_t* p) {
  TUsbStatusRecord r;
  // Offsets count from the reply's start, where bytes 0 and 1 are the status word. The fields are
  // read one by one because some lie at odd offsets, such as d at 7 and e at 9.
  r.a = zx::le::Get16(p + 2);
  r.b = zx::le::Get16(p + 4);
  r.c = p[6];
  r.d = zx::le::Get16(p + 7);
  r.e = zx::le::Get32(p + 9);
  std::memcpy(r.f, p + 13, 6);
  r.g = zx::le::Get32(p + 19);
  r.h = zx::le::Get16(p + 23);
  return r;
}

bool UsbReadStatusRecord() {
  if (!UsbExchange({USB_CONTROL, kAa, k55, USB_STATUS_RECORD}, true)) return false;
  gUsbStatusRecord = ParseUsbStatusRecord(gUsbReplyBuffer);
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
  // For example, 0x0A with mask 0x05 set becomes 0x0F; clearing mask 0x02 then gives 0x0D.
  gUsbOutputByte = static_cast<uint8_t>(set ? gUsbOutputByte | mask : gUsbOutputByte & ~mask);
  return UsbSetOutput();
}
