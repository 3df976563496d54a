#include "engine/kernel/supplied_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/kernel/hw_commands.h"
#include "engine/kernel/kernel_hw.h"
#include "engine/link/engine_state.h"
#include "engine/link/prog_command.h"
#include "services/shell.h"
#include "streams/file_helpers.h"

namespace {

void PutText(std::vector<uint8_t>& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

// The first `size` bytes of a regular file, read without blocking on anything that is not
// one; false when there are fewer.
bool ReadHead(const std::string& path, size_t size, std::vector<uint8_t>* out) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) >= size;
  out->assign(size, 0);
  for (size_t got = 0; ok && got < size;) {
    const ssize_t n = read(fd, out->data() + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    if (n > 0) got += static_cast<size_t>(n);
  }
  close(fd);
  return ok;
}

}  // namespace

bool IsPlaceholderBlob(const uint8_t* bytes, size_t size) {
  const size_t n = sizeof kPlaceholderMark - 1;
  return bytes != nullptr && size >= n && std::memcmp(bytes, kPlaceholderMark, n) == 0;
}

std::vector<uint8_t> MakePinDriverImagePlaceholder(int image) {
  std::vector<uint8_t> out;
  PutText(out, kPlaceholderMark);
  PutText(out, ": pin-driver configuration image ");
  out.push_back(static_cast<uint8_t>('0' + (image & 7)));
  PutText(out, ", not the image supplied with the programmer.");
  out.push_back(0);
  out.resize(zx::kPinDriverImageSize, static_cast<uint8_t>(image));
  return out;
}

std::vector<uint8_t> MakeAdapterRoutinePlaceholder() {
  std::vector<uint8_t> out;
  PutText(out, kPlaceholderMark);
  PutText(out, ": adapter-contact routine, not the routine supplied with the programmer.");
  out.push_back(0);
  out.resize(kAdapterRoutineLength, 0);
  return out;
}

bool LinkIsSimulated() {
  return gDriver != nullptr && gDriver->IsSimulated();
}

int LinkTakesBlob(const uint8_t* bytes, size_t size, const char* what, const char* file) {
  if (!IsPlaceholderBlob(bytes, size) || LinkIsSimulated()) return 1;
  PrintMsg(kMsgError, "%s is a placeholder: a real programmer needs %s as supplied with it !", what,
           file);
  gLinkError = kLinkNoFunction;
  return 0;
}

int LoadSuppliedFiles() {
  int loaded = 0;
  std::vector<uint8_t> bytes;
  const auto load = [&](const char* name, size_t size) {
    bool found = false;
    const std::string path = FindDataFile(name, &found);
    if (found && ReadHead(path, size, &bytes)) {
      ++loaded;
      return true;
    }
    PrintMsg(kMsgInfo, "%s %s: a placeholder stands in for it.", name,
             found ? "is too short or not a file" : "is not installed");
    return false;
  };
  for (int i = 0; i < kBuiltinDriverImages; ++i) {
    if (load(kPinDriverImageFiles[i], zx::kPinDriverImageSize))
      SetBuiltinDriverImage(i, bytes.data(), bytes.size());
  }
  if (load(kAdapterRoutineFile, kAdapterRoutineLength))
    SetAdapterContactRoutine(bytes.data(), bytes.size());
  return loaded;
}
