// What the window tests share: a QApplication, a private data folder, the simulated programmer
// on a virtual clock, and a way to act on the modal dialog a command opens.
#pragma once

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QRect>
#include <QSize>
#include <QTimer>
#include <QWidget>
#include <QtTest/QTest>

#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "tests/support/test_support.h"

// Failures show a QString (and so a QStringList) as its text, a rectangle as x,y wxh and a
// size as wxh.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QRect& r, std::ostream* out) {
  *out << r.x() << ',' << r.y() << ' ' << r.width() << 'x' << r.height();
}
inline void PrintTo(const QSize& s, std::ostream* out) {
  *out << s.width() << 'x' << s.height();
}

namespace zx::test {

// One QApplication for the whole test program.
QApplication& TestApplication();

// Runs `act` on the next modal window that opens while the caller's code runs (the caller
// then starts the command that opens it). A window of another class than `className` fails
// the test and is closed.
void OnNextModal(const char* className, std::function<void(QWidget*)> act);
// The modal windows still expected when the command returned (0 when all were met).
int PendingModals();

// Types the text into a line edit (focus, select all, keys).
void TypeInto(QLineEdit* edit, const QString& text);
// Every control of the shown `dialog` (and of its group boxes and pages) is placed by its
// parent's layout, visible and inside its parent: none is left lying at the top left corner over
// the others, or pushed out of a dialog too small for it.
void ExpectLaidOut(QWidget* dialog);
// The controls of the shown `window` as a reader meets them: row by row from the top, each row
// left to right ("a | b | c"), each control that starts at a left edge it shares with a control
// of another row marked with that edge's number from the left ("stopCount@1": it stands in a
// column). A control is named by its object name, else by its text in quotes ("'Item'"), else by
// its class; a group box by its title in brackets ("[Pattern]"). The
// rows of each group box and of the page in view of a set of tabs follow those of the part it
// stands in, each begun with the box's name ("[Pattern] intact") or the page's ("<Page 1> ...").
std::vector<std::string> ReadingRows(QWidget* window);
// Once the pending updates are painted, `widget` shows on the screen exactly what it draws
// afresh: a change that asked for no repaint (or for too small a one) leaves old pixels there.
// The caret timers of its window are stopped first, so that nothing changes in between.
void ExpectShownAsDrawn(QWidget* widget);
// The widgets lie one after another along `orientation` (left to right, or top to bottom), each
// starting within its parent layout's spacing of the end of the one before: no column or row
// between them is wider than they need.
void ExpectAdjoining(const std::vector<QWidget*>& widgets, Qt::Orientation orientation);
// Shift+F1 in the active `window`, then a click on `part`: the help mode ends and the part's
// What's This text is shown (then hidden again).
void ExpectWhatsThisOnClick(QWidget* window, QWidget* part);
// Clicks the radio button of that name in `dialog` on its indicator (not in the middle of its
// possibly wide box); it must then be checked.
void ClickRadio(QWidget* dialog, const char* name);

// The OK button of a dialog's button box, or of a message box. A missing one fails the test,
// naming the dialog, and gives a stand-in.
QAbstractButton* OkButton(QWidget* dialog);
// Clicks OK of a dialog (or of a message box). Where it has none, the test fails, naming the
// dialog, and the dialog is closed, so that the command that opened it goes on.
void PressOk(QWidget* dialog);

// Keeps a stand-in for a missing child alive to the end of the test program.
void KeepStandIn(QObject* standIn);
// The child of `parent` a test expects, by class and name (the first of the class when the
// name is empty). A missing one fails the test, naming it, and gives an empty stand-in of the
// class, so that what the test checks of it fails too where a null pointer would end the test
// program.
template <class T>
T* Child(const QObject* parent, const QString& name = QString()) {
  if (T* found = parent->findChild<T*>(name)) return found;
  ADD_FAILURE() << parent->metaObject()->className() << " \"" << parent->objectName().toStdString()
                << "\" has no " << T::staticMetaObject.className()
                << (name.isEmpty() ? std::string() : " \"" + name.toStdString() + "\"");
  T* standIn = new T(nullptr);
  KeepStandIn(standIn);
  return standIn;
}

// The program's folder as the parallel program has it: the build's runtime folder
// ($ZX_RUNTIME_DIR), where the sample data, the plug-ins and the sounds lie.
void UseRuntimeProgramFolder();

// Counts the paint events each widget receives while it lives.
class PaintCounter : public QObject {
 public:
  PaintCounter();
  ~PaintCounter() override;
  // The paints received so far (a repaint() is counted at once; update()s once delivered).
  int Of(const QObject* widget) const;
  // The paints received since the last Take, once the pending updates are delivered.
  int Take(const QObject* widget);

 protected:
  bool eventFilter(QObject* object, QEvent* event) override;

 private:
  std::map<const QObject*, int> counts_;
};

// A private data folder (ZX_DATA_DIR), ZX_LINK=sim and a virtual clock that moves on every
// reading, so the simulated box's time passes without waiting.
class WindowTest : public ::testing::Test {
 protected:
  WindowTest();
  ~WindowTest() override;

  TempDir dataDir;
  VirtualClock clock{1000000, 2};

 private:
  // Fails the test on a modal window nobody expected (a message box the road should not
  // show) and closes it, so a broken road fails instead of hanging.
  std::unique_ptr<QTimer> watchdog_;
  ScopedClock clockGuard_{&clock};
  std::string oldDataDir_, oldLink_;
  bool hadDataDir_ = false, hadLink_ = false;
};

}  // namespace zx::test
