// The load and save options of device data: file name, addresses, size, format, lane modes and
// clear mode. Kept by the current algorithm group and stored unchanged in project files, so the
// 1044-byte layout is a file format.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>

// The data-file formats, in the order of the dialogs' format lists.
enum TFileFormat : uint16_t {
  kFormatBinary = 0,
  kFormatHp64000 = 1,
  kFormatIntelHex = 2,
  kFormatMos = 3,
  kFormatMotorola = 4,
  kFormatTektronix = 5,
  kFormatAsciiHex = 6,
};
inline constexpr int kFileFormatCount = 7;

// Which bytes of an interleaved image take part: element k lies at base + k x stride + offset.
enum TLaneMode : uint16_t {
  kLaneNormal = 0,  // stride 1
  kLaneEven = 1,    // stride 2, offset 0
  kLaneOdd = 2,     // stride 2, offset 1
  kLane1Of4 = 3,    // stride 4, offset 0 .. 3
  kLane2Of4 = 4,
  kLane3Of4 = 5,
  kLane4Of4 = 6,
};
inline constexpr int kLaneModeCount = 7;

enum TClearMode : uint16_t {
  kClearDisable = 0,
  kClearBlank = 1,
  kClearZeros = 2,
  kClearOnes = 3,
};
inline constexpr int kClearModeCount = 4;

// The dialogs' list texts.
extern const char* const kFileFormatNames[kFileFormatCount];      // save dialog
extern const char* const kLoadFileFormatNames[kFileFormatCount];  // load dialog ("Binary ")
extern const char* const kLaneModeNames[kLaneModeCount];
extern const char* const kClearModeNames[kClearModeCount];

// A lane mode's stride and offset; values above 6 have no meaning and act as Normal.
int LaneStride(uint16_t mode);
int LaneOffset(uint16_t mode);

inline constexpr int kFileNameSize = 1024;

struct TFileOptions {
  char fileName[kFileNameSize];  // NUL-terminated path of the last file loaded or saved
  uint32_t fromFileAddress;      // the file address whose data goes to the buffer address
  uint32_t bufferAddress;        // first buffer byte written (load) or read (save)
  uint32_t size;                 // most buffer bytes to load, or buffer bytes to save
  uint16_t format;               // TFileFormat
  uint16_t fileLaneMode;         // TLaneMode applied to the file's bytes on load
  uint16_t bufferLaneMode;       // TLaneMode applied to the buffer on load and save
  uint16_t clearMode;            // TClearMode
};
static_assert(sizeof(TFileOptions) == 1044, "TFileOptions is a stored record");

inline constexpr int kFileOptionsBytes = 1044;

// All zero.
void ClearFileOptions(TFileOptions* options);
// Sets the file name (cut to 1023 characters).
void SetOptionsFileName(TFileOptions* options, const char* name);

// The stored form, field by field, little-endian.
void StoreFileOptions(const TFileOptions& options, uint8_t out[kFileOptionsBytes]);
// Reads the stored form; the file name is always NUL-terminated afterwards.
void LoadFileOptions(const uint8_t in[kFileOptionsBytes], TFileOptions* options);
// The same on a stream: 1 when all 1044 bytes were written or read, else 0 (options unchanged
// on a short read).
int WriteFileOptions(std::ostream& out, const TFileOptions& options);
int ReadFileOptions(std::istream& in, TFileOptions* options);
