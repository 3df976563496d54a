// The programmer command functions: every exchange with the box outside the script kernel.
//
// Unless a comment says otherwise, each function arms gCommTimeout with 1000 ms, clears
// gLinkError, makes its exchange through gDriver and returns 1 for success and 0 for failure
// (the reason in gLinkError). Arguments out of range (a socket position outside 0..47, a pin
// state outside 0..3, a converter channel outside 0..3 or a code outside 0..255) are refused:
// nothing is sent and the result is 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "devicedb/fam_setting.h"
#include "engine/link/drv_base.h"

// The routine that prepares an adapter for the contact read (476 bytes at box address
// 0xB000). It points at a built-in placeholder until the program installs the routine
// supplied with the system.
extern const TStoredRoutine* gAdapterContactRoutine;
inline constexpr uint16_t kAdapterRoutineAddress = 0xB000;
inline constexpr uint16_t kAdapterRoutineLength = 476;

// Points gAdapterContactRoutine back at the built-in routine and makes that the placeholder
// again (tests).
void ResetHwCommands();
// Installs the supplied routine's code (the first 476 of `size` bytes, copied) as the
// built-in routine; 0 for fewer bytes.
int SetAdapterContactRoutine(const uint8_t* code, size_t size);

// Sends the pin-driver configuration image (2778 bytes): 38 AA 55, then the image; 2000 ms.
// Without an image it succeeds without a transfer.
int HwLoadImage(const uint8_t* image);
// 49 AA 55.
int HwSendIdle();
// 47 AA 55 and the 12-byte contact report.
int HwReadContacts(uint8_t out[12]);
// 3000 ms: runs the adapter routine (UploadAndCallRoutine), 05 AA 55, the 12-byte contact
// report, then command byte 00. A placeholder routine on a real link sends nothing and fails
// (LinkTakesBlob).
int HwReadAdapterContacts(uint8_t out[12]);
// 3E 40 30 01 and the four reply bytes as a signed 32-bit number; 2000 ms. Nonzero when the
// box answered with a count in 0..9 999 999, which goes to *value. A failed exchange (gLinkError
// from the link) or a stored value outside that range (gLinkError kLinkBadReply, logged) gives
// 0 and *value 0, so a caller never takes nonsense for a count it may add to and write back.
int HwReadLifeCounter(int32_t* value);
// 3F AA 55 40 30 01, then the four value bytes; 2000 ms.
int HwWriteLifeCounter(uint32_t value);
// Link echo test: 4C b for b = 55, AA, 00, FF, each echoed, then data 4i + 2; afterwards the
// statistics' programmer model := IdentifyModel and the link indicator := gLinkPortNumber when
// passed, else 0. A build whose deadline hook has a link test of its own (the USB build's
// ConnectUsbMachine) runs that instead.
int HwLinkTest();
// Data byte position x 4 + state.
int HwDrivePin(int position, int state);
// The supply driver of a converter channel at a socket position on or off.
int HwSupplyPin(int kind, int position, int on);
// The ground of a socket position on or off: 1D q 1E q at the relay grounds (14, 23, 33),
// else 1E q; q = position x 2 + on.
int HwGroundPin(int position, int on);
// 10 channel code; gDacShadow[channel] := code.
int HwSetDac(int channel, int code);
// A delay inside the box of n microseconds (as HwSendDelay); 7000 ms.
int HwDelay(uint32_t us);
// The levels of a pin list (CDrvBase::ReadPinList).
int HwReadPinList(const uint8_t* list, uint8_t* bits);
// n 0..2: 40 (1 << n) (busy, fail, pass); n 3: 40 00 (all off); other values are refused.
int HwSetLeds(int n);
// 51 AA 55, a length byte L, then L characters into out, NUL-terminated.
int HwReadVersionText(char out[256]);
// The firmware version number in the version text: from its 12th character on, the first
// decimal number with its fraction, looked for only within the characters received; 0 when
// the read fails or no digit follows.
double HwGetFirmwareVersion();
// Sets bit 0x0002 of gProgrammerCaps when the firmware version is 2.0 or later, else clears
// it; returns the word.
uint16_t HwCheckFirmwareVersion();
// CDrvBase::ReadPinLevel(position x 4): the level (0 also on failure or a bad position).
int HwReadPin(int position);
// CDrvBase::WriteDataGetBit(position x 4 + state): the level read back.
int HwDrivePinRead(int position, int state);
// 11 mask.
int HwSetGroundRelays(uint8_t mask);
// 0F n, n clamped to 0..15.
int HwSelect4(int n);

// Packets without a deadline of their own (run under the caller's deadline).
// One command packet; without a transport it fails as a disconnected programmer does.
int HwSendPacket(const uint8_t* bytes, uint16_t n);
// 10 channel code; gDacShadow[channel] := code.
int HwSetLevelCode(int channel, int code);
// A delay inside the box: n < 256 sends 4E n, else 4F q_lo q_hi with q = n / 100 (at most
// 65535).
int HwSendDelay(uint32_t n);
// 10 ch v for a voltage setting: its channel and its effective value (TFamSetting::Compute);
// gDacShadow[ch] := v. A setting whose channel is outside 0..3 or whose code is outside
// 0..255 sends nothing, returns 0 and leaves gLinkError 3.
int HwSetLevelFromSetting(TFamSetting* setting);

// Finds the programmer on the standard ports 0x378, 0x3BC, 0x278: up to three tries with
// CDrvBase::ConnectPort (2000 ms each) from the saved port index on, wrapping. Sets
// gHwDetectResult, gDemoMode, the statistics' programmer model and the link indicator; 1 when
// a model answered. With the port not open nothing is tried and no programmer is reported.
int ConnectByPortTable();
// The same with one try at the selected port (index 0..2) or the user's own address (3).
int ConnectAtPort();
