// The message log without its window: the lines on screen, the log file the older lines go
// to, and the buffer's hex-dump printing (range, title, pages and rows).
//
// The log keeps at most 100 lines: when a line makes it more, the oldest go to the log file
// and the newest 50 stay. A log file is created new when the log starts (named after the
// data folder, a prefix and the start time) and never truncates a file that exists: a name
// taken already gets a number. A filing that cannot open the file keeps its lines for the
// next filing (at most kMaxUnfiled of them), so nothing is lost while the disk is away.
#pragma once

#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <string>

#include "engine/link/engine_state.h"

class TBuffer;

namespace zx::app {

struct LogLine {
  int level = 1;
  std::string text;
};

class MessageLog {
 public:
  static constexpr size_t kMaxLines = 100;
  static constexpr size_t kKeptLines = 50;
  static constexpr size_t kMaxUnfiled = 100000;
  static constexpr size_t kMaxLineText = 511;

  // Starts a log file in `folder` (ending with '/') named prefix + "_" + the local time as
  // "%Y%m%d%H%M%S" + ".log".
  MessageLog(std::string folder, const std::string& prefix, std::time_t now);

  // Appends a line (cut at 511 characters), filing the oldest when there are more than 100.
  void AddMessage(int level, const std::string& text);
  // Appends every held line to the log file and empties the list.
  void FlushToLogFile();
  // Flushes, then continues in a new file named after the prefix and the time.
  void OpenLogFile(const std::string& prefix, std::time_t now);
  // The separator, an empty line and the four counters, at level 0, without filing.
  void AddStatisticsLines(const TStatCounters& counters);

  const std::deque<LogLine>& Lines() const { return lines_; }
  const std::string& LogFilePath() const { return path_; }
  size_t UnfiledLines() const { return unfiled_.size(); }
  // Called after every change of the lines (the window repaints).
  std::function<void()> onChanged;

  // ---- Printing ----
  struct PrintRange {
    uint32_t start = 0;
    uint32_t end = 0;        // inclusive
    uint32_t count = 0;      // end - start + 1
    uint32_t sizeLimit = 0;  // no byte at or above it is read
  };
  const PrintRange& Range() const { return range_; }
  // The whole of a buffer of n bytes.
  void SetPrintRange(uint32_t n);
  // A range inside the size limit; false (nothing changes) when end < start or end is past it.
  bool SetPrintRange(uint32_t start, uint32_t end);
  const std::string& PrintTitle() const { return title_; }
  // Longer than 60 characters: its first 60 and "...".
  void SetPrintTitle(const std::string& title);

  // The rows of the dump: (count + 15) / 16.
  uint32_t RowCount() const;
  // Row r of the dump as the printer shows it, reading the buffer (null: no bytes).
  std::string DumpRow(const TBuffer* buffer, uint32_t row) const;
  // The page header: the title, blanks and "Page p of n", 81 characters.
  std::string PageHeader(int page, int pageCount) const;

 private:
  bool AppendToFile(const std::deque<LogLine>& lines);
  void File(size_t n);
  void Changed() {
    if (onChanged) onChanged();
  }

  std::string folder_;
  std::string path_;
  std::deque<LogLine> lines_;
  std::deque<LogLine> unfiled_;
  PrintRange range_;
  std::string title_ = "Buffer Content";
};

// Creates a new empty log file for the prefix and time in the folder, never replacing one that
// exists ("..._20240131235959.log", else "..._20240131235959_2.log", ...); the path, or empty
// when none could be created.
std::string CreateLogFile(const std::string& folder, const std::string& prefix, std::time_t now);

// The print pages: rows per page from the page and line heights; 0 pages when a page has no
// room for a row (the print is refused).
struct PrintLayout {
  int rowsPerPage = 0;
  int pageCount = 0;
};
PrintLayout ComputePrintLayout(uint32_t rowCount, int pageHeight, int lineHeight);

// The ruler that measures the printed text width (81 characters).
inline constexpr char kPrintRuler[] =
    "---------1---------2---------3---------4---------5---------6---------7---------8-";

}  // namespace zx::app
