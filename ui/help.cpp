#include "ui/help.h"

#include <QDesktopServices>
#include <QStandardPaths>

#include "app/qt/qt_shell.h"
#include "services/shell.h"
#include "streams/file_helpers.h"

namespace zx::ui {

namespace {

bool DesktopOpen(const QUrl& url, QString* why) {
  if (QDesktopServices::openUrl(url)) return true;
  *why = NoViewerReason(!QStandardPaths::findExecutable("xdg-open").isEmpty());
  return false;
}

HelpOpener& Opener() {
  static HelpOpener opener = DesktopOpen;
  return opener;
}

}  // namespace

void SetHelpOpener(HelpOpener opener) {
  Opener() = opener ? std::move(opener) : HelpOpener(DesktopOpen);
}

QString NoViewerReason(bool haveXdgOpen) {
  if (!haveXdgOpen)
    return "no program to show it was found (xdg-open is not installed): install xdg-utils and "
           "a web browser, or open the file in a web browser yourself";
  return "the desktop could not start a program to show it: set up a web browser, or open the "
         "file in a web browser yourself";
}

void ShowHelp(const char* section) {
  bool found = false;
  const std::string path = FindDataFile(std::string(kHelpFileName), &found);
  if (!found || !CanOpenFile(path.c_str())) {
    app::ShowQtBox("The help file zentrix_help.html can not be opened.", kBoxOk | kIconExclamation);
    return;
  }
  QUrl url = QUrl::fromLocalFile(QString::fromStdString(path));
  if (section != nullptr && *section != '\0') url.setFragment(QString::fromLatin1(section));
  QString why;
  if (Opener()(url, &why)) return;
  app::ShowQtBox("The help file " + path + " can not be opened: " + why.toStdString() + ".",
                 kBoxOk | kIconExclamation);
}

}  // namespace zx::ui
