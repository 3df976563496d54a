/*
 * Turns a plug-in name into a loaded module: the name is matched first, then joined to the folder
 * path, opened and checked for its entry points. Each failure returns null with a reason, and
 * success hands the library handle to the returned object.
 */
#include "kit/plugin_loader.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

#include "platform/folders.h"

namespace zx {

bool IsPluginName(const char* name) {
  if (name == nullptr) return false;
  for (const auto& port : kKpPluginNames) {
    for (const char* known : port) {
      if (std::strcmp(name, known) == 0) return true;
    }
  }
  return false;
}

std::string PluginFolder() {
  const char* runtime = std::getenv("ZX_RUNTIME_DIR");
  // A relative or empty value is ignored; "/opt/rt" gives "/opt/rt/plugins/".
  std::string folder = runtime != nullptr && runtime[0] == '/' ? runtime : ProgramFolder();
  if (folder.back() != '/') folder.push_back('/');
  return folder + "plugins/";
}

std::unique_ptr<PluginModule> PluginModule::Load(const char* name, std::string* error) {
  if (!IsPluginName(name)) {
    *error = "not a plug-in name";
    return nullptr;
  }
  const std::string path = PluginFolder() + name + ".so";
  // RTLD_NOW makes an unresolved function fail here, not at its first call; RTLD_LOCAL keeps the
  // modules' identical KP_ names apart.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = dlerror();
    *error = reason != nullptr ? reason : "cannot load " + path;
    return nullptr;
  }
  auto init = reinterpret_cast<KP_FUNC_INIT>(dlsym(library, "KP_Init"));
  // Only KP_Init is kept; the other three are looked up just to reject an incomplete module.
  const bool complete = init != nullptr && dlsym(library, "KP_Open") != nullptr &&
                        dlsym(library, "KP_Call") != nullptr &&
                        dlsym(library, "KP_Close") != nullptr;
  if (!complete) {
    // No PluginModule owns the handle yet, so it is closed here.
    dlclose(library);
    *error = path + " does not export the plug-in entry points";
    return nullptr;
  }
  return std::unique_ptr<PluginModule>(new PluginModule(library, init));
}

PluginModule::~PluginModule() {
  // Pointers into the module, Init() included, must not be used after this.
  dlclose(library_);
}

}  // namespace zx
