// The programmer's command language: the first byte of every packet on the command channel.
//
// A packet is sent with CDrvBase::SendPacket and its reply read with CDrvBase::ReadReply.
// Long forms carry the two bytes AA 55 right after the opcode; 16-bit operands are
// little-endian. Pin operands of the supply, ground and pulse commands are socket position x 2
// plus 1 for on; pin operands on the data channel are socket codes (position x 4) plus a pin
// state.
#pragma once

#include <cstdint>

enum TProgCommand : uint8_t {
  PC_NOP = 0x00,                // fetches the next reply byte while a reply is pending
  PC_ADAPTER_CONTACT = 0x05,    // 05 AA 55; reply 12 bytes, then command byte 00
  PC_SELECT4 = 0x0F,            // 0F n, n 0..15
  PC_SET_LEVEL = 0x10,          // 10 ch v
  PC_GROUND_MASK = 0x11,        // 11 m
  PC_LEVEL_RAMP = 0x12,         // 12 ch from to steps rate_lo rate_hi
  PC_LEVEL_PAIR = 0x13,         // 13 ch a b
  PC_REPEAT18 = 0x18,           // 18 x
  PC_TIMING = 0x19,             // 19 p t
  PC_TIMING_LONG = 0x1A,        // 1A p t_lo t_hi
  PC_VCC_PIN = 0x1C,            // 1C q
  PC_RELAY_GND_PIN = 0x1D,      // 1D q
  PC_VIRTUAL_GND_PIN = 0x1E,    // 1E q
  PC_VHH1A_PIN = 0x20,          // 20 q
  PC_VHH1B_PIN = 0x21,          // 21 q
  PC_VHH2_PIN = 0x22,           // 22 q
  PC_SUPPLY_PULSE = 0x28,       // 28..2A q t (VHH1A, VHH1B, VHH2)
  PC_SUPPLY_PULSE_LONG = 0x30,  // 30..32 q t_lo t_hi
  PC_LOAD_IMAGE = 0x38,         // 38 AA 55, then the 2778-byte pin-driver image
  PC_UPLOAD = 0x39,             // 39 AA 55 a_lo a_hi (m-1)_lo (m-1)_hi, then m code bytes
  PC_CALL = 0x3B,               // 3B AA 55 a_lo a_hi
  PC_EEPROM_READ = 0x3E,        // 3E 40 w n-1; reply 2n bytes
  PC_EEPROM_WRITE = 0x3F,       // 3F AA 55 40 w n-1, then 2n bytes
  PC_LED = 0x40,                // 40 m: bit 0 busy, bit 1 fail, bit 2 pass
  PC_CONTACT_READ = 0x47,       // 47 AA 55; reply 12 bytes
  PC_IDLE = 0x49,               // 49 AA 55
  PC_ECHO = 0x4C,               // 4C b; reply b
  PC_DELAY_US = 0x4E,           // 4E n
  PC_DELAY_100US = 0x4F,        // 4F n_lo n_hi
  PC_END_ROUTINE = 0x50,        // 50 AA 55
  PC_IDENTIFY = 0x51,           // 51 AA 55; reply length L, then L characters
  PC_RESET_DRIVERS = 0x54,      // 54 54; the status byte then reports over-current in bit 3
  PC_AFTER_POWER_ON = 0x56,     // 56 0A 01
  PC_SHIFT_OUT = 0x58,          // 58 d k n-1, then (n-1)/8+1 bytes
  PC_SHIFT_OUT_REVERSED = 0x59,
  PC_SHIFT_IN = 0x60,  // 60 d k n-1; reply (n-1)/8+1 bytes
  PC_SHIFT_IN_REVERSED = 0x61,
};

namespace zx {

// The two bytes that mark a long form.
inline constexpr uint8_t kLongFormMark1 = 0xAA;
inline constexpr uint8_t kLongFormMark2 = 0x55;

// The bytes of the echo test (4C b), in the order the link tests and the mode detection send
// them.
inline constexpr uint8_t kEchoPatterns[4] = {0x55, 0xAA, 0x00, 0xFF};

// The data byte that acknowledges a byte read from a routine running in the programmer.
inline constexpr uint8_t kReadAck = 0xD0;

// Size of a pin-driver configuration image.
inline constexpr uint16_t kPinDriverImageSize = 2778;

// Bytes of a contact report (two 48-bit patterns, position p at bit p % 8 of byte p / 8).
inline constexpr int kContactReportSize = 12;

// Bit of the programmer's status byte that reports a latched over-current after 54 54.
inline constexpr uint8_t kStatusOverCurrent = 0x08;

// The four supply converters: VCC, VHH1A, VHH1B, VHH2.
inline constexpr int kDacChannels = 4;
inline constexpr int kDacVcc = 0;
inline constexpr int kDacVhh1a = 1;
inline constexpr int kDacVhh1b = 2;
inline constexpr int kDacVhh2 = 3;

// Pin states in the low two bits of a socket code on the data channel.
inline constexpr int kPinLow = 0;
inline constexpr int kPinHigh = 1;
inline constexpr int kPinHighZ = 2;  // the state in which a pin is read
inline constexpr int kPinUnchanged = 3;

inline constexpr int kSocketPositions = 48;

// Positions with a relay ground beside the virtual ground.
inline constexpr int kRelayGroundPositions[3] = {14, 23, 33};
constexpr bool IsRelayGroundPosition(int position) {
  return position == kRelayGroundPositions[0] || position == kRelayGroundPositions[1] ||
         position == kRelayGroundPositions[2];
}

// The socket code of a position on the data channel, with a pin state: position x 4 + state.
constexpr uint8_t SocketCode(int position, int state = kPinLow) {
  return static_cast<uint8_t>(position * 4 + state);
}
// The pin operand of the supply, ground and pulse commands: position x 2, plus 1 for on.
constexpr uint8_t SupplyPinOperand(int position, bool on) {
  return static_cast<uint8_t>(position * 2 + (on ? 1 : 0));
}

}  // namespace zx
