/*
 * Locates data files in two folders, tests, measures and copies files, and reads and cleans their
 * text. SetWorkingDirectory and SetProgramDirectory fill the two folder buffers and have to run
 * before FindDataFile; while a buffer is empty, its lookup falls on the current folder.
 * FindDataFile tries the folders in turn through MatchInFolder, which accepts only what
 * CanOpenFile accepts. ReadTextLine passes its line through StripNonPrintable. SkipLeadingBlanks
 * and KeepPrintable each answer a static buffer of their own that their next call overwrites, so a
 * caller must copy a result it wants to keep.
 */
#include "streams/file_helpers.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/folders.h"

char gWorkingDirectory[1024] = "";
char gProgramDirectory[1024] = "";

namespace {

void CopyBounded(char* dst, const std::string& src) {
  const size_t n = src.size() < 1023 ? src.size() : 1023;
  std::memcpy(dst, src.data(), n);
  dst[n] = '\0';
}

// The name as it exists in `folder`: exactly, else the first entry equal without regard to
// case; empty when there is none.
std::string MatchInFolder(const std::string& folder, const std::string& name) {
  // The parts are joined without a separator, so folder must be empty or end with '/'.
  const std::string exact = folder + name;
  if (CanOpenFile(exact.c_str())) return exact;
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return {};
  std::string found;
  while (dirent* e = readdir(dir)) {
    if (strcasecmp(e->d_name, name.c_str()) == 0) {
      const std::string candidate = folder + e->d_name;
      // A matching entry that is a folder or cannot be read is passed over and the scan goes on.
      // Among several names differing only in case, the order of readdir decides.
      if (CanOpenFile(candidate.c_str())) {
        found = candidate;
        break;
      }
    }
  }
  closedir(dir);
  return found;
}

}  // namespace

void SetWorkingDirectory() {
  CopyBounded(gWorkingDirectory, zx::CurrentFolder());
}

void SetProgramDirectory(const char* path) {
  if (!path) {
    gProgramDirectory[0] = '\0';
    return;
  }
  const size_t len = strnlen(path, 1024);
  size_t cut = 0;
  for (size_t i = 0; i < len; ++i) {
    // cut ends just behind the last '/': "/opt/app/run" gives 9 and keeps "/opt/app/", while "run"
    // gives 0 and an empty folder.
    if (path[i] == '/') cut = i + 1;
  }
  std::memcpy(gProgramDirectory, path, cut < 1023 ? cut : 1023);
  gProgramDirectory[cut < 1023 ? cut : 1023] = '\0';
}

std::string FindDataFile(const std::string& name, bool* found) {
  for (const char* folder : {gWorkingDirectory, gProgramDirectory}) {
    const std::string match = MatchInFolder(folder, name);
    if (!match.empty()) {
      if (found) *found = true;
      return match;
    }
  }
  if (found) *found = false;
  return std::string(gProgramDirectory) + name;
}

int FindDataFile(char* name) {
  bool found = false;
  const std::string path = FindDataFile(std::string(name), &found);
  // A path of 1023 characters and its zero just fit; a longer one answers 0 even when the file was
  // found.
  if (path.size() >= 1024) return 0;
  std::memcpy(name, path.c_str(), path.size() + 1);
  return found ? 1 : 0;
}

int CanOpenFile(const char* path) {
  if (!path || !*path) return 0;
  std::ifstream in(path, std::ios::in | std::ios::binary);
  if (!in.good()) return 0;
  // Opening a folder for reading can succeed on Linux, so the file type is checked separately.
  struct stat st {};
  return stat(path, &st) == 0 && !S_ISDIR(st.st_mode) ? 1 : 0;
}

uint32_t GetStreamLength(std::istream& in) {
  // A stream that has been read to its end may carry the fail bit, and seekg would then do
  // nothing.
  in.clear();
  in.seekg(0, std::ios::end);
  const std::streamoff end = in.tellg();
  return end < 0 ? 0 : static_cast<uint32_t>(end);
}

uint32_t GetFileLength(const char* path) {
  std::ifstream in(path, std::ios::in | std::ios::binary);
  if (!in.good()) return 0;
  return GetStreamLength(in);
}

int CopyFileWhole(const char* source, const char* target, unsigned mode) {
  const int in = open(source, O_RDONLY | O_CLOEXEC);
  if (in < 0) return 0;
  struct stat src {};
  struct stat dst {};
  // Device and inode are compared instead of names, so a target that reaches the source through a
  // link is caught too. This has to come before the open below, whose O_TRUNC empties the target.
  if (fstat(in, &src) != 0 || S_ISDIR(src.st_mode) ||
      (stat(target, &dst) == 0 && src.st_dev == dst.st_dev && src.st_ino == dst.st_ino)) {
    close(in);  // copying a file onto itself would truncate it
    return 0;
  }
  const int out = open(target, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (out < 0) {
    close(in);
    return 0;
  }
  // A file system that shares blocks between files makes the copy at once.
  if (ioctl(out, FICLONE, in) == 0) {
    close(in);
    // A write error may show up only at close, so its result counts towards success.
    return close(out) == 0 ? 1 : 0;
  }
  off_t copied = 0;
  bool ok = true;
  bool plain = false;  // copy_file_range unsupported here: read and write instead
  std::vector<char> buf;
  for (;;) {
    ssize_t n = -1;
    if (!plain) {
      // With null offsets the call moves both descriptors' own positions, so a switch to read and
      // write goes on where the last chunk ended. It may copy less than asked, hence the loop
      // until 0.
      n = copy_file_range(in, nullptr, out, nullptr, size_t{1} << 30, 0);
      if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
        plain = true;
        continue;
      }
    } else {
      if (buf.empty()) buf.resize(size_t{1} << 20);
      n = read(in, buf.data(), buf.size());
      // write may take only part of the chunk; the loop sends the rest, and a failure sets n to -1
      // for the check below.
      for (ssize_t done = 0; n > 0 && done < n;) {
        const ssize_t w = write(out, buf.data() + done, static_cast<size_t>(n - done));
        if (w <= 0) {
          n = -1;
          break;
        }
        done += w;
      }
    }
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    copied += n;
  }
  close(in);
  if (close(out) != 0) ok = false;
  // A copy shorter than the size seen at the start fails; a source that grew meanwhile passes.
  return ok && copied >= src.st_size ? 1 : 0;
}

int ReadTextLine(std::istream& in, char* buffer, int max) {
  int count = 0;
  int last = kTextEnd;
  bool onlyLineEnds = true;  // nothing but the leftover end of the previous line so far
  bool atEnd = false;
  while (count < max + 1) {
    // peek at the end sets only the end bit, whereas get would set the fail bit as well.
    const int c = in.peek();
    if (c == std::char_traits<char>::eof()) {
      atEnd = true;
      break;
    }
    in.get();
    buffer[count++] = static_cast<char>(c);
    last = c & 0xFF;
    if (c == '\r' || c == '\n') {
      // For "AB\r\nCD\r\n" the first call stops at the CR and gives "AB". The second takes the
      // leftover LF as its first character, reads on and gives "CD". The third finds only an LF
      // and answers kTextEnd.
      if (count >= 2) break;
    } else {
      onlyLineEnds = false;
    }
  }
  buffer[count] = '\0';
  StripNonPrintable(buffer);
  // Without this the next call's peek would fail on the end bit and set the fail bit. Other error
  // bits are kept.
  in.clear(in.rdstate() & ~std::ios::eofbit);
  // A stream that ends after a leftover line end holds no further line.
  return atEnd && onlyLineEnds ? kTextEnd : last;
}

void StripNonPrintable(char* text) {
  if (!text) return;
  char* out = text;
  for (const char* p = text; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    // Blanks are dropped and 0x7F is kept, unlike in IsPrintableAscii. out cannot pass p, so
    // working in place loses nothing.
    if (c >= 0x21 && c < 0x80) *out++ = *p;
  }
  *out = '\0';
}

const char* SkipLeadingBlanks(const char* text) {
  static char result[256];
  result[0] = '\0';
  if (!text) return result;
  // Only blanks are skipped; a leading tab stays.
  while (*text == ' ')
    ++text;
  const size_t n = strnlen(text, 255);
  std::memcpy(result, text, n);
  result[n] = '\0';
  return result;
}

const char* KeepPrintable(const char* text) {
  static char result[256];
  size_t out = 0;
  if (text) {
    // The limit counts characters looked at, not kept, so dropped ones use it up as well.
    for (size_t i = 0; i < 255 && text[i]; ++i) {
      const char c = text[i];
      if (c == '\r' || c == '\n' || IsPrintableAscii(static_cast<unsigned char>(c)))
        result[out++] = c;
    }
  }
  result[out] = '\0';
  return result;
}

void ToUpperAscii(char* text) {
  for (; text && *text; ++text) {
    // The plain range test does not depend on the locale and leaves bytes above 0x7F alone.
    if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
  }
}

void ToLowerAscii(char* text) {
  for (; text && *text; ++text) {
    if (*text >= 'A' && *text <= 'Z') *text = static_cast<char>(*text - 'A' + 'a');
  }
}

int IsLineEnd(int c) {
  return c == '\r' || c == '\n' ? 1 : 0;
}
int IsPrintableAscii(int c) {
  return c >= 0x20 && c <= 0x7E ? 1 : 0;
}

uint16_t CountBits(uint32_t value) {
  uint16_t n = 0;
  // Each of the 32 bits is shifted to the bottom and added: 0x0B gives 3.
  for (int bit = 0; bit < 32; ++bit)
    n += (value >> bit) & 1u;
  return n;
}
