// Stand-ins for the binary files supplied with the system that this project does not have:
// the two pin-driver configuration images, the adapter-contact routine and the two sounds.
// Each is generated and deterministic. The images and the routine are the engine's own
// placeholders (engine/kernel/supplied_files.h): they begin with its placeholder mark, so the
// engine never sends them to a real programmer.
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

// A RIFF/WAVE file of 16-bit mono PCM at 22050 Hz: a short decaying tone ("Ding.wav") or a
// decaying three-note chord ("Chord.wav").
std::vector<uint8_t> MakeDingWave();
std::vector<uint8_t> MakeChordWave();

// Every placeholder with its file name: the engine's names of the images and the routine
// ("pin_driver_0.bin", "pin_driver_1.bin", "adapter_contacts.bin"), "Ding.wav", "Chord.wav".
std::vector<PlaceholderFile> AllPlaceholders();

}  // namespace zx::tools
