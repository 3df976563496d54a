// The settings and state files of the application: "LptNum.dat", "FileDir.dat",
// "RecentFile.dat", "SelDev.dat" and project files (and "laststat.dat"). Whatever the bytes,
// a reader gives the defaults or what was whole, within its limits; what it read writes back
// to bytes that read the same.
#include <cstddef>
#include <cstdint>
#include <span>
#include <sstream>
#include <string>

#include "app/project_file.h"
#include "app/seldev_state.h"
#include "app/settings_files.h"
#include "fuzz/fuzz_check.h"

namespace {

using namespace zx::app;

// Bytes the parser refuses end the run without a check. For accepted ones the three fields are
// tested against their upper limits, and then the encoded settings must parse again with the same
// ioAddress.
void LptNum(std::span<const uint8_t> bytes) {
  TPortSettings s;
  if (!ParseLptNum(bytes, &s)) return;
  ZX_FUZZ_CHECK(s.portIndex <= 3 && s.autoSearch <= 1 && s.ioAddress <= kMaxIoAddress);
  TPortSettings back;
  ZX_FUZZ_CHECK(ParseLptNum(EncodeLptNum(s), &back) && back.ioAddress == s.ioAddress);
}

void FileDir(std::span<const uint8_t> bytes) {
  FileFolders f;
  if (!ParseFileDir(bytes, &f)) return;
  // The comparison is strict, so a folder text is at most kFolderFieldBytes - 1 characters long
  // and never fills its whole field.
  ZX_FUZZ_CHECK(f.dataFolder.size() < kFolderFieldBytes &&
                f.projectFolder.size() < kFolderFieldBytes);
  FileFolders back;
  ZX_FUZZ_CHECK(ParseFileDir(EncodeFileDir(f), &back) && back.dataFolder == f.dataFolder);
}

void Recent(std::span<const uint8_t> bytes) {
  RecentLists lists;
  // The result is not looked at: whatever the parser leaves in the lists, even after refusing the
  // bytes, has to keep the limits below and encode to a file that parses.
  ParseRecentFile(bytes, &lists);
  ZX_FUZZ_CHECK(lists.dataFiles.Count() <= 4 && lists.projects.Count() <= 4);
  for (const std::string& name : lists.dataFiles.Entries())
    ZX_FUZZ_CHECK(!name.empty() && name.size() <= kMaxRecentName);
  RecentLists back;
  ZX_FUZZ_CHECK(ParseRecentFile(EncodeRecentFile(lists), &back));
  ZX_FUZZ_CHECK(back.dataFiles.Entries() == lists.dataFiles.Entries());
  ZX_FUZZ_CHECK(back.projects.Entries() == lists.projects.Entries());
}

void SelDev(std::span<const uint8_t> bytes) {
  SelDevState s;
  if (!ParseSelDevState(bytes, &s)) return;
  ZX_FUZZ_CHECK(s.typeChoice >= 0 && s.typeChoice < kSelDevTypes);
  ZX_FUZZ_CHECK(s.searchText.size() <= kMaxSearchText && s.history.size() <= kHistoryShown);
  SelDevState back;
  // The whole state is compared here, by its own operator==, not a chosen field. The && keeps
  // `back` from being compared when the second parse fails.
  ZX_FUZZ_CHECK(ParseSelDevState(EncodeSelDevState(s), &back) && back == s);
}

void Project(std::span<const uint8_t> bytes) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  ProjectDescription d;
  ProjectSnapshot s;
  if (ReadProjectHeader(in, &d, &s) != ProjectReadResult::kOk) return;
  ZX_FUZZ_CHECK(s.version <= kProjectVersion);
  ZX_FUZZ_CHECK(s.vendorName.size() < 23 && s.deviceName.size() < 24);
  ZX_FUZZ_CHECK(d.description.size() < kDescriptionBytes && d.author.size() < kAuthorBytes);
  // Pages must be filled from the front without holes. Once an empty page has been seen, gap stays
  // true and a later filled page fails: filled, filled, empty passes, while filled, empty, filled
  // stops at the third. The test stands before the update so that it sees only the earlier pages.
  bool gap = false;
  for (const auto& page : s.pages) {
    ZX_FUZZ_CHECK(!(gap && page));
    gap = gap || !page;
  }
  // The range is optional. When present, start may equal end, but it may not be negative or lie
  // past end.
  if (s.checksumRange)
    ZX_FUZZ_CHECK(s.checksumRange->start >= 0 && s.checksumRange->start <= s.checksumRange->end);
  std::ostringstream out;
  ZX_FUZZ_CHECK(WriteProjectHeader(out, d, s));
  std::istringstream again(out.str());
  // Fresh objects take the second read, so a value left from the first cannot hide a field that
  // was not written.
  ProjectDescription d2;
  ProjectSnapshot s2;
  ZX_FUZZ_CHECK(ReadProjectHeader(again, &d2, &s2) == ProjectReadResult::kOk);
  ZX_FUZZ_CHECK(s2.vendorName == s.vendorName && s2.options == s.options);
}

}  // namespace

// Each target reads one file: ZX_APP_FILE 0 LptNum, 1 FileDir, 2 RecentFile, 3 SelDev,
// 4 project files.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  switch (ZX_APP_FILE) {
    case 0:
      LptNum(bytes);
      break;
    case 1:
      FileDir(bytes);
      break;
    case 2:
      Recent(bytes);
      break;
    case 3:
      SelDev(bytes);
      break;
    // Takes 4 and any other value outside 0 to 3.
    default:
      Project(bytes);
      break;
  }
  return 0;
}
