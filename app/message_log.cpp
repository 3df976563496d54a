/*
 * Holds recent messages in memory, moves the oldest to a log file, and formats a buffer as a paged
 * hex dump. Lines travel from lines_ through unfiled_ to the file: File takes them off the front,
 * and AppendToFile tries the whole waiting queue, which is emptied only on success. The file is
 * created exclusively and later opened by its stored path for appending. For the dump,
 * SetPrintRange(n) must come first, because the form with two arguments checks against the size
 * limit it sets; RowCount and DumpRow then work from that range.
 */
#include "app/message_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>

#include "buffers/buffer.h"

namespace zx::app {

namespace {

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write may take only part of the text, so the loop goes on with the remainder.
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string Stamp(std::time_t now) {
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &tm);
  return buf;
}

}  // namespace

std::string CreateLogFile(const std::string& folder, const std::string& prefix, std::time_t now) {
  const std::string base = folder + prefix + "_" + Stamp(now);
  for (int n = 1; n < 1000; ++n) {
    const std::string path = n == 1 ? base + ".log" : base + "_" + std::to_string(n) + ".log";
    // O_EXCL makes the test for an existing name and the creation one step, so two logs started in
    // the same second get different files, the second with "_2".
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    // Only a taken name is worth another number; any other error ends the search at once.
    if (errno != EEXIST) return std::string();
  }
  return std::string();
}

MessageLog::MessageLog(std::string folder, const std::string& prefix, std::time_t now)
    : folder_(std::move(folder)) {
  path_ = CreateLogFile(folder_, prefix, now);
}

bool MessageLog::AppendToFile(const std::deque<LogLine>& lines) {
  // With no lines the result only tells whether there is a file to write to; nothing is opened.
  if (path_.empty() || lines.empty()) return !path_.empty();
  // Appends only to the file this log created; never creates or truncates another.
  const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  bool ok = true;
  for (const LogLine& line : lines) {
    if (!(ok = WriteAll(fd, line.text) && WriteAll(fd, "\r\n"))) break;
  }
  // close stands first in the expression so that the descriptor is released even after a failed
  // write, and an error from close itself counts as a failure.
  ok = ::close(fd) == 0 && ok;
  return ok;
}

void MessageLog::File(size_t n) {
  std::deque<LogLine> batch;
  for (size_t i = 0; i < n && !lines_.empty(); ++i) {
    batch.push_back(std::move(lines_.front()));
    lines_.pop_front();
  }
  // Lines a filing could not write wait for the next one, oldest first.
  for (LogLine& line : batch)
    unfiled_.push_back(std::move(line));
  if (AppendToFile(unfiled_)) {
    unfiled_.clear();
  } else {
    // Past the limit the oldest waiting lines are dropped, which bounds the memory used while the
    // file cannot be written.
    while (unfiled_.size() > kMaxUnfiled)
      unfiled_.pop_front();
  }
}

void MessageLog::AddMessage(int level, const std::string& text) {
  lines_.push_back({level, text.substr(0, kMaxLineText)});
  // With 101 lines, 51 are filed and 50 stay; a longer list, after statistics lines, is also cut
  // to 50.
  if (lines_.size() > kMaxLines) File(lines_.size() - kKeptLines);
  Changed();
}

void MessageLog::FlushToLogFile() {
  File(lines_.size());
  Changed();
}

void MessageLog::OpenLogFile(const std::string& prefix, std::time_t now) {
  // Flushing before path_ changes sends the held lines to the old file; those it could not take
  // are tried again in the new one below.
  FlushToLogFile();
  const std::string path = CreateLogFile(folder_, prefix, now);
  if (!path.empty()) path_ = path;
  if (!unfiled_.empty() && AppendToFile(unfiled_)) unfiled_.clear();
}

void MessageLog::AddStatisticsLines(const TStatCounters& c) {
  lines_.push_back({0, std::string(32, '-')});
  lines_.push_back({0, "\n"});
  lines_.push_back({0, "Current Count: " + std::to_string(c.currentCount)});
  lines_.push_back({0, "Current Failure: " + std::to_string(c.currentFailures)});
  lines_.push_back({0, "Target Count: " + std::to_string(c.targetCount)});
  lines_.push_back({0, "Max Failure: " + std::to_string(c.maxFailures)});
}

void MessageLog::SetPrintRange(uint32_t n) {
  range_.sizeLimit = n;
  range_.start = 0;
  // For n = 0 the end stays 0 instead of wrapping to 0xFFFFFFFF; the count of 0 marks the range as
  // empty.
  range_.end = n > 0 ? n - 1 : 0;
  range_.count = n;
}

bool MessageLog::SetPrintRange(uint32_t start, uint32_t end) {
  if (end < start || range_.sizeLimit == 0 || end > range_.sizeLimit - 1) return false;
  range_.start = start;
  range_.end = end;
  range_.count = end - start + 1;
  return true;
}

void MessageLog::SetPrintTitle(const std::string& title) {
  title_ = title.size() > 60 ? title.substr(0, 60) + "..." : title;
}

uint32_t MessageLog::RowCount() const {
  // The sum is made in 64 bits so that a count near 2^32 does not wrap; 17 bytes give 2 rows.
  return static_cast<uint32_t>((static_cast<uint64_t>(range_.count) + 15) / 16);
}

std::string MessageLog::DumpRow(const TBuffer* buffer, uint32_t r) const {
  const uint64_t address = static_cast<uint64_t>(range_.start) + 16ull * r;
  const uint64_t done = 16ull * r;
  // Bytes left for this row: with a count of 20, row 1 has 16 done and shows 4.
  uint64_t n = range_.count > done ? std::min<uint64_t>(range_.count - done, 16) : 0;
  if (address >= range_.sizeLimit) {
    n = 0;
  } else if (address + n > range_.sizeLimit) {
    n = range_.sizeLimit - address;
  }
  uint8_t bytes[16] = {};
  if (buffer != nullptr && n > 0 && address <= 0x7FFFFFFF)
    n = static_cast<uint64_t>(
        std::max(0, buffer->Read(bytes, static_cast<int>(address), static_cast<int>(n))));
  else
    n = 0;
  char text[128];
  std::snprintf(text, sizeof text,
                "%08X    %02X %02X %02X %02X %02X %02X %02X %02X - %02X %02X %02X %02X %02X %02X "
                "%02X %02X    ",
                static_cast<unsigned>(address), bytes[0], bytes[1], bytes[2], bytes[3], bytes[4],
                bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10], bytes[11], bytes[12],
                bytes[13], bytes[14], bytes[15]);
  std::string row(text);
  for (uint64_t k = n; k < 16; ++k) {
    // The address and its blanks take 12 columns and a byte takes 3; the dash and its blank after
    // the eighth byte move the second half to column 38.
    const size_t at = k < 8 ? 12 + 3 * k : 38 + 3 * (k - 8);
    row[at] = ' ';
    row[at + 1] = ' ';
  }
  // The dash stays only when the second half shows at least one byte.
  if (n < 9) {
    row[35] = ' ';
    row[36] = ' ';
  }
  for (uint64_t k = 0; k < n; ++k)
    row += bytes[k] >= 0x20 && bytes[k] <= 0x7E ? static_cast<char>(bytes[k]) : '.';
  return row;
}

std::string MessageLog::PageHeader(int page, int pageCount) const {
  const std::string pageText = "Page " + std::to_string(page) + " of " + std::to_string(pageCount);
  std::string header = title_;
  // The test also keeps the unsigned subtraction from wrapping; a longer header gets no blanks.
  if (header.size() + pageText.size() < 81)
    header.append(81 - header.size() - pageText.size(), ' ');
  return header + pageText;
}

PrintLayout ComputePrintLayout(uint32_t rowCount, int pageHeight, int lineHeight) {
  PrintLayout layout;
  if (lineHeight <= 0) return layout;
  // Seven line heights are kept free of rows: height 700 with lines of 10 gives 63 rows, so 64
  // rows need 2 pages.
  layout.rowsPerPage = (pageHeight - 7 * lineHeight) / lineHeight;
  if (layout.rowsPerPage <= 0) {
    layout.rowsPerPage = 0;
    return layout;
  }
  const uint64_t pages = (static_cast<uint64_t>(rowCount) + layout.rowsPerPage - 1) /
                         static_cast<uint64_t>(layout.rowsPerPage);
  // An empty dump still counts as one page.
  layout.pageCount = pages < 1 ? 1 : static_cast<int>(std::min<uint64_t>(pages, 0x7FFFFFFF));
  return layout;
}

}  // namespace zx::app
