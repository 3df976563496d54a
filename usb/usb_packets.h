// The link-control packets of the unit's firmware and the one exchange every packet makes.
//
// A command packet is gUsbPacketSize bytes in gUsbSendBuffer on EP2: the opcode, its operands,
// zeros. A reply packet is gUsbPacketSize bytes in gUsbReplyBuffer from EP8: a u16 status word
// (0 failure) and the answer from byte 2.
#pragma once

#include <cstdint>
#include <initializer_list>

// The firmware's opcodes (first byte of a command packet).
enum TUsbOpcode : uint8_t {
  USB_COMMAND = 0x00,         // 00 b: command byte b
  USB_DATA = 0x01,            // 01 b: data byte b
  USB_READ = 0x02,            // 02: read one byte
  USB_WAIT_READY = 0x03,      // 03: wait until the box is ready
  USB_DATA_READ = 0x04,       // 04 b: data byte b, then read one byte
  USB_PIN_LIST = 0x09,        // 09 count codes...: one level byte per entry
  USB_DATA_STATUS = 0x0A,     // 0A b: data byte b, then the status bit
  USB_STATUS = 0x0B,          // 0B: the status bit
  USB_COMMAND_STATUS = 0x0C,  // 0C b: command byte b, then the status bit
  USB_READ_STATUS = 0x0D,     // 0D b: data byte b (none when 0), then the status byte
  USB_RAW_REPLY = 0x0E,       // 0E L16: L reply bytes, raw from byte 0
  USB_LONG_PACKET = 0x0F,     // 0F L16 bytes: L bytes on the command channel
  USB_LINK_QUERY = 0x11,      // 11 AA 55 00 P16 | 01 | 02
  USB_SET_WORD = 0x20,        // 20 W16: session word (no reply)
  USB_SET_TIMEOUT = 0x21,     // 21 10 0A C32: time-out of C x 10 ms (no reply)
  USB_CONTROL = 0x29,         // 29 AA 55 00 b | FF
  USB_LINK_CONTROL = 0x2A,    // 2A AA 55 01 b | 02 | 03 | 04
  USB_FLUSH = 0x2C,           // 2C entries 00: the queued primitives
  USB_COMMAND_READ = 0x40,    // 40 b: command byte b, ready wait, read one byte
  USB_READ_THEN_DATA = 0x41,  // 41 b: read one byte, then data byte b
  USB_READ_BLOCK = 0x43,      // 43 Q16 R16 00: block read on EP8
  USB_WRITE_BLOCK = 0x44,     // 44 Q16 R16: block write on EP4 (no reply)
  USB_READ_BLOCK_ACK = 0x46,  // 46 Q16 R16 D0: block read, each byte acknowledged
  USB_STREAM_ECHO = 0x47,     // 47 Q16 R16 S: stream stopped by the answer bit
  USB_STREAM_STATUS = 0x48,   // 48 Q16 R16 S: stream stopped by the status bit
};

// Sub-codes of 11 AA 55, 29 AA 55 and 2A AA 55.
enum : uint8_t {
  USB_SET_PACKET_SIZE = 0x00,
  USB_QUERY_SPEED = 0x01,
  USB_QUERY_PACKET_SIZE = 0x02,
  USB_SET_CONTROL = 0x00,
  USB_STATUS_RECORD = 0xFF,
  USB_SET_OUTPUT = 0x01,
  USB_LINK_START = 0x02,
  USB_LINK_END = 0x03,
  USB_READ_IDENTITY = 0x04,
};

// Codes of the queue entries of a 2C packet.
enum TUsbQueueCode : uint8_t {
  USBQ_COMMAND = 1,  // command byte
  USBQ_DATA = 2,     // data byte
  USBQ_READ = 3,     // read one byte (value 0)
  USBQ_READ_ALT = 4,
  USBQ_RESTART = 8,  // restart the unit's time-out with its current value (value 0)
};

// The status record of 29 AA 55 FF: the reply's bytes 2..24 in the fields' order.
struct TUsbStatusRecord {
  uint16_t a = 0;
  uint16_t b = 0;
  uint8_t c = 0;
  uint16_t d = 0;
  uint32_t e = 0;
  uint8_t f[6] = {};
  uint32_t g = 0;
  uint16_t h = 0;
  // Record offset 15 (reply byte 16): 1 when a stream failed by the unit's time-out.
  uint8_t FailedStream() const { return f[3]; }
};
extern TUsbStatusRecord gUsbStatusRecord;
// The record's fields from a reply packet of 25 bytes or more (little-endian, no padding).
TUsbStatusRecord ParseUsbStatusRecord(const uint8_t* reply);
// The output control byte last sent with UsbSetOutput.
extern uint8_t gUsbOutputByte;

// Builds a command packet of the bytes (the rest of the packet zero) and sends it; with
// `reply` it then reads the reply packet and requires a status word other than 0.
bool UsbExchange(std::initializer_list<uint8_t> bytes, bool reply);
// The reply's status word and the answer byte at an offset of the reply packet.
uint16_t UsbReplyStatus();
uint16_t UsbReply16(int offset);

bool UsbSetPacketSize();
// The unit's packet size; a size other than 64 or 512 is refused and the packet size stays.
bool UsbQueryPacketSize();
bool UsbQuerySpeed();
bool UsbSetWord();
bool UsbSetControl(uint8_t b);
bool UsbReadStatusRecord();
bool UsbSetOutput();
bool UsbLinkStart();
bool UsbLinkEnd();
// Sets or clears the mask's bits of the output control byte and sends it.
bool SetOutputBits(uint8_t mask, bool set);
