// The main window's placement in the settings ("Window size": "Rect", "icon", "max", "cyCur",
// "cyMin"), read with every value checked and the window clamped to the screen it is shown on.
#pragma once

#include <QList>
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

// The farthest from the origin a saved corner may lie (the window systems' coordinates are
// far smaller).
inline constexpr int kPlacementLimit = 100000;

// "%04d %04d %04d %04d": left, top, right and bottom, each as "%04d" writes it (at least four
// characters, a minus sign among them; a number of five digits takes five) and separated by
// single blanks. False (placement unchanged) when the text is not exactly of that form, a
// number lies beyond kPlacementLimit, or the rectangle is empty or reversed.
bool ParseRectText(const QString& text, QRect* out);
// The text of the rectangle, which ParseRectText always takes back: one that is empty or
// reaches beyond kPlacementLimit is first given a size of at least 1 x 1 and moved inside.
QString RectText(const QRect& rect);

WindowPlacement ReadPlacement(QSettings& settings);
void WritePlacement(QSettings& settings, const WindowPlacement& placement);

// The rectangle moved and cut so that it lies inside `screen` and is at least 320 x 200
// (or the screen, when smaller).
QRect ClampToScreen(const QRect& rect, const QRect& screen);
// The rectangle brought onto the screen that holds most of it, or onto the first screen (the
// primary) when it lies off every screen, and clamped there. No screens: unchanged.
QRect PlaceOnScreens(const QRect& rect, const QList<QRect>& screens);

}  // namespace zx::app
