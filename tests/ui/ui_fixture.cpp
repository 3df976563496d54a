#include "tests/ui/ui_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <vector>

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSizeGrip>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QWhatsThis>

#include "engine/link/engine_state.h"
#include "services/shell.h"
#include "streams/file_helpers.h"

namespace zx::test {

namespace {

struct Expected {
  std::string className;
  std::function<void(QWidget*)> act;
};
std::deque<Expected> gExpected;
// Cleared when the window goes, so that a new dialog at the same address is not taken for it.
QPointer<QWidget> gLastHandled;

// The boxes the windows raise themselves, by the start of their texts (a field refused, help or
// printing that failed, a search that found nothing, a self test without an item): each tells
// with the exclamation mark, under the product's caption, and offers OK alone.
const char* const kWindowBoxes[] = {
    "Invalid characters found: ",
    "Value must be in the range ",
    "The help file ",
    "The page has no room for the buffer's rows !",
    "The printer or its file",
    "Search pattern not found !",
    "Please choose at least one test item !",
};

void ExpectWindowBoxLooks(QMessageBox* box) {
  const QString text = box->text();
  bool windows = false;
  for (const char* start : kWindowBoxes)
    windows = windows || text.startsWith(QString::fromUtf8(start));
  if (!windows) return;
  EXPECT_EQ(box->icon(), QMessageBox::Warning) << text.toStdString();
  EXPECT_EQ(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok))
      << text.toStdString();
  EXPECT_EQ(box->windowTitle().toStdString(), ProductName()) << text.toStdString();
}

void Poll() {
  if (gExpected.empty()) return;
  QWidget* modal = QApplication::activeModalWidget();
  // The progress dialog of a running command and the mass-production window are not dialogs
  // the user answers.
  if (modal == nullptr || modal == gLastHandled || !modal->isVisible() ||
      modal->objectName() == "workDialog" || modal->objectName() == "massProductionDialog") {
    QTimer::singleShot(5, Poll);
    return;
  }
  gLastHandled = modal;
  // A later dialog may be made at the same address once this one is gone.
  QObject::connect(modal, &QObject::destroyed, [] { gLastHandled = nullptr; });
  if (std::getenv("ZX_TEST_TRACE"))
    fprintf(stderr, "modal %s %s\n", modal->metaObject()->className(),
            modal->objectName().toStdString().c_str());
  Expected next = std::move(gExpected.front());
  gExpected.pop_front();
  const QString actual = modal->metaObject()->className();
  if (actual != QString::fromStdString(next.className) &&
      modal->objectName() != QString::fromStdString(next.className)) {
    ADD_FAILURE() << "expected " << next.className << ", a " << actual.toStdString() << " ("
                  << modal->objectName().toStdString() << ") opened";
    modal->close();
  } else {
    if (auto* box = qobject_cast<QMessageBox*>(modal)) ExpectWindowBoxLooks(box);
    QPointer<QWidget> open(modal);
    next.act(modal);
    // An act that failed half-way leaves its dialog open: close it, so the test ends.
    if (open && open->isVisible() && ::testing::Test::HasFailure()) open->close();
  }
  if (!gExpected.empty()) QTimer::singleShot(5, Poll);
}

}  // namespace

namespace {

// The windows are laid out in the fonts every machine with fontconfig has (DejaVu, which
// fontconfig itself brings), with the system's own rules for choosing among them: a machine
// with more fonts installed (a "Courier New" stand-in of other widths) lays the dialogs out
// the same. Without DejaVu the system's fonts stay.
void UseTheBaseFonts(const std::string& folder) {
  const char* kDejaVu = "/usr/share/fonts/truetype/dejavu";
  if (!std::filesystem::is_directory(kDejaVu)) return;
  const std::string file = folder + "/fonts.conf";
  WriteFileText(file, std::string("<?xml version=\"1.0\"?>\n"
                                  "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
                                  "<fontconfig>\n  <dir>") +
                          kDejaVu + "</dir>\n  <cachedir>" + folder +
                          "/font-cache</cachedir>\n"
                          "  <include ignore_missing=\"yes\">/etc/fonts/conf.d</include>\n"
                          "</fontconfig>\n");
  setenv("FONTCONFIG_FILE", file.c_str(), 1);
}

}  // namespace

QApplication& TestApplication() {
  static int argc = 1;
  static char name[] = "zx_ui_test";
  static char* argv[] = {name, nullptr};
  // Qt's own settings (the file dialog's last folder and history) go to a folder of the test
  // program's own, not to the user's: a folder one test leaves there is no other's start.
  static TempDir qtSettings;
  static const bool isolated = setenv("XDG_CONFIG_HOME", qtSettings.path().c_str(), 1) == 0;
  (void)isolated;
  static const bool fonts = (UseTheBaseFonts(qtSettings.path()), true);
  (void)fonts;
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

void OnNextModal(const char* className, std::function<void(QWidget*)> act) {
  const bool idle = gExpected.empty();
  gExpected.push_back({className, std::move(act)});
  if (idle) QTimer::singleShot(5, Poll);
}

int PendingModals() {
  const int n = static_cast<int>(gExpected.size());
  gExpected.clear();
  gLastHandled = nullptr;
  return n;
}

void TypeInto(QLineEdit* edit, const QString& text) {
  if (edit == nullptr) {
    ADD_FAILURE() << "no field to type \"" << text.toStdString() << "\" into";
    return;
  }
  edit->setFocus();
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClicks(edit, text);
}

namespace {

bool LayoutHolds(QLayout* layout, const QWidget* w) {
  for (int i = 0; i < layout->count(); ++i) {
    QLayoutItem* item = layout->itemAt(i);
    if (item->widget() == w) return true;
    if (item->layout() != nullptr && LayoutHolds(item->layout(), w)) return true;
  }
  return false;
}

// A widget whose children are the dialog's own controls (not a control's inner parts): the
// dialog, a group box, a page, each inside the dialog by such widgets or tab pages alone.
bool Container(const QWidget* w, const QWidget* dialog) {
  for (const QWidget* up = w; up != dialog; up = up->parentWidget()) {
    const bool tabs = qobject_cast<const QStackedWidget*>(up) != nullptr ||
                      qobject_cast<const QTabWidget*>(up) != nullptr;
    const bool holder = qobject_cast<const QGroupBox*>(up) != nullptr ||
                        up->metaObject() == &QWidget::staticMetaObject;
    if (up == nullptr || (up == w ? !holder : !holder && !tabs)) return false;
  }
  return true;
}

std::string Name(const QWidget* w) {
  return (w->objectName().isEmpty() ? QString(w->metaObject()->className()) : w->objectName())
      .toStdString();
}

}  // namespace

void ExpectLaidOut(QWidget* dialog) {
  std::vector<QWidget*> controls;
  for (QWidget* w : dialog->findChildren<QWidget*>()) {
    // A control inside a part the dialog keeps folded away is not shown; the size grip lies in
    // the dialog's corner by itself.
    if (w->isWindow() || !w->isVisibleTo(dialog) || qobject_cast<QSizeGrip*>(w) != nullptr ||
        !Container(w->parentWidget(), dialog))
      continue;
    QLayout* layout = w->parentWidget()->layout();
    EXPECT_TRUE(layout != nullptr && LayoutHolds(layout, w)) << Name(w) << " is not laid out";
    EXPECT_TRUE(w->isVisible()) << Name(w);
    // Inside its parent: a layout the dialog is too small for pushes controls out of it.
    EXPECT_TRUE(w->parentWidget()->rect().contains(w->geometry()))
        << Name(w) << " lies outside " << Name(w->parentWidget());
    controls.push_back(w);
  }
  // No control lies over another of the same parent.
  for (size_t i = 0; i < controls.size(); ++i)
    for (size_t j = i + 1; j < controls.size(); ++j)
      if (controls[i]->parentWidget() == controls[j]->parentWidget())
        EXPECT_FALSE(controls[i]->geometry().intersects(controls[j]->geometry()))
            << Name(controls[i]) << " lies over " << Name(controls[j]);
}

namespace {

// The part of the window a control stands in: its nearest group box or tab page, else the window.
QWidget* PartOf(QWidget* w, QWidget* window) {
  for (QWidget* up = w->parentWidget(); up != nullptr && up != window; up = up->parentWidget()) {
    if (qobject_cast<QGroupBox*>(up) != nullptr) return up;
    if (qobject_cast<QStackedWidget*>(up->parentWidget()) != nullptr) return up;
  }
  return window;
}

struct ReadItem {
  QWidget* widget;
  QRect at;
  std::string name;
};

void AddReadingRows(QWidget* part, const std::string& prefix, const std::vector<ReadItem>& all,
                    QWidget* window, std::vector<std::string>* out) {
  std::vector<ReadItem> items;
  for (const ReadItem& item : all)
    if (PartOf(item.widget, window) == part) items.push_back(item);
  // A row: the items whose middles lie within the first item's height, taken from the top.
  std::sort(items.begin(), items.end(), [](const ReadItem& a, const ReadItem& b) {
    return a.at.center().y() < b.at.center().y();
  });
  std::vector<std::vector<ReadItem>> rows;
  for (size_t first = 0; first < items.size();) {
    size_t end = first + 1;
    while (end < items.size() && items[end].at.center().y() <= items[first].at.bottom())
      ++end;
    std::vector<ReadItem> row(items.begin() + static_cast<long>(first),
                              items.begin() + static_cast<long>(end));
    std::sort(row.begin(), row.end(),
              [](const ReadItem& a, const ReadItem& b) { return a.at.left() < b.at.left(); });
    rows.push_back(row);
    first = end;
  }
  // The columns: the left edges that items of two rows or more share (within a pixel), from the
  // left; an item standing in one is marked with its number ("stopCount@1").
  std::vector<int> columns;
  for (size_t r = 0; r < rows.size(); ++r)
    for (const ReadItem& item : rows[r]) {
      const int left = item.at.left();
      bool shared = false;
      for (size_t o = 0; o < rows.size() && !shared; ++o)
        for (const ReadItem& other : rows[o])
          shared = shared || (o != r && std::abs(other.at.left() - left) <= 1);
      bool known = false;
      for (int column : columns)
        known = known || std::abs(column - left) <= 1;
      if (shared && !known) columns.push_back(left);
    }
  std::sort(columns.begin(), columns.end());
  std::vector<ReadItem> read;
  for (const std::vector<ReadItem>& row : rows) {
    std::string line;
    for (const ReadItem& item : row) {
      line += (line.empty() ? "" : " | ") + item.name;
      for (size_t c = 0; c < columns.size(); ++c)
        if (std::abs(columns[c] - item.at.left()) <= 1) line += "@" + std::to_string(c);
    }
    out->push_back(prefix + line);
    read.insert(read.end(), row.begin(), row.end());
  }
  // Then each group box and the page in view of each set of tabs, in the order they were read.
  for (const ReadItem& item : read) {
    if (qobject_cast<QGroupBox*>(item.widget) != nullptr) {
      AddReadingRows(item.widget, prefix + item.name + " ", all, window, out);
    } else if (auto* tabs = qobject_cast<QTabWidget*>(item.widget)) {
      if (QWidget* page = tabs->currentWidget())
        AddReadingRows(page,
                       prefix + "<" + tabs->tabText(tabs->currentIndex()).toStdString() + "> ", all,
                       window, out);
    }
  }
}

}  // namespace

std::vector<std::string> ReadingRows(QWidget* window) {
  std::vector<ReadItem> all;
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (w->isWindow() || !w->isVisibleTo(window) || qobject_cast<QSizeGrip*>(w) != nullptr ||
        !Container(w->parentWidget(), window))
      continue;
    std::string name = w->objectName().toStdString();
    if (auto* box = qobject_cast<QGroupBox*>(w)) {
      name = "[" + box->title().toStdString() + "]";
    } else if (name.empty()) {
      QString text;
      if (auto* label = qobject_cast<QLabel*>(w)) text = label->text();
      if (auto* button = qobject_cast<QAbstractButton*>(w)) text = button->text();
      name = text.isEmpty() ? w->metaObject()->className() : "'" + text.toStdString() + "'";
    }
    all.push_back({w, QRect(w->mapTo(window, QPoint(0, 0)), w->size()), name});
  }
  std::vector<std::string> rows;
  AddReadingRows(window, "", all, window, &rows);
  return rows;
}

void ExpectShownAsDrawn(QWidget* widget) {
  QWidget* window = widget->window();
  for (QTimer* blink : window->findChildren<QTimer*>("caretBlink"))
    blink->stop();
  QCoreApplication::processEvents();
  // The offscreen platform's screen picture of a window is its backing store.
  const QImage screen = window->screen()->grabWindow(window->winId()).toImage();
  ASSERT_FALSE(screen.isNull()) << Name(window) << " is not on the screen";
  const QRect area(widget->mapTo(window, QPoint(0, 0)), widget->size());
  const QImage shown = screen.copy(area).convertToFormat(QImage::Format_RGB32);
  const QImage fresh = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_TRUE(shown == fresh) << Name(widget) << " shows pixels it no longer draws";
}

void ExpectAdjoining(const std::vector<QWidget*>& widgets, Qt::Orientation orientation) {
  const bool across = orientation == Qt::Horizontal;
  for (size_t i = 1; i < widgets.size(); ++i) {
    QWidget* before = widgets[i - 1];
    QWidget* after = widgets[i];
    QLayout* layout = after->parentWidget()->layout();
    ASSERT_NE(layout, nullptr) << Name(after);
    int spacing = layout->spacing();
    if (auto* grid = qobject_cast<QGridLayout*>(layout))
      spacing = across ? grid->horizontalSpacing() : grid->verticalSpacing();
    const QRect a = before->geometry(), b = after->geometry();
    const int gap = across ? b.left() - a.right() - 1 : b.top() - a.bottom() - 1;
    EXPECT_GE(gap, 0) << Name(after) << " lies over " << Name(before);
    EXPECT_LE(gap, std::max(spacing, 0))
        << "a gap of " << gap << " between " << Name(before) << " and " << Name(after);
  }
}

void ExpectWhatsThisOnClick(QWidget* window, QWidget* part) {
  QTest::keyClick(window, Qt::Key_F1, Qt::ShiftModifier);
  ASSERT_TRUE(QWhatsThis::inWhatsThisMode());
  QTest::mouseClick(part, Qt::LeftButton, Qt::NoModifier, part->rect().center());
  EXPECT_FALSE(QWhatsThis::inWhatsThisMode());
  bool shown = false;
  for (QWidget* w : QApplication::topLevelWidgets())
    shown = shown || (w->isVisible() && QString(w->metaObject()->className()) == "QWhatsThat");
  EXPECT_TRUE(shown) << Name(part) << " tells nothing";
  QWhatsThis::hideText();
}

namespace {

QAbstractButton* FoundOkButton(QWidget* dialog) {
  if (auto* box = qobject_cast<QMessageBox*>(dialog)) return box->button(QMessageBox::Ok);
  auto* buttons = dialog->findChild<QDialogButtonBox*>();
  return buttons != nullptr ? buttons->button(QDialogButtonBox::Ok) : nullptr;
}

void FailNoOk(QWidget* dialog) {
  ADD_FAILURE() << dialog->metaObject()->className() << " \"" << dialog->objectName().toStdString()
                << "\" has no OK button";
}

}  // namespace

QAbstractButton* OkButton(QWidget* dialog) {
  if (QAbstractButton* ok = FoundOkButton(dialog)) return ok;
  FailNoOk(dialog);
  auto* standIn = new QPushButton("OK");
  KeepStandIn(standIn);
  return standIn;
}

void PressOk(QWidget* dialog) {
  QPointer<QWidget> open(dialog);
  QPointer<QAbstractButton> ok = FoundOkButton(dialog);
  if (ok == nullptr) {
    FailNoOk(dialog);
    dialog->close();
    return;
  }
  // The button tells whether it took the click. On a busy X server a click can reach a window
  // that was only just mapped and be lost: it is given again, and a button that takes none
  // fails the test and closes its dialog rather than leave the test waiting on it for ever.
  bool clicked = false;
  const QMetaObject::Connection taken =
      QObject::connect(ok, &QAbstractButton::clicked, [&clicked] { clicked = true; });
  for (int attempt = 0; attempt < 20 && !clicked && ok != nullptr && ok->isEnabled(); ++attempt) {
    QTest::mouseClick(ok, Qt::LeftButton);
    if (!clicked) QTest::qWait(50);
  }
  QObject::disconnect(taken);
  if (!clicked && open != nullptr) {
    ADD_FAILURE() << open->metaObject()->className() << " \"" << open->objectName().toStdString()
                  << "\": OK took no click";
    open->close();
  }
}

void KeepStandIn(QObject* standIn) {
  static std::vector<QObject*> kept;  // never deleted: the application outlives every test
  kept.push_back(standIn);
}

void ClickRadio(QWidget* dialog, const char* name) {
  auto* radio = dialog->findChild<QRadioButton*>(name);
  ASSERT_NE(radio, nullptr) << name;
  QTest::mouseClick(radio, Qt::LeftButton, Qt::NoModifier, QPoint(6, radio->height() / 2));
  EXPECT_TRUE(radio->isChecked()) << name;
}

WindowTest::WindowTest() {
  TestApplication();
  SetProductBuild(ProductBuild::kParallel);
  // Each test starts with a fresh program's counters, whatever a test before it in the same
  // process set (the statistics decide what a command counts and when it asks).
  gStatCounters = TStatCounters{};
  if (const char* d = std::getenv("ZX_DATA_DIR")) {
    hadDataDir_ = true;
    oldDataDir_ = d;
  }
  if (const char* l = std::getenv("ZX_LINK")) {
    hadLink_ = true;
    oldLink_ = l;
  }
  setenv("ZX_DATA_DIR", dataDir.path().c_str(), 1);
  setenv("ZX_LINK", "sim", 1);
  watchdog_ = std::make_unique<QTimer>();
  watchdog_->setInterval(25);
  QObject::connect(watchdog_.get(), &QTimer::timeout, [] {
    static QWidget* seen = nullptr;
    static int ticks = 0;
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal->objectName() == "workDialog" || !gExpected.empty() ||
        modal == gLastHandled) {
      seen = nullptr;
      ticks = 0;
      return;
    }
    if (modal != seen) {
      seen = modal;
      ticks = 0;
      return;
    }
    if (++ticks < 20) return;
    QString text = modal->windowTitle();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) text += ": " + box->text();
    ADD_FAILURE() << "an unexpected window opened: " << text.toStdString();
    QMetaObject::invokeMethod(modal, "reject", Qt::QueuedConnection);
    seen = nullptr;
    ticks = 0;
  });
  watchdog_->start();
}

WindowTest::~WindowTest() {
  PendingModals();
  // A ZxUsb program leaves its product caption behind; each test starts with ZxPar's.
  SetProductBuild(ProductBuild::kParallel);
  if (hadDataDir_)
    setenv("ZX_DATA_DIR", oldDataDir_.c_str(), 1);
  else
    unsetenv("ZX_DATA_DIR");
  if (hadLink_)
    setenv("ZX_LINK", oldLink_.c_str(), 1);
  else
    unsetenv("ZX_LINK");
}

void UseRuntimeProgramFolder() {
  const char* runtime = std::getenv("ZX_RUNTIME_DIR");
  SetProgramDirectory((std::string(runtime ? runtime : ".") + "/ZxPar").c_str());
}

PaintCounter::PaintCounter() {
  QApplication::instance()->installEventFilter(this);
}

PaintCounter::~PaintCounter() {
  QApplication::instance()->removeEventFilter(this);
}

int PaintCounter::Of(const QObject* widget) const {
  const auto it = counts_.find(widget);
  return it == counts_.end() ? 0 : it->second;
}

int PaintCounter::Take(const QObject* widget) {
  QApplication::processEvents();
  const int n = Of(widget);
  counts_.erase(widget);
  return n;
}

bool PaintCounter::eventFilter(QObject* object, QEvent* event) {
  if (event->type() == QEvent::Paint) ++counts_[object];
  return false;
}

}  // namespace zx::test

// Leaks of the system's font and X libraries that Qt loads, not of this program, for the
// sanitizer build's leak check.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\nleak:libxkbcommon\nleak:libX11\nleak:libxcb\nleak:libdbus\n";
}
