// Project files ("*.PR7", "*.PRJ" and the last-state file "laststat.dat"): the whole working
// state of one device. Little-endian, version 1420 as written; every earlier version is read.
//
//   0  20  "Project File", NUL bytes to 20
//  20  70  description (NUL-terminated UTF-8, at most 69 bytes)
//  90  30  author (UTF-8, at most 29 bytes)
// 120   2  version
//      ... the device's vendor and device names, the operation options, the configuration
//          pages, the configuration map, the load/save options, the checksum range (each by
//          version, see ReadProjectHeader), then the group's buffer data to the end.
//
// The header is read field by field with every count and range checked; the buffer data is
// the group's (TProgramableDevGroup::LoadBufferFromProject reads it from where the header
// ended).
#pragma once

#include <array>
#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <string>

#include "buffers/buffer.h"
#include "devicedb/config_map.h"
#include "devicedb/option_block.h"
#include "formats/file_options.h"

namespace zx::app {

inline constexpr uint16_t kProjectVersion = 1420;
inline constexpr size_t kProjectSignatureBytes = 20;
inline constexpr size_t kDescriptionBytes = 70;
inline constexpr size_t kAuthorBytes = 30;
inline constexpr size_t kDescriptionRecordBytes = kDescriptionBytes + kAuthorBytes;

// The 100-byte description record: description (at most 69 bytes of UTF-8) and author (29).
struct ProjectDescription {
  std::string description;
  std::string author;
};

// Everything a project stores before the buffer data.
struct ProjectSnapshot {
  uint16_t version = kProjectVersion;
  std::string vendorName;  // at most 22 characters
  std::string deviceName;  // at most 23 characters
  TOptionBlock options;
  // The configuration pages, present ones first; a page after an absent one is never present.
  std::array<std::optional<TOptionBlock>, kMaxOptionPages> pages;
  uint16_t mapFlag = 0;  // the low 16 bits of the map-active flag
  std::optional<TConfigMap> map;
  TFileOptions fileOptions{};
  std::optional<TChecksumRange> checksumRange;  // absent before version 751
};

enum class ProjectReadResult {
  kOk,
  kBadFormat,  // not a project file, or a damaged one
  kNewer,      // a version above 1420 (the snapshot's version tells which)
};

// True when the stream begins with the signature (20 bytes holding "Project File" as a
// NUL-terminated text).
bool ReadProjectSignature(std::istream& in);
// The description record at the stream's position; false when it is not there whole.
bool ReadDescriptionRecord(std::istream& in, ProjectDescription* out);

// Reads the signature, the description record, the version and everything up to the buffer
// data, leaving the stream at the buffer data.
//
// By version v: the device record is 76 bytes below 236, 63 up to 501, 65 up to 830 and 47
// above (vendor name at offset 0, device name at 23, NUL-terminated); below 285 two option
// blocks follow (the operation options and configuration page 0), from 285 on the operation
// options and the page list (u16 1 and a 208-byte page per present page, u16 0 after the last
// unless all 20 are present); above 410 the map flag and, when it is not 0, the 456-byte map;
// above 411 the 1044-byte load/save options, else the 100-byte record of older versions; above
// 750 the checksum range. A vendor name beginning with "Philips" becomes "Philips".
//
// A field cut short, a page marker other than 0 or 1, a name without its terminator or a
// checksum range with a negative end or its start past its end gives kBadFormat.
ProjectReadResult ReadProjectHeader(std::istream& in, ProjectDescription* description,
                                    ProjectSnapshot* snapshot);

// Writes everything up to the buffer data in the form of version 1420 (the snapshot's version
// is not used). Texts (UTF-8) are cut to their fields at the end of a whole character. False on
// a write error.
bool WriteProjectHeader(std::ostream& out, const ProjectDescription& description,
                        const ProjectSnapshot& snapshot);

}  // namespace zx::app
