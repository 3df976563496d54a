// The checks of the folder chooser on POSIX paths: the syntax walk of a typed folder (and the
// creation of the folders it names), and the check that runs when the chooser is confirmed,
// with its messages and its question.
//
// A folder is an absolute path: '/' alone, or '/' followed by names separated by single '/'
// and not ending with one. A name is not empty, does not begin with a blank or a tab, does not
// end with a blank, a tab or '.' (so "." and ".." are refused), and holds no control
// character and none of '"', '*', ':', '<', '>', '?', '\' and '|' (the names every system
// the data files travel to accepts).
#pragma once

#include <string>

namespace zx::app {

enum PathWalkResult : int { kPathValid = 0, kPathInvalid = 1, kPathCannotCreate = 2 };

// The longest folder path the chooser takes.
inline constexpr size_t kMaxFolderPath = 4095;

bool IsValidFolderName(const std::string& name);
// Walks the path: kPathInvalid when it is not a folder path as above; with `create` every
// folder along it is made when missing and must be a folder afterwards (kPathCannotCreate).
int WalkFolderPath(const std::string& path, bool create);
// The check of the chooser's OK: 0 accepts the folder (it exists, or was just created after
// the user agreed); otherwise the chooser stays open: 1 invalid, 2 cannot be created (both
// after their message), -1 the user did not want a missing folder created.
int CheckFolder(const std::string& path);

}  // namespace zx::app
