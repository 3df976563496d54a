/*
 * Converts the main window's placement to and from settings values and fits a rectangle to the
 * screens. ReadPlacement starts from the defaults of WindowPlacement and replaces a number or the
 * rectangle only when it passes its check, so a bad entry costs just itself. Reading does not look
 * at the screens; fitting the result is a separate call to PlaceOnScreens.
 */
#include "app/qt/window_placement.h"

#include <QSettings>
#include <QStringList>

#include <algorithm>

namespace zx::app {

namespace {
constexpr char kSection[] = "Window size";
constexpr int kMinWidth = 320;
constexpr int kMinHeight = 200;
}  // namespace

bool ParseRectText(const QString& text, QRect* out) {
  const QStringList fields = text.split(' ');
  if (fields.size() != 4) return false;
  int v[4];
  for (int i = 0; i < 4; ++i) {
    bool ok = false;
    v[i] = fields[i].toInt(&ok, 10);
    // Only the form the writer makes: no sign but a minus, no blank, no extra leading zero.
    if (!ok || v[i] < -kPlacementLimit || v[i] > kPlacementLimit ||
        fields[i] != QString::asprintf("%04d", v[i]))
      return false;
  }
  // The text's right and bottom lie one past the last pixel, while QRect's corners are inclusive:
  // "0000 0000 0660 0480" becomes columns 0 to 659, 660 wide.
  if (v[2] <= v[0] || v[3] <= v[1]) return false;
  *out = QRect(QPoint(v[0], v[1]), QPoint(v[2] - 1, v[3] - 1));
  return true;
}

QString RectText(const QRect& r) {
  const int w = std::clamp(r.width(), 1, 2 * kPlacementLimit);
  const int h = std::clamp(r.height(), 1, 2 * kPlacementLimit);
  // The size is limited first: with w at most 200000, the upper bound 100000 - w cannot fall below
  // -100000, as std::clamp requires.
  const int x = std::clamp(r.left(), -kPlacementLimit, kPlacementLimit - w);
  const int y = std::clamp(r.top(), -kPlacementLimit, kPlacementLimit - h);
  return QString::asprintf("%04d %04d %04d %04d", x, y, x + w, y + h);
}

WindowPlacement ReadPlacement(QSettings& settings) {
  WindowPlacement p;
  settings.beginGroup(kSection);
  ParseRectText(settings.value("Rect").toString(), &p.normal);
  p.minimised = settings.value("icon", 0).toInt() == 1;
  p.maximised = settings.value("max", 0).toInt() == 1;
  const int cy = settings.value("cyCur", 210).toInt();
  const int cyMin = settings.value("cyMin", 0).toInt();
  if (cy >= 0 && cy <= kPlacementLimit) p.logHeight = cy;
  if (cyMin >= 0 && cyMin <= kPlacementLimit) p.logMinimum = cyMin;
  settings.endGroup();
  return p;
}

void WritePlacement(QSettings& settings, const WindowPlacement& p) {
  settings.beginGroup(kSection);
  settings.setValue("Rect", RectText(p.normal));
  settings.setValue("icon", p.minimised ? 1 : 0);
  settings.setValue("max", p.maximised ? 1 : 0);
  settings.setValue("cyCur", p.logHeight);
  settings.setValue("cyMin", p.logMinimum);
  settings.endGroup();
}

QRect ClampToScreen(const QRect& rect, const QRect& screen) {
  if (screen.isEmpty()) return rect;
  const int w =
      std::min(std::max(rect.width(), std::min(kMinWidth, screen.width())), screen.width());
  const int h =
      std::min(std::max(rect.height(), std::min(kMinHeight, screen.height())), screen.height());
  // right() is the last column inside, hence the + 1: on a screen 1920 wide from 0, a window 660
  // wide starts at 1260 at most.
  const int x = std::clamp(rect.left(), screen.left(), screen.right() + 1 - w);
  const int y = std::clamp(rect.top(), screen.top(), screen.bottom() + 1 - h);
  return QRect(x, y, w, h);
}

QRect PlaceOnScreens(const QRect& rect, const QList<QRect>& screens) {
  if (screens.isEmpty()) return rect;
  const QRect* best = &screens.front();
  // Only a larger area replaces the choice, so a tie keeps the earlier screen and no overlap keeps
  // the first.
  qint64 bestArea = 0;
  for (const QRect& screen : screens) {
    const QRect common = screen.intersected(rect);
    const qint64 area = static_cast<qint64>(common.width()) * common.height();
    if (area > bestArea) {
      best = &screen;
      bestArea = area;
    }
  }
  return ClampToScreen(rect, *best);
}

}  // namespace zx::app
