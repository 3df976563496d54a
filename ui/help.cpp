#include "ui/help.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <vector>

#include "app/qt/qt_shell.h"
#include "platform/folders.h"
#include "platform/replacement_file.h"
#include "services/shell.h"
#include "streams/file_helpers.h"

namespace zx::ui {

namespace {

constexpr char kSectionPageName[] = "zentrix_help_section.html";
// What is kept of what a help program says on its error output: its end.
constexpr qint64 kMessageLimit = 2000;

std::string FailureText(const std::string& path, const QString& why) {
  return "The help file " + path + " can not be opened: " + why.toStdString() + ".";
}

// The help programs started and not yet ended.
std::vector<QPointer<QProcess>>& Running() {
  static std::vector<QPointer<QProcess>> running;
  return running;
}

// What the program wrote on its error output, at most its last kMessageLimit bytes.
QString ProgramMessage(QFile& output) {
  if (!output.open(QIODevice::ReadOnly)) return QString();
  const qint64 size = output.size();
  if (size > kMessageLimit) output.seek(size - kMessageLimit);
  return QString::fromLocal8Bit(output.read(kMessageLimit)).trimmed();
}

// Starts `program` (xdg-open) on the page. A program that starts has taken the page for now: it
// may still fail (xdg-open finds no browser: "no method available"), and when it ends so, the
// box names the help file and gives what the program said. It is not waited for: a browser
// may run under it for as long as the user reads.
bool StartHelpProgram(const QString& program, const QUrl& url, const QUrl& shown, QString* why) {
  auto* process = new QProcess;  // no parent: the program's end never stops a browser
  // Its error output goes to a file, not a pipe: a browser started under it inherits it and
  // may write to it after this program has gone.
  auto* output = new QTemporaryFile(QDir::tempPath() + "/zentrix_help_XXXXXX.txt", process);
  if (!output->open()) {
    delete process;
    *why = "no file for the messages of " + program + " could be made";
    return false;
  }
  output->close();
  process->setProgram(program);
  process->setArguments({shown.isLocalFile() ? shown.toLocalFile() : shown.toString()});
  process->setStandardInputFile(QProcess::nullDevice());
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(output->fileName());
  const std::string path = url.toLocalFile().toStdString();
  QObject::connect(process, &QProcess::finished,
                   [process, output, program, path](int code, QProcess::ExitStatus status) {
                     std::erase(Running(), process);
                     process->deleteLater();
                     if (status == QProcess::NormalExit && code == 0) return;
                     QString said = ProgramMessage(*output);
                     if (said.isEmpty()) {
                       said = status == QProcess::NormalExit
                                  ? QString("%1 ended with exit code %2").arg(program).arg(code)
                                  : QString("%1 stopped unexpectedly").arg(program);
                     }
                     app::ShowQtBox(FailureText(path, said), kBoxOk | kIconExclamation);
                   });
  process->start();
  if (!process->waitForStarted()) {
    *why = program + " could not be started: " + process->errorString();
    delete process;
    return false;
  }
  Running().emplace_back(process);
  return true;
}

bool DesktopOpen(const QUrl& url, QString* why) {
  QUrl shown = url;
  if (url.hasFragment()) {
    const std::string page = WriteSectionPage(DataFolder(), url);
    if (!page.empty()) shown = QUrl::fromLocalFile(QString::fromStdString(page));
  }
  const QString xdgOpen = QStandardPaths::findExecutable("xdg-open");
  if (!xdgOpen.isEmpty()) return StartHelpProgram(xdgOpen, url, shown, why);
  // Without xdg-open, Qt tries the launchers it knows.
  if (QDesktopServices::openUrl(shown)) return true;
  *why = NoViewerReason(false);
  return false;
}

HelpOpener& Opener() {
  static HelpOpener opener = DesktopOpen;
  return opener;
}

}  // namespace

void WaitForHelpPrograms() {
  const std::vector<QPointer<QProcess>> running = Running();
  for (const QPointer<QProcess>& process : running) {
    if (process) process->waitForFinished();
  }
}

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
  app::ShowQtBox(FailureText(path, why), kBoxOk | kIconExclamation);
}

}  // namespace zx::ui
