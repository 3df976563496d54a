/*
 * Checks a typed folder path and creates it once the user agrees. CheckFolder first walks the path
 * for syntax alone, so a bad name further along is found before anything is made; only then does
 * it ask, and it walks again with create set. A path that is invalid or cannot be created is
 * reported through Refuse before the result is returned.
 */
#include "app/folder_check.h"

#include <sys/stat.h>

#include <cerrno>

#include "services/shell.h"

namespace zx::app {

namespace {

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

void Refuse(const std::string& path, int result) {
  const std::string text =
      result == kPathInvalid
          ? "The folder:\n\n" + path + "\n\nis invalid. Please reenter."
          : "The folder:\n\n" + path + "\n\ncan not be created. Please double check.";
  ShowMsgBoxCode(text.c_str(), kBoxOk | kIconExclamation);
}

}  // namespace

bool IsValidFolderName(const std::string& name) {
  if (name.empty()) return false;
  const char first = name.front(), last = name.back();
  if (first == ' ' || first == '\t' || last == ' ' || last == '\t' || last == '.') return false;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return false;
    switch (c) {
      case '"':
      case '*':
      case '/':
      case ':':
      case '<':
      case '>':
      case '?':
      case '\\':
      case '|':
        return false;
      default:
        break;
    }
  }
  return true;
}

int WalkFolderPath(const std::string& path, bool create) {
  if (path.empty() || path.size() > kMaxFolderPath || path.front() != '/') return kPathInvalid;
  if (path == "/") return create && !IsFolder(path) ? kPathCannotCreate : kPathValid;
  if (path.back() == '/') return kPathInvalid;
  // Starts past the leading '/': "/a/b" yields "a" from 1 and "b" from 3, and the loop ends at 5.
  // A doubled '/' gives an empty name, which IsValidFolderName refuses.
  size_t start = 1;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (!IsValidFolderName(path.substr(start, end - start))) return kPathInvalid;
    if (create) {
      const std::string folder = path.substr(0, end);
      // Parents are made before children. EEXIST is no failure, but the name may belong to a file,
      // hence the folder check that follows. Folders made before a failure stay.
      if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return kPathCannotCreate;
      if (!IsFolder(folder)) return kPathCannotCreate;
    }
    start = end + 1;
  }
  return kPathValid;
}

int CheckFolder(const std::string& path) {
  int result = WalkFolderPath(path, false);
  // A path naming an existing file passes the syntax walk, so it is refused here.
  if (result == kPathValid && Exists(path) && !IsFolder(path)) result = kPathInvalid;
  if (result != kPathValid) {
    Refuse(path, result);
    return result;
  }
  if (IsFolder(path)) return kPathValid;
  const std::string question =
      "The folder:\n\n" + path + "\n\ndoes not exist. Do you want the folder to be created?";
  if (ShowMsgBoxCode(question.c_str(), kBoxYesNo | kIconQuestion) != kIdYes) return -1;
  result = WalkFolderPath(path, true);
  if (result != kPathValid) Refuse(path, result);
  return result;
}

}  // namespace zx::app
