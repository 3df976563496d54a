// The conversion image: the binary file into which a text reader places the records of a data
// file (and into which the buffer's present contents are dumped first), loaded afterwards
// exactly like a binary file. Writes that follow one another are gathered before they reach
// the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zx {

class ConversionImage {
 public:
  ConversionImage() = default;
  ~ConversionImage();
  ConversionImage(const ConversionImage&) = delete;
  ConversionImage& operator=(const ConversionImage&) = delete;

  // A new empty image (an existing file is emptied), or an existing one for update.
  bool Create(const std::string& path);
  bool OpenUpdate(const std::string& path);

  // The image's length, counting what is not yet written.
  uint64_t Length() const { return length_; }
  // Writes n bytes at the offset; when the offset lies past the end the gap is first filled
  // with `blank`. False after any write error.
  bool Put(uint64_t offset, const uint8_t* data, size_t n, uint8_t blank);
  // Writes n bytes at the offset without filling a gap before it (a gap reads as zeros).
  bool Write(uint64_t offset, const uint8_t* data, size_t n);
  // Writes everything gathered and closes; false when a write failed at any time.
  bool Close();
  bool Failed() const { return failed_; }

 private:
  bool Flush();
  bool WriteAt(uint64_t offset, const uint8_t* data, size_t n);
  void Append(uint64_t offset, const uint8_t* data, size_t n);

  int fd_ = -1;
  uint64_t length_ = 0;
  std::vector<uint8_t> pending_;
  uint64_t pendingStart_ = 0;
  bool failed_ = false;
};

}  // namespace zx
