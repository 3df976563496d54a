#include "tools/placeholder_blobs.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "engine/kernel/supplied_files.h"
#include "streams/memory_stream.h"
#include "usb/usb_firmware.h"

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
  // The RIFF size leaves out its own 8 bytes: 4 for "WAVE", 24 for the format chunk and 8 for the
  // data chunk's header make 36, plus the samples.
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
  // Sharing 12000 among the sines keeps the sum within 16 bits: three notes get 4000 each.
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

std::vector<uint8_t> MakeUsbFirmwarePlaceholder() {
  std::vector<uint8_t> bytes;
  PutText(bytes, zx::kFirmwarePlaceholderMark);
  PutText(bytes,
          ": Zentrix-R7USB controller firmware stand-in, not the firmware supplied with "
          "the system.");
  // The product alone repeats every 256 bytes; adding i >> 8 shifts each page, so byte 256 is 1,
  // not 0.
  for (size_t i = bytes.size(); i < 4813; ++i)
    bytes.push_back(static_cast<uint8_t>(i * 13 + (i >> 8)));
  std::vector<zx::UsbFirmwareRecord> records;
  size_t at = 0;
  // Records of every length from 1 to 16, the first one full.
  for (size_t i = 0; at < bytes.size(); ++i) {
    // Since 7 and 16 share no factor, 16 successive values of i give every length once: i = 1, 2,
    // 3 give 8, 15, 6. The last record is cut to what remains.
    const size_t n = std::min<size_t>(i == 0 ? 16 : 1 + (i * 7) % 16, bytes.size() - at);
    records.push_back({static_cast<uint16_t>(at), {bytes.begin() + at, bytes.begin() + at + n}});
    at += n;
  }
  return zx::SerializeFirmwareImage(records);
}

std::vector<uint8_t> MakeDingWave() {
  return Wave(Tone({1318.5}, 0.35, 0.08));
}

std::vector<uint8_t> MakeChordWave() {
  return Wave(Tone({261.6, 311.1, 370.0}, 0.6, 0.2));
}

std::vector<PlaceholderFile> AllPlaceholders() {
  return {{kPinDriverImageFiles[0], MakePinDriverImagePlaceholder(0)},
          {kPinDriverImageFiles[1], MakePinDriverImagePlaceholder(1)},
          {kAdapterRoutineFile, MakeAdapterRoutinePlaceholder()},
          {zx::kFirmwareFileName, MakeUsbFirmwarePlaceholder()},
          {"Ding.wav", MakeDingWave()},
          {"Chord.wav", MakeChordWave()}};
}

}  // namespace zx::tools
