/*
 * Writes an image file at arbitrary offsets while gathering adjoining small writes in pending_,
 * which belongs at pendingStart_. Create or OpenUpdate comes first, then Put or Write, which both
 * go through Append, and Close flushes the rest. A write error sets failed_, which stays set until
 * the next Create or OpenUpdate, so a caller may check just the result of Close.
 */
#include "formats/conversion_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace zx {

namespace {
// Small writes are gathered up to this many bytes; a write of at least kDirect bytes goes to
// the file as it is. Both stay small: fresh memory costs more to fault in than a system call.
constexpr size_t kGather = size_t{64} << 10;
constexpr size_t kDirect = size_t{16} << 10;
}  // namespace

ConversionImage::~ConversionImage() {
  Close();
}

bool ConversionImage::Create(const std::string& path) {
  Close();
  failed_ = false;
  fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  length_ = 0;
  pending_.clear();
  return fd_ >= 0;
}

bool ConversionImage::OpenUpdate(const std::string& path) {
  Close();
  failed_ = false;
  fd_ = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd_ < 0) return false;
  struct stat st {};
  if (fstat(fd_, &st) != 0) {
    Close();
    return false;
  }
  length_ = static_cast<uint64_t>(st.st_size);
  pending_.clear();
  return true;
}

// pwrite may take fewer bytes than asked, so the loop goes on from where it stopped.
bool ConversionImage::WriteAt(uint64_t offset, const uint8_t* data, size_t n) {
  while (n > 0) {
    const ssize_t w = pwrite(fd_, data, n, static_cast<off_t>(offset));
    if (w <= 0) {
      failed_ = true;
      return false;
    }
    data += w;
    n -= static_cast<size_t>(w);
    offset += static_cast<uint64_t>(w);
  }
  return true;
}

bool ConversionImage::Flush() {
  if (pending_.empty()) return !failed_;
  WriteAt(pendingStart_, pending_.data(), pending_.size());
  pending_.clear();
  return !failed_;
}

// A block joins the pending bytes only if it continues them exactly and fits. Otherwise they are
// flushed first, which keeps overlapping writes in call order: the later one wins.
void ConversionImage::Append(uint64_t offset, const uint8_t* data, size_t n) {
  if (!pending_.empty() && offset == pendingStart_ + pending_.size() &&
      pending_.size() + n <= kGather && n < kDirect) {
    pending_.insert(pending_.end(), data, data + n);
  } else {
    Flush();
    if (n >= kDirect) {
      WriteAt(offset, data, n);
    } else {
      if (pending_.capacity() < kGather) pending_.reserve(kGather);
      pendingStart_ = offset;
      pending_.assign(data, data + n);
    }
  }
  // The length grows even when a write failed, so the fill loop in Put still ends.
  length_ = std::max(length_, offset + n);
}

bool ConversionImage::Put(uint64_t offset, const uint8_t* data, size_t n, uint8_t blank) {
  if (fd_ < 0) return false;
  if (offset > length_) {
    uint8_t fill[4096];
    std::memset(fill, blank, sizeof fill);
    // Append moves length_ forward by k. A gap of 5000 bytes takes two rounds, 4096 and 904.
    while (length_ < offset) {
      const size_t k = static_cast<size_t>(std::min<uint64_t>(sizeof fill, offset - length_));
      Append(length_, fill, k);
    }
  }
  if (n > 0) Append(offset, data, n);
  return !failed_;
}

bool ConversionImage::Write(uint64_t offset, const uint8_t* data, size_t n) {
  if (fd_ < 0) return false;
  if (n > 0) Append(offset, data, n);
  return !failed_;
}

bool ConversionImage::Close() {
  if (fd_ < 0) return !failed_;
  Flush();
  if (close(fd_) != 0) failed_ = true;
  fd_ = -1;
  return !failed_;
}

}  // namespace zx
