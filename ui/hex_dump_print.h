// The buffer's hex dump on a printer (or a PDF file): a header with the title and the page
// number, a rule, and the rows of the print range, in Courier New 10 pt.
#pragma once

class QPagedPaintDevice;
class TBuffer;

namespace zx::app {
class MessageLog;
}

namespace zx::ui {

enum class PrintResult { kPrinted, kNoRoom, kNotOpened };

// Draws every page. Nothing is drawn when a page has no room for a row (kNoRoom) or the
// printer or its file does not open (kNotOpened).
PrintResult PrintHexDump(QPagedPaintDevice& device, const app::MessageLog& log,
                         const TBuffer* buffer);

}  // namespace zx::ui
