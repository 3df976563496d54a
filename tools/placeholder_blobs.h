// Stand-ins for the binary files supplied with the system that this project does not have:
// the two pin-driver configuration images, the adapter-contact routine, the USB controller
// firmware and the two sounds. Each is generated and deterministic. The images and the routine
// are the engine's own placeholders (engine/kernel/supplied_files.h); they and the firmware
// begin with the one placeholder mark, so none of them is ever sent to a real programmer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zx::tools {

// A placeholder file: its name in the runtime folder and its bytes.
struct PlaceholderFile {
  std::string name;
  std::vector<uint8_t> bytes;
};

// The USB controller firmware image (usb/usb_firmware.h): 4813 bytes from address 0 in data
// records of every length from 1 to 16 bytes, the first starting with the placeholder mark,
// then the end record. The simulated unit runs it; a real unit is never sent it.
std::vector<uint8_t> MakeUsbFirmwarePlaceholder();
// A RIFF/WAVE file of 16-bit mono PCM at 22050 Hz: a short decaying tone ("Ding.wav") or a
// decaying three-note chord ("Chord.wav").
std::vector<uint8_t> MakeDingWave();
std::vector<uint8_t> MakeChordWave();

// Every placeholder with its file name: "pin_driver_0.bin", "pin_driver_1.bin",
// "adapter_contacts.bin", "zxr7usb_firmware.bin", "Ding.wav", "Chord.wav".
std::vector<PlaceholderFile> AllPlaceholders();

}  // namespace zx::tools
