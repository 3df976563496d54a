// The pictures of the toolbar's buttons: one for each command the toolbar holds, so that the
// whole toolbar fits in the window's first width (the command's name is the button's tooltip).
#pragma once

#include <QIcon>

namespace zx::ui {

// The size of every picture, in pixels.
inline constexpr int kToolbarIconSize = 24;

// The picture of the command's button; a null icon for a command the toolbar does not hold.
QIcon ToolbarIcon(int command);

}  // namespace zx::ui
