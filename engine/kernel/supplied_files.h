// The binary files supplied with the programmer that the engine sends to the box: the two
// pin-driver configuration images and the adapter-contact routine. (The USB controller
// firmware is the USB link's: usb/usb_firmware.h, with the same mark.)
//
// This project does not have them. The build writes generated stand-ins under their names into
// the runtime folder (zxasm --placeholders), and until the program loads a file the engine
// holds a built-in stand-in. Every stand-in begins with kPlaceholderMark. A placeholder may go
// to the simulated programmer, never to a real box: LinkTakesBlob is the one gate, and the
// transport says which it is (CDrvBase::IsSimulated).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The text every placeholder blob begins with (the USB controller firmware's stand-in too,
// usb/usb_firmware.h).
inline constexpr char kPlaceholderMark[] = "ZXPLACEHOLDER";

// The files to install, by the names the program reads them under.
inline constexpr const char* kPinDriverImageFiles[2] = {"pin_driver_0.bin", "pin_driver_1.bin"};
inline constexpr const char kAdapterRoutineFile[] = "adapter_contacts.bin";

// True when the bytes begin with kPlaceholderMark.
bool IsPlaceholderBlob(const uint8_t* bytes, size_t size);

// The stand-ins: image 0 or 1 (2778 bytes: the mark and a text, then the image number in every
// further byte) and the adapter routine's code (476 bytes: the mark and a text, then zeros).
std::vector<uint8_t> MakePinDriverImagePlaceholder(int image);
std::vector<uint8_t> MakeAdapterRoutinePlaceholder();

// True when the transport talks to the simulated programmer.
bool LinkIsSimulated();

// 1 when the blob may be sent on the link: any supplied blob, and a placeholder only to the
// simulated programmer. For a placeholder on a real link: logs that `what` is a placeholder
// and names the file to install, leaves gLinkError 4 (what the step needs is missing) and
// returns 0; nothing is sent.
int LinkTakesBlob(const uint8_t* bytes, size_t size, const char* what, const char* file);

// Loads the supplied files found in the data folders (FindDataFile: the working folder, then
// the program folder) in place of the built-in stand-ins: each pin-driver image and the
// adapter routine. A file that is missing, or shorter than its blob, leaves the stand-in and
// is logged. Returns the number of files loaded. (Generated stand-ins load as what they are:
// placeholders.)
int LoadSuppliedFiles();
