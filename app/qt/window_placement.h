// The main window's placement in the settings ("Window size": "Rect", "icon", "max", "cyCur",
// "cyMin"), read with every value checked and the window clamped to the screen it is shown on.
#pragma once

#include <QRect>
#include <QString>

class QSettings;

namespace zx::app {

struct WindowPlacement {
  QRect normal{0, 0, 660, 480};  // left, top, right, bottom in the file
  bool minimised = false;
  bool maximised = false;
  int logHeight = 210;  // the message log's row of the splitter
  int logMinimum = 0;
};

// "%04d %04d %04d %04d": four numbers at characters 0, 5, 10 and 15; false (placement
// unchanged) when the text is not of that form or the rectangle is empty or reversed.
bool ParseRectText(const QString& text, QRect* out);
QString RectText(const QRect& rect);

WindowPlacement ReadPlacement(QSettings& settings);
void WritePlacement(QSettings& settings, const WindowPlacement& placement);

// The rectangle moved and cut so that it lies inside `screen` and is at least 320 x 200
// (or the screen, when smaller).
QRect ClampToScreen(const QRect& rect, const QRect& screen);

}  // namespace zx::app
