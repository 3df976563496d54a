// The folders the program works with: its own folder, the folder that was current at
// start-up, the per-user data folder and the documents folder.
//
// Every folder text ends with '/'.
#pragma once

#include <string>

namespace zx {

// The folder that holds the running executable (from /proc/self/exe).
std::string ProgramFolder();

// The per-user data folder: $ZX_DATA_DIR when set, else
// $XDG_DATA_HOME (or ~/.local/share) + "/Kestrelon Rizirired Corp./Zentrix-R7PL_USB/".
// The folder is created on first use; `error` receives the reason when that fails.
std::string DataFolder(std::string* error = nullptr);

// The folder of the USB lock file: $XDG_RUNTIME_DIR when set, else the data folder.
std::string DocumentsFolder();

// The current folder as an absolute path.
std::string CurrentFolder();

// Creates a folder and its parents; true when it exists afterwards.
bool MakeFolders(const std::string& path);

// A short description of the operating system ("Linux 6.1.0 x86_64").
std::string OsDescription();

}  // namespace zx
