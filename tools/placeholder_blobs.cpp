#include "tools/placeholder_blobs.h"

#include <cmath>
#include <string_view>

#include "engine/kernel/hw_commands.h"
#include "engine/link/prog_command.h"
#include "streams/memory_stream.h"

namespace zx::tools {

namespace {

constexpr int kSampleRate = 22050;
constexpr double kPi = 3.14159265358979323846;

void PutText(std::vector<uint8_t>& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

// A RIFF/WAVE file of the samples (16-bit mono PCM).
std::vector<uint8_t> Wave(const std::vector<int16_t>& samples) {
  const auto dataBytes = static_cast<uint32_t>(samples.size() * 2);
  zx::MemoryStream out;
  out.WriteBytes("RIFF", 4);
  out << uint32_t{36 + dataBytes};
  out.WriteBytes("WAVEfmt ", 8);
  out << uint32_t{16}               // format chunk size
      << uint16_t{1}                // PCM
      << uint16_t{1}                // mono
      << uint32_t{kSampleRate}      // samples per second
      << uint32_t{kSampleRate * 2}  // bytes per second
      << uint16_t{2}                // bytes per sample frame
      << uint16_t{16};              // bits per sample
  out.WriteBytes("data", 4);
  out << dataBytes;
  for (int16_t s : samples)
    out << s;
  return out.Bytes();
}

// `seconds` of the sum of sines at the frequencies, decaying with time constant `decay`.
std::vector<int16_t> Tone(std::initializer_list<double> frequencies, double seconds, double decay) {
  const auto n = static_cast<size_t>(seconds * kSampleRate);
  std::vector<int16_t> samples(n);
  const double scale = 12000.0 / static_cast<double>(frequencies.size());
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kSampleRate;
    double v = 0;
    for (double f : frequencies)
      v += std::sin(2 * kPi * f * t);
    samples[i] = static_cast<int16_t>(std::lround(v * scale * std::exp(-t / decay)));
  }
  return samples;
}

}  // namespace

std::vector<uint8_t> MakePinDriverImagePlaceholder(int image) {
  std::vector<uint8_t> out;
  PutText(out, "Zentrix pin-driver configuration image ");
  out.push_back(static_cast<uint8_t>('0' + (image & 7)));
  PutText(out, ": PLACEHOLDER, not the image supplied with the system.");
  out.push_back(0);
  out.resize(zx::kPinDriverImageSize, static_cast<uint8_t>(image));
  return out;
}

std::vector<uint8_t> MakeAdapterRoutinePlaceholder() {
  std::vector<uint8_t> out;
  PutText(out,
          "Zentrix adapter-contact routine: PLACEHOLDER, not the routine supplied with the "
          "system.");
  out.push_back(0);
  out.resize(kAdapterRoutineLength, 0);
  return out;
}

std::vector<uint8_t> MakeDingWave() {
  return Wave(Tone({1318.5}, 0.35, 0.08));
}

std::vector<uint8_t> MakeChordWave() {
  return Wave(Tone({261.6, 311.1, 370.0}, 0.6, 0.2));
}

std::vector<PlaceholderFile> AllPlaceholders() {
  return {{"pin_driver_0.bin", MakePinDriverImagePlaceholder(0)},
          {"pin_driver_1.bin", MakePinDriverImagePlaceholder(1)},
          {"adapter_contacts.bin", MakeAdapterRoutinePlaceholder()},
          {"Ding.wav", MakeDingWave()},
          {"Chord.wav", MakeChordWave()}};
}

}  // namespace zx::tools
