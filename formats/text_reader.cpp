#include "formats/text_reader.h"

#include <algorithm>
#include <cstring>

#include "streams/file_helpers.h"

namespace zx {

namespace {
constexpr size_t kChunk = size_t{1} << 20;
}

TextReader::TextReader(std::istream& in) : in_(in) {
  const std::streampos here = in_.tellg();
  if (here != std::streampos(-1)) {
    in_.seekg(0, std::ios::end);
    const std::streampos end = in_.tellg();
    in_.clear();
    in_.seekg(here);
    if (end != std::streampos(-1) && in_.good()) {
      seekable_ = true;
      start_ = static_cast<std::streamoff>(here);
      length_ = end > here ? static_cast<uint64_t>(end - here) : 0;
    }
  }
  in_.clear();
  // A chunk no larger than the text (small files are read often by the fuzz targets).
  cap_ = seekable_ ? static_cast<size_t>(std::clamp<uint64_t>(length_ + 1, 4096, kChunk)) : kChunk;
  buf_.reset(new char[cap_]);
}

TextReader::~TextReader() {
  if (seekable_) {
    in_.clear();
    in_.seekg(start_ + static_cast<std::streamoff>(Position()));
  }
}

bool TextReader::Fill() {
  bufStart_ += end_;
  pos_ = 0;
  end_ = 0;
  if (!in_.good()) return false;
  in_.read(buf_.get(), static_cast<std::streamsize>(cap_));
  end_ = static_cast<size_t>(in_.gcount());
  return end_ > 0;
}

bool TextReader::Seek(uint64_t position) {
  if (position >= bufStart_ && position <= bufStart_ + end_) {
    pos_ = static_cast<size_t>(position - bufStart_);
    return true;
  }
  if (!seekable_) return false;
  in_.clear();
  in_.seekg(start_ + static_cast<std::streamoff>(position));
  bufStart_ = position;
  pos_ = 0;
  end_ = 0;
  return !in_.fail();
}

int TextReader::ReadLine(std::string* line, size_t max) {
  line->clear();
  size_t count = 0;
  int last = kTextEnd;
  bool onlyLineEnds = true;
  while (count < max + 1) {
    if (pos_ == end_ && !Fill()) return onlyLineEnds ? kTextEnd : last;
    // Scan the chunk in one go.
    const char* p = buf_.get() + pos_;
    const size_t room = std::min(end_ - pos_, max + 1 - count);
    size_t i = 0;
    for (; i < room; ++i) {
      const auto c = static_cast<uint8_t>(p[i]);
      if (c == '\r' || c == '\n') {
        if (count + i + 1 >= 2) {
          pos_ += i + 1;
          return c;
        }
        continue;
      }
      onlyLineEnds = false;
      if (c >= 0x21 && c < 0x80) line->push_back(static_cast<char>(c));
    }
    if (i > 0) last = static_cast<uint8_t>(p[i - 1]);
    pos_ += i;
    count += i;
  }
  return last;
}

size_t TextReader::ReadBytes(uint8_t* out, size_t n) {
  size_t done = 0;
  while (done < n) {
    if (pos_ == end_ && !Fill()) break;
    const size_t k = std::min(end_ - pos_, n - done);
    std::memcpy(out + done, buf_.get() + pos_, k);
    pos_ += k;
    done += k;
  }
  return done;
}

size_t TextReader::ReadUntil(char stop, size_t max, std::string* text) {
  text->clear();
  while (text->size() < max) {
    if (pos_ == end_ && !Fill()) break;
    const char* p = buf_.get() + pos_;
    const size_t room = std::min(end_ - pos_, max - text->size());
    const void* hit = std::memchr(p, stop, room);
    const size_t n = hit ? static_cast<size_t>(static_cast<const char*>(hit) - p) : room;
    text->append(p, n);
    pos_ += n;
    if (hit) break;
  }
  return text->size();
}

}  // namespace zx
