/*
 * Prints a range of buffer rows as text, page by page, at whatever resolution the given device
 * has. The font is measured on the device first, that measure settles how many rows fit a page,
 * and only then does the painter start, so a page without room is reported before drawing begins.
 */
#include "ui/hex_dump_print.h"

#include <QFont>
#include <QFontMetrics>
#include <QPagedPaintDevice>
#include <QPainter>

#include "app/message_log.h"

namespace zx::ui {

PrintResult PrintHexDump(QPagedPaintDevice& device, const app::MessageLog& log,
                         const TBuffer* buffer) {
  QFont font("Courier New");
  font.setStyleHint(QFont::TypeWriter);
  font.setPointSize(10);
  const QFontMetrics metrics(font, &device);
  const int lineHeight = metrics.lineSpacing();
  const int textWidth = metrics.horizontalAdvance(app::kPrintRuler);
  const uint32_t rows = log.RowCount();
  const app::PrintLayout layout = app::ComputePrintLayout(rows, device.height(), lineHeight);
  if (layout.pageCount == 0) return PrintResult::kNoRoom;
  QPainter painter(&device);
  if (!painter.isActive()) return PrintResult::kNotOpened;
  painter.setFont(font);
  const int left = std::max(0, (device.width() - textWidth) / 2);
  for (int page = 1; page <= layout.pageCount; ++page) {
    if (page > 1) device.newPage();
    painter.drawText(left, 2 * lineHeight,
                     QString::fromStdString(log.PageHeader(page, layout.pageCount)));
    // With a line height of 20 the header's baseline is at 40, this rule at 70 and the first row's
    // baseline at 100.
    const int y = 2 * lineHeight + (3 * lineHeight) / 2;
    painter.drawLine(left, y, left + textWidth, y);
    // Without rows the unsigned `rows - 1` below would wrap to a huge last row.
    if (rows == 0) continue;
    // With 50 rows a page and 120 in all, page 2 prints rows 50 to 99 and page 3 rows 100 to 119.
    const uint64_t first =
        static_cast<uint64_t>(page - 1) * static_cast<uint64_t>(layout.rowsPerPage);
    const uint64_t last =
        std::min<uint64_t>(rows - 1, first + static_cast<uint64_t>(layout.rowsPerPage) - 1);
    for (uint64_t r = first; r <= last; ++r)
      painter.drawText(left, static_cast<int>(r - first + 5) * lineHeight,
                       QString::fromStdString(log.DumpRow(buffer, static_cast<uint32_t>(r))));
  }
  return PrintResult::kPrinted;
}

}  // namespace zx::ui
