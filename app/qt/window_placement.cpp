#include "app/qt/window_placement.h"

#include <QSettings>

#include <algorithm>

namespace zx::app {

namespace {
constexpr char kSection[] = "Window size";
constexpr int kMinWidth = 320;
constexpr int kMinHeight = 200;
constexpr int kLimit = 100000;
}  // namespace

bool ParseRectText(const QString& text, QRect* out) {
  if (text.size() != 19) return false;
  int v[4];
  for (int i = 0; i < 4; ++i) {
    bool ok = false;
    const QString field = text.mid(i * 5, 4);
    if (i < 3 && text[i * 5 + 4] != ' ') return false;
    v[i] = field.trimmed().toInt(&ok, 10);
    if (!ok || v[i] < -9999 || v[i] > 9999) return false;
  }
  if (v[2] <= v[0] || v[3] <= v[1]) return false;
  *out = QRect(QPoint(v[0], v[1]), QPoint(v[2] - 1, v[3] - 1));
  return true;
}

QString RectText(const QRect& r) {
  auto field = [](int v) {
    v = std::clamp(v, -999, 9999);
    return QString("%1").arg(v, 4, 10, QChar('0'));
  };
  return field(r.left()) + " " + field(r.top()) + " " + field(r.right() + 1) + " " +
         field(r.bottom() + 1);
}

WindowPlacement ReadPlacement(QSettings& settings) {
  WindowPlacement p;
  settings.beginGroup(kSection);
  ParseRectText(settings.value("Rect").toString(), &p.normal);
  p.minimised = settings.value("icon", 0).toInt() == 1;
  p.maximised = settings.value("max", 0).toInt() == 1;
  const int cy = settings.value("cyCur", 210).toInt();
  const int cyMin = settings.value("cyMin", 0).toInt();
  if (cy >= 0 && cy <= kLimit) p.logHeight = cy;
  if (cyMin >= 0 && cyMin <= kLimit) p.logMinimum = cyMin;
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
  const int x = std::clamp(rect.left(), screen.left(), screen.right() + 1 - w);
  const int y = std::clamp(rect.top(), screen.top(), screen.bottom() + 1 - h);
  return QRect(x, y, w, h);
}

}  // namespace zx::app
