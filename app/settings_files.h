// The settings files of the per-user data folder: "LptNum.dat" (the programmer's port),
// "FileDir.dat" (the folders of the last data and project files) and "RecentFile.dat" (the
// two recent lists). Each is read from bytes with every length and field checked, so a short,
// damaged or foreign file gives the defaults (or the part that was whole), never more; each
// is written whole through a temporary file renamed over the old one.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/recent_list.h"
#include "engine/link/engine_state.h"

namespace zx::app {

inline constexpr uint16_t kSettingsVersion = 1420;

inline constexpr char kLptNumFile[] = "LptNum.dat";
inline constexpr char kFileDirFile[] = "FileDir.dat";
inline constexpr char kRecentFile[] = "RecentFile.dat";
inline constexpr char kLastStateFile[] = "laststat.dat";
inline constexpr char kSelDevFile[] = "SelDev.dat";

// ---- Whole files ----

// The file's bytes when it exists and holds at most maxBytes; false otherwise (a larger file
// is not read at all).
bool ReadFileBounded(const std::string& path, size_t maxBytes, std::vector<uint8_t>* out);
// Writes the bytes through a temporary file renamed over the target; false (target unchanged)
// on any failure.
bool WriteFileReplacing(const std::string& path, std::span<const uint8_t> bytes);

// ---- "LptNum.dat": u16 version 1420, u16 port index, u16 auto-search flag, u32 I/O address ----
inline constexpr size_t kLptNumBytes = 10;
// The highest I/O address the port dialog accepts.
inline constexpr uint32_t kMaxIoAddress = 0xFFFFFF;
// True when all ten bytes are there, the version is 1420 and every field is in range (port
// index 0..3, flag 0 or 1, address at most 0xFFFFFF); only then is *out changed.
bool ParseLptNum(std::span<const uint8_t> bytes, TPortSettings* out);
std::vector<uint8_t> EncodeLptNum(const TPortSettings& settings);

// ---- "FileDir.dat": two 260-byte NUL-terminated folder texts ----
inline constexpr size_t kFolderFieldBytes = 260;
inline constexpr size_t kFileDirBytes = 2 * kFolderFieldBytes;
struct FileFolders {
  std::string dataFolder;
  std::string projectFolder;
};
// True when both fields are there; a field without a terminator inside its 260 bytes is
// taken as empty. Only then is *out changed.
bool ParseFileDir(std::span<const uint8_t> bytes, FileFolders* out);
// A folder of 260 characters or more is written as empty (it would not fit its field).
std::vector<uint8_t> EncodeFileDir(const FileFolders& folders);

// ---- "RecentFile.dat": "ZXR7RecentFile\0", four data-file names oldest first (u16 length n,
// then n characters), then four project names the same way ----
inline constexpr size_t kRecentMagicBytes = 15;
// The longest name a recent entry may hold.
inline constexpr size_t kMaxRecentName = RecentList::kMaxName;
struct RecentLists {
  RecentList dataFiles;
  RecentList projects;
};
// Rebuilds both lists from the file; false (lists empty) for another magic. A name longer
// than kMaxRecentName, running past the end or holding a NUL ends the reading there: what was
// read before stays.
bool ParseRecentFile(std::span<const uint8_t> bytes, RecentLists* out);
std::vector<uint8_t> EncodeRecentFile(const RecentLists& lists);

}  // namespace zx::app
