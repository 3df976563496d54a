#include "ui/help.h"

#include <QDesktopServices>
#include <QStandardPaths>

#include "app/qt/qt_shell.h"
#include "platform/folders.h"
#include "platform/replacement_file.h"
#include "services/shell.h"
#include "streams/file_helpers.h"

namespace zx::ui {

namespace {

constexpr char kSectionPageName[] = "zentrix_help_section.html";

bool DesktopOpen(const QUrl& url, QString* why) {
  QUrl shown = url;
  if (url.hasFragment()) {
    const std::string page = WriteSectionPage(DataFolder(), url);
    if (!page.empty()) shown = QUrl::fromLocalFile(QString::fromStdString(page));
  }
  if (QDesktopServices::openUrl(shown)) return true;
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

std::string WriteSectionPage(const std::string& folder, const QUrl& url) {
  if (folder.empty()) return std::string();
  const std::string target = QString::fromUtf8(url.toEncoded()).toHtmlEscaped().toStdString();
  const std::string path = folder + (folder.back() == '/' ? "" : "/") + kSectionPageName;
  ReplacementFile file(path);
  if (!file.Opened()) return std::string();
  file.Stream() << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n"
                << "<meta http-equiv=\"refresh\" content=\"0; url=" << target << "\">\n"
                << "<title>Zentrix-R7PL/USB help</title></head>\n"
                << "<body><p><a href=\"" << target
                << "\">Zentrix-R7PL/USB help</a></p></body></html>\n";
  return file.Commit() ? path : std::string();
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
