// Stand-ins for the binary files supplied with the system that this project does not have:
// the two pin-driver configuration images, the adapter-contact routine, the USB controller
// firmware and the two sounds.
// Each is generated, deterministic and announces itself as a placeholder.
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

// Pin-driver configuration image 0 or 1: 2778 bytes, starting with a text that names it a
// placeholder, then the image number in every further byte.
std::vector<uint8_t> MakePinDriverImagePlaceholder(int image);
// The adapter-contact routine's code: 476 bytes (it runs at box address 0xB000), a text
// naming it a placeholder and zeros.
std::vector<uint8_t> MakeAdapterRoutinePlaceholder();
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
