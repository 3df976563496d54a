// The hex dump on paper as a reader sees it: a printer that keeps every run of text and every
// line drawn on each page, and checks of the page's layout over dumps of one page, of several
// pages, of exactly full pages, of nothing, and on paper narrower than the text.
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPaintEngine>
#include <QPrintEngine>
#include <QPrinter>
#include <QTextItem>

#include <algorithm>
#include <climits>
#include <map>
#include <string>
#include <vector>

#include "app/message_log.h"
#include "buffers/buffer.h"
#include "tests/ui/ui_fixture.h"
#include "ui/hex_dump_print.h"

namespace {

using zx::app::MessageLog;

// A sheet of paper at 1200 dots per inch that records what is painted on it, page by page.
class Paper final : public QPaintEngine, public QPrintEngine {
 public:
  struct Run {
    int page;
    QPointF at;  // the baseline's left end
    QString text;
    qreal width, ascent, descent;
    QFont font;
  };
  struct Rule {
    int page;
    QLineF line;
  };

  Paper(int width, int height, bool opens = true)
      : QPaintEngine(QPaintEngine::AllFeatures), width_(width), height_(height), opens_(opens) {}

  std::vector<Run> runs;
  std::vector<Rule> rules;
  int pages = 0;   // pages begun
  int others = 0;  // anything drawn that is neither text nor a line

  // Paint engine.
  bool begin(QPaintDevice*) override {
    if (!opens_) return false;
    active_ = true;
    pages = 1;
    return true;
  }
  bool end() override {
    active_ = false;
    return true;
  }
  void updateState(const QPaintEngineState&) override {}
  Type type() const override { return QPaintEngine::User; }
  void drawTextItem(const QPointF& at, const QTextItem& item) override {
    runs.push_back(
        {pages, at, item.text(), item.width(), item.ascent(), item.descent(), item.font()});
  }
  void drawLines(const QLineF* lines, int n) override {
    for (int i = 0; i < n; ++i)
      rules.push_back({pages, lines[i]});
  }
  void drawLines(const QLine* lines, int n) override {
    for (int i = 0; i < n; ++i)
      rules.push_back({pages, QLineF(lines[i])});
  }
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override { ++others; }
  void drawRects(const QRectF*, int) override { ++others; }
  void drawRects(const QRect*, int) override { ++others; }
  void drawPath(const QPainterPath&) override { ++others; }
  void drawPolygon(const QPointF*, int, PolygonDrawMode) override { ++others; }
  void drawPolygon(const QPoint*, int, PolygonDrawMode) override { ++others; }
  void drawEllipse(const QRectF&) override { ++others; }
  void drawPoints(const QPointF*, int) override { ++others; }
  void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {
    ++others;
  }

  // Print engine.
  void setProperty(PrintEnginePropertyKey, const QVariant&) override {}
  QVariant property(PrintEnginePropertyKey) const override { return {}; }
  bool newPage() override {
    ++pages;
    return true;
  }
  bool abort() override { return false; }
  QPrinter::PrinterState printerState() const override {
    return active_ ? QPrinter::Active : QPrinter::Idle;
  }
  int metric(QPaintDevice::PaintDeviceMetric id) const override {
    switch (id) {
      case QPaintDevice::PdmWidth:
        return width_;
      case QPaintDevice::PdmHeight:
        return height_;
      case QPaintDevice::PdmWidthMM:
        return width_ * 254 / 12000;
      case QPaintDevice::PdmHeightMM:
        return height_ * 254 / 12000;
      case QPaintDevice::PdmDpiX:
      case QPaintDevice::PdmDpiY:
      case QPaintDevice::PdmPhysicalDpiX:
      case QPaintDevice::PdmPhysicalDpiY:
        return 1200;
      case QPaintDevice::PdmNumColors:
        return INT_MAX;
      case QPaintDevice::PdmDepth:
        return 32;
      case QPaintDevice::PdmDevicePixelRatio:
        return 1;
      case QPaintDevice::PdmDevicePixelRatioScaled:
        return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
    }
    return 0;
  }

 private:
  int width_, height_;
  bool opens_;
  bool active_ = false;
};

// A printer whose pages are that paper.
class PaperPrinter : public QPrinter {
 public:
  explicit PaperPrinter(Paper* paper) : QPrinter(QPrinter::HighResolution) {
    setEngines(paper, paper);
  }
};

// One printed line of text: the runs on one baseline of a page, joined left to right.
struct Printed {
  qreal baseline = 0, left = 0, right = 0, ascent = 0, descent = 0;
  QString text;
  QFont font;
};

// The lines of text of each page (pages 1..n), top to bottom.
std::map<int, std::vector<Printed>> LinesByPage(const Paper& paper) {
  std::map<int, std::map<qreal, std::vector<Paper::Run>>> runs;
  for (const Paper::Run& run : paper.runs)
    runs[run.page][run.at.y()].push_back(run);
  std::map<int, std::vector<Printed>> pages;
  for (auto& [page, byBaseline] : runs) {
    for (auto& [baseline, parts] : byBaseline) {
      std::sort(parts.begin(), parts.end(),
                [](const Paper::Run& a, const Paper::Run& b) { return a.at.x() < b.at.x(); });
      Printed line;
      line.baseline = baseline;
      line.left = parts.front().at.x();
      line.font = parts.front().font;
      for (const Paper::Run& part : parts) {
        line.text += part.text;
        line.right = std::max(line.right, part.at.x() + part.width);
        line.ascent = std::max(line.ascent, part.ascent);
        line.descent = std::max(line.descent, part.descent);
      }
      pages[page].push_back(line);
    }
  }
  return pages;
}

enum class Range { kGiven, kTwoFullPages, kEmptyBuffer };

struct PrintCase {
  const char* name;
  int width, height;  // the paper, in dots at 1200 dpi
  Range range;
  uint32_t start, count;  // the print range of kGiven, in bytes
  int pages;              // the pages expected; 0: more than two
};

class PrintedPage : public ::testing::Test {
 protected:
  PrintedPage() { zx::test::TestApplication(); }
  zx::test::TempDir dataDir;
};

// Every page reads as one: its header ("Page p of n" exact) at the top, the rule halfway
// between the header and the first row and clear of both, the rows one line apart in address
// order continuing from page to page, every page but the last full down to a foot of three
// lines, the block centred on the paper (from its left edge when the paper is narrower),
// nothing below the paper's foot and nothing else drawn.
TEST_F(PrintedPage, EveryPageShowsItsHeaderRuleAndRowsInPlace) {
  // 3000 dots hold eight rows of 10-point type (the header and the margins take seven lines).
  const PrintCase cases[] = {
      {"several pages, the last part full", 9000, 3000, Range::kGiven, 0x13, 0x235, 0},
      {"one row on one page", 9000, 3000, Range::kGiven, 0x40, 5, 1},
      {"exactly two full pages and no blank third", 9000, 3000, Range::kTwoFullPages, 0, 0, 2},
      {"an empty buffer: the header and the rule alone", 9000, 3000, Range::kEmptyBuffer, 0, 0, 1},
      {"paper narrower than the text", 5000, 3000, Range::kGiven, 0x20, 0x300, 0},
  };
  TBuffer buffer(0x1000, 4);
  for (int i = 0; i < 0x1000; ++i) {
    const uint8_t byte = static_cast<uint8_t>(i * 7 + (i >> 8));
    buffer.Write(&byte, i, 1);
  }
  size_t rowsPerPage = 0;  // as the first case's first page holds them
  for (const PrintCase& c : cases) {
    SCOPED_TRACE(c.name);
    MessageLog log(dataDir.path(), "Messager7pl", 0);
    if (c.range == Range::kEmptyBuffer) {
      log.SetPrintRange(0);
    } else {
      log.SetPrintRange(0x1000);
      const uint32_t count =
          c.range == Range::kTwoFullPages ? 2 * 16 * static_cast<uint32_t>(rowsPerPage) : c.count;
      ASSERT_TRUE(log.SetPrintRange(c.start, c.start + count - 1));
    }
    log.SetPrintTitle("EPROM 27C256 at 0x0013");
    Paper paper(c.width, c.height);
    PaperPrinter printer(&paper);
    ASSERT_EQ(zx::ui::PrintHexDump(printer, log, &buffer), zx::ui::PrintResult::kPrinted);
    EXPECT_EQ(paper.others, 0);
    if (c.pages != 0) {
      EXPECT_EQ(paper.pages, c.pages);
    } else {
      EXPECT_GT(paper.pages, 2);
    }
    ASSERT_GE(paper.pages, 1) << "no page printed";
    const auto lines = LinesByPage(paper);
    ASSERT_EQ(static_cast<int>(lines.size()), paper.pages) << "a page without a header";
    std::vector<std::string> rows;  // every row printed, page after page
    std::vector<size_t> rowsOn;     // the rows of each page
    std::vector<qreal> headerAt, ruleAt;
    for (int page = 1; page <= paper.pages; ++page) {
      SCOPED_TRACE("page " + std::to_string(page));
      ASSERT_EQ(lines.count(page), 1u);
      const std::vector<Printed>& onPage = lines.at(page);
      const Printed& header = onPage.front();
      EXPECT_EQ(header.text.toStdString(), log.PageHeader(page, paper.pages));
      // 10-point type of fixed pitch, so the columns of the rows line up under the header:
      // Courier New, else the system's fixed-pitch face.
      EXPECT_EQ(header.font.pointSizeF(), 10.0);
      EXPECT_EQ(QFontInfo(header.font).family(),
                QFontDatabase::hasFamily("Courier New")
                    ? QString("Courier New")
                    : QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family());
      const qreal pitch = (header.right - header.left) / header.text.size();
      const int line = QFontMetrics(header.font, &printer).lineSpacing();
      std::vector<QLineF> pageRules;
      for (const Paper::Rule& rule : paper.rules)
        if (rule.page == page) pageRules.push_back(rule.line);
      ASSERT_EQ(pageRules.size(), 1u) << "one rule under the header";
      const QLineF rule = pageRules.front();
      headerAt.push_back(header.baseline);
      ruleAt.push_back(rule.y1());
      EXPECT_EQ(rule.y1(), rule.y2()) << "the rule runs across the page";
      EXPECT_GT(header.baseline - header.ascent, 0) << "the header inside the paper";
      EXPECT_GT(rule.y1(), header.baseline + header.descent) << "the rule under the header";
      // The block: header, rule and rows share one left edge, the rule as wide as the header.
      EXPECT_EQ(rule.x1(), header.left);
      EXPECT_NEAR(rule.x2(), header.right, 1.0);
      if (c.width >= header.right - header.left) {
        EXPECT_NEAR(rule.x1() + rule.x2(), c.width, 1.0) << "centred on the paper";
      } else {
        EXPECT_EQ(rule.x1(), 0) << "from the paper's left edge";
      }
      rowsOn.push_back(onPage.size() - 1);
      if (onPage.size() == 1) {
        EXPECT_LT(rule.y1(), header.baseline + 2 * line) << "the rule close under the header";
        continue;
      }
      const Printed& first = onPage[1];
      EXPECT_LT(rule.y1(), first.baseline - first.ascent) << "the rule over the first row";
      EXPECT_NEAR(2 * rule.y1(), header.baseline + first.baseline, 1.0)
          << "the rule halfway between the header and the first row";
      for (size_t k = 1; k < onPage.size(); ++k) {
        const Printed& row = onPage[k];
        rows.push_back(row.text.toStdString());
        EXPECT_EQ(row.left, header.left) << rows.back();
        EXPECT_NEAR(row.right - row.left, pitch * row.text.size(), 0.5) << rows.back();
        EXPECT_LE(row.baseline + row.descent, c.height) << "below the paper's foot";
        if (k > 1) {
          EXPECT_EQ(row.baseline - onPage[k - 1].baseline, line) << "one line apart";
        }
      }
      if (page < paper.pages) {
        const qreal foot = c.height - onPage.back().baseline;
        EXPECT_GE(foot, 3 * line) << "a full page keeps three lines at its foot";
        EXPECT_LT(foot, 4 * line) << "a full page has no room for another row";
      }
    }
    // Every page alike: the header and the rule at the same height, every page but the last
    // as full as the first, the last holding at least one row and no more.
    for (size_t page = 1; page < headerAt.size(); ++page) {
      EXPECT_EQ(headerAt[page], headerAt[0]);
      EXPECT_EQ(ruleAt[page], ruleAt[0]);
    }
    if (rowsPerPage == 0) rowsPerPage = rowsOn.front();
    for (size_t page = 0; page + 1 < rowsOn.size(); ++page)
      EXPECT_EQ(rowsOn[page], rowsPerPage) << "page " << page + 1;
    if (c.range != Range::kEmptyBuffer) {
      EXPECT_GE(rowsOn.back(), 1u);
      EXPECT_LE(rowsOn.back(), rowsPerPage);
    }
    // The rows: every row of the dump once, in address order.
    std::vector<std::string> expected;
    for (uint32_t r = 0; r < log.RowCount(); ++r)
      expected.push_back(log.DumpRow(&buffer, r));
    EXPECT_EQ(rows, expected);
  }
}

// A print that cannot go on fails and leaves the paper as it was: a printer that does not
// open, and paper with no room for a row below the header (nothing begun, no blank sheet).
TEST_F(PrintedPage, APrintThatCannotGoOnFailsWithoutASheet) {
  TBuffer buffer(0x100, 4);
  MessageLog log(dataDir.path(), "Messager7pl", 0);
  log.SetPrintRange(0x100);
  const struct {
    const char* name;
    int height;
    bool opens;
    zx::ui::PrintResult result;
  } cases[] = {{"a printer that does not open", 3000, false, zx::ui::PrintResult::kNotOpened},
               {"paper with no room for a row", 1200, true, zx::ui::PrintResult::kNoRoom}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Paper paper(9000, c.height, c.opens);
    PaperPrinter printer(&paper);
    EXPECT_EQ(zx::ui::PrintHexDump(printer, log, &buffer), c.result);
    EXPECT_EQ(paper.pages, 0);
    EXPECT_TRUE(paper.runs.empty());
    EXPECT_TRUE(paper.rules.empty());
  }
}

}  // namespace
