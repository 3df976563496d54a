/*
 * Resolves folders from the environment and the kernel, each lookup falling back to another
 * answer. Creation on disk happens in MakeFolders, which DataFolder calls and DocumentsFolder
 * reaches when it has no runtime folder. Nothing is cached, so a changed variable shows at the
 * next call.
 */
#include "platform/folders.h"

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace zx {
namespace {

std::string WithSlash(std::string path) {
  if (path.empty() || path.back() != '/') path.push_back('/');
  return path;
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

}  // namespace

std::string ProgramFolder() {
  std::error_code ec;
  const std::string path = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  const size_t slash = path.rfind('/');
  // The slash is kept: "/opt/zx/app" gives "/opt/zx/".
  if (ec || slash == std::string::npos) return CurrentFolder();
  return path.substr(0, slash + 1);
}

std::string CurrentFolder() {
  std::error_code ec;
  const std::string path = std::filesystem::current_path(ec).string();
  if (ec || path.empty()) return "./";
  return WithSlash(path);
}

bool MakeFolders(const std::string& path) {
  if (path.empty()) return false;
  std::string partial;
  size_t pos = 0;
  while (pos != std::string::npos) {
    // Searching from pos + 1 steps over a leading '/', so mkdir never gets an empty name: "/a/b/"
    // tries "/a", "/a/b", then "/a/b/".
    pos = path.find('/', pos + 1);
    partial = path.substr(0, pos);
    if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  // EEXIST is also what a plain file of that name gives, so the result rests on this check.
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string DataFolder(std::string* error) {
  std::string folder = Env("ZX_DATA_DIR");
  if (folder.empty()) {
    std::string base = Env("XDG_DATA_HOME");
    if (base.empty()) {
      const std::string home = Env("HOME");
      base = (home.empty() ? std::string("/tmp") : home) + "/.local/share";
    }
    folder = WithSlash(base) + "Kestrelon Rizirired Corp./Zentrix-R7PL_USB";
  }
  folder = WithSlash(folder);
  // The path is returned even when it could not be made; only `error` tells the caller.
  if (!MakeFolders(folder) && error) {
    *error = "cannot create the data folder " + folder + ": " + std::strerror(errno);
  }
  return folder;
}

std::string DocumentsFolder() {
  const std::string runtime = Env("XDG_RUNTIME_DIR");
  if (!runtime.empty()) return WithSlash(runtime);
  return DataFolder();
}

std::string OsDescription() {
  struct utsname u {};
  if (uname(&u) != 0) return "Linux";
  return std::string(u.sysname) + " " + u.release + " " + u.machine;
}

}  // namespace zx
