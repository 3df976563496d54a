#include "formats/text_reader.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "streams/file_helpers.h"

namespace zx {

namespace {
// Text is read in chunks of this size (smaller for a smaller file).
constexpr size_t kChunk = size_t{64} << 10;
}  // namespace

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

namespace {

// The length of the run of characters 0x21..0x7F at the start of p (at most n): the characters
// a line keeps as they are.
size_t PlainRun(const char* p, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(0x20);
  for (; i + 16 <= n; i += 16) {
    // Signed bytes: 0x80..0xFF are negative, so "greater than 0x20" is exactly 0x21..0x7F.
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const unsigned plain = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(v, space)));
    if (plain != 0xFFFF) return i + static_cast<size_t>(__builtin_ctz(~plain));
  }
#endif
  for (; i < n; ++i) {
    const auto c = static_cast<uint8_t>(p[i]);
    if (c < 0x21 || c >= 0x80) break;
  }
  return i;
}

}  // namespace

int TextReader::ReadLine(std::string* line, size_t max) {
  line->clear();
  size_t count = 0;
  int last = kTextEnd;
  bool onlyLineEnds = true;
  while (count < max + 1) {
    if (pos_ == end_ && !Fill()) return onlyLineEnds ? kTextEnd : last;
    // Scan the chunk in one go: runs of kept characters are appended whole.
    const char* p = buf_.get() + pos_;
    const size_t room = std::min(end_ - pos_, max + 1 - count);
    size_t i = 0;
    while (i < room) {
      const size_t run = PlainRun(p + i, room - i);
      if (run > 0) {
        line->append(p + i, run);
        onlyLineEnds = false;
        i += run;
        if (i == room) break;
      }
      const auto c = static_cast<uint8_t>(p[i]);
      if (c == '\r' || c == '\n') {
        // A line end ends the line unless it is the first character of the call.
        if (count + i > 0) {
          pos_ += i + 1;
          return c;
        }
      } else {
        onlyLineEnds = false;
      }
      ++i;
    }
    if (i > 0) last = static_cast<uint8_t>(p[i - 1]);
    pos_ += i;
    count += i;
  }
  return last;
}

int TextReader::ReadLine(std::string_view* line, std::string* storage, size_t max) {
  // The common line: an optional line end left over from the line before, kept characters,
  // and its own line end, all inside the chunk.
  const char* p = buf_.get() + pos_;
  const size_t avail = end_ - pos_;
  const size_t skip = avail > 0 && (p[0] == '\r' || p[0] == '\n') ? 1 : 0;
  const size_t end = skip + PlainRun(p + skip, std::min(avail, max + 1) - skip);
  if (end < avail && end > 0 && end <= max && (p[end] == '\r' || p[end] == '\n')) {
    *line = std::string_view(p + skip, end - skip);
    pos_ += end + 1;
    return static_cast<uint8_t>(p[end]);
  }
  const int last = ReadLine(storage, max);
  *line = *storage;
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
