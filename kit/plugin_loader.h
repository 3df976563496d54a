// Loading the plug-in modules: only the six fixed names, only from the program's own plug-in
// folder.
#pragma once

#include <memory>
#include <string>

#include "engine/link/kp_contract.h"

namespace zx {

// True for "ZXKPE1".."ZXKPE3" and "ZXKPB1".."ZXKPB3", exactly.
bool IsPluginName(const char* name);

// The program's plug-in folder, ending with '/': "plugins/" in the program's runtime folder
// ($ZX_RUNTIME_DIR when it is set to an absolute path, as the build sets it for tests; else
// the folder of the executable).
std::string PluginFolder();

// One loaded module (dlopen'ed from the plug-in folder; closed with the object).
class PluginModule {
 public:
  // Loads the module of a plug-in name; nullptr (with the reason in *error) when the name is
  // not one of the six, the file is missing or does not export the plug-in entry points.
  static std::unique_ptr<PluginModule> Load(const char* name, std::string* error);
  ~PluginModule();
  PluginModule(const PluginModule&) = delete;
  PluginModule& operator=(const PluginModule&) = delete;

  KP_FUNC_INIT Init() const { return init_; }

 private:
  PluginModule(void* library, KP_FUNC_INIT init) : library_(library), init_(init) {}

  void* library_;
  KP_FUNC_INIT init_;
};

}  // namespace zx
