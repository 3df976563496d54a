// Fast reading of a data file's text from an open stream: characters, peeks and lines taken
// from large chunks. When the reader goes, the stream is left just after the last character
// taken, so a reader can work on a stream that holds further data (a project file).
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <string_view>

namespace zx {

class TextReader {
 public:
  explicit TextReader(std::istream& in);
  ~TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  // The next character (0..255) or -1 at the end; Peek leaves it in place.
  int Get() {
    if (pos_ == end_ && !Fill()) return -1;
    return static_cast<uint8_t>(buf_[pos_++]);
  }
  int Peek() {
    if (pos_ == end_ && !Fill()) return -1;
    return static_cast<uint8_t>(buf_[pos_]);
  }
  bool AtEnd() { return Peek() < 0; }

  // Characters taken since the reader was made.
  uint64_t Position() const { return bufStart_ + pos_; }
  // Bytes from where the reader started to the stream's end (0 when the stream cannot seek).
  uint64_t Length() const { return length_; }
  // Goes back (or forward) to a position counted like Position(); false when the stream
  // cannot seek.
  bool Seek(uint64_t position);

  // One line as ReadTextLine reads it: at most max + 1 characters up to a CR or LF that is not
  // the first character of the call; every character below 0x21 or from 0x80 up is left out
  // of `line`. Answers the last character taken, or -1 (kTextEnd) when nothing but a leftover
  // line end was left.
  int ReadLine(std::string* line, size_t max);
  // The same line as ReadLine, without copying it when it can: *line views the reader's own
  // text (valid until the next call) when the line holds only characters 0x21..0x7F and ends
  // within the text read so far; otherwise the line is gathered in `storage` and viewed there.
  int ReadLine(std::string_view* line, std::string* storage, size_t max);

  // Reads up to n bytes; answers the number read (fewer only at the end).
  size_t ReadBytes(uint8_t* out, size_t n);

  // Reads characters up to (not including) `stop`, at most `max` of them, into `text` as they
  // are. Answers the number taken.
  size_t ReadUntil(char stop, size_t max, std::string* text);

 private:
  bool Fill();

  std::istream& in_;
  std::streamoff start_ = 0;
  bool seekable_ = false;
  uint64_t length_ = 0;
  std::unique_ptr<char[]> buf_;
  size_t cap_ = 0;
  size_t pos_ = 0;
  size_t end_ = 0;
  uint64_t bufStart_ = 0;
};

}  // namespace zx
