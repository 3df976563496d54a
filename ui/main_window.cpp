/*
 * The main window: it turns menu, toolbar and button actions into command numbers for the
 * application object, and shows that object's state in the log, the status pane, the status bar
 * and the title. Control goes out through ZxApp::Execute() and comes back through calls such as
 * CommandsChanged(), StatusChanged() and LogChanged(), which read the state afresh. The dialog
 * methods run modally and write their results only when the user accepts. While a command runs,
 * the Progress methods keep a dialog up to date and the event loop turning.
 */
#include "ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QTransform>
#include <QWhatsThis>

#include "app/command_table.h"
#include "app/device_selector.h"
#include "app/zx_app.h"
#include "buffers/buffer.h"
#include "engine/groups/dev_group_factory.h"
#include "engine/link/engine_state.h"
#include "ui/dev_view.h"
#include "ui/dialogs.h"
#include "ui/help.h"
#include "ui/hex_dump_print.h"
#include "ui/msg_log_view.h"
#include "ui/select_device_dialog.h"
#include "ui/self_test_dialog.h"
#include "ui/toolbar_icons.h"
#include "ui/work_dialog.h"

namespace zx::ui {

using namespace zx::app;

namespace {

// The status bar's picture of the programmer link (the link word 0-3): a plug, grey with a red
// bar when no programmer answered, else green with the port's number. Other values: none.
QPixmap LinkIcon(int value) {
  // A null pixmap leaves the label without a picture; link word 4, which StatusChanged() names in
  // the tooltip, takes this path.
  if (value < 0 || value > 3) return QPixmap();
  QPixmap icon(16, 16);
  icon.fill(Qt::transparent);
  QPainter p(&icon);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor body = value == 0 ? QColor(150, 150, 150) : QColor(40, 150, 60);
  QPainterPath plug;  // a connector's outline, wider at the top
  plug.moveTo(1, 3);
  plug.lineTo(15, 3);
  plug.lineTo(13, 13);
  plug.lineTo(3, 13);
  plug.closeSubpath();
  p.setPen(QPen(body.darker(160), 1));
  p.setBrush(body);
  p.drawPath(plug);
  if (value == 0) {
    p.setPen(QPen(QColor(200, 0, 0), 2));
    p.drawLine(3, 14, 13, 2);
  } else {
    // The number in white, seven pixels tall (a pixel clear of the body's edges) and centred on
    // the body by its own outline: a font's ascent would set a digit high, onto the top edge.
    QFont font = p.font();
    font.setBold(true);
    QPainterPath digit;
    digit.addText(QPointF(), font, QString::number(value));
    // A digit whose outline is 10 high is scaled by 0.7. The centring comes after this, since
    // scaling changes the outline's centre as well as its size.
    const qreal scale = 7 / digit.boundingRect().height();
    digit = QTransform::fromScale(scale, scale).map(digit);
    digit.translate(plug.boundingRect().center() - digit.boundingRect().center());
    p.fillPath(digit, Qt::white);
  }
  return icon;
}

// A recent file or project as its menu entry: a path longer than the entry's room is shortened
// in the middle, so the menu never grows as wide as the screen (the whole path is the entry's
// tooltip and status tip); an '&' in it is doubled, so it shows and is not taken for a key.
constexpr int kRecentEntryChars = 60;

// The path is shortened before its ampersands are doubled, so the cut can not split a pair and the
// extra characters take none of the room: "R&D.bin" becomes "R&&D.bin".
void SetRecentEntry(QAction* action, const QString& path, const QFontMetrics& metrics) {
  const QString shown =
      metrics.elidedText(path, Qt::ElideMiddle, kRecentEntryChars * metrics.averageCharWidth());
  QString text = shown;
  text.replace('&', "&&");
  action->setText(text);
  action->setToolTip(path);
  action->setStatusTip(path);
}

}  // namespace

// Builds the widgets in the order they depend on each other: the actions and menus come before
// CommandsChanged(), which fills them, and the pane and status labels before StatusChanged(),
// which writes to them. Both calls stand at the end so that the window starts with the
// application's present state.
MainWindow::MainWindow(ZxApp& app, QSettings& settings) : app_(app), settings_(settings) {
  setObjectName("mainWindow");
  splitter_ = new QSplitter(Qt::Vertical, this);
  log_ = new MsgLogView(app.Log(), splitter_);
  pane_ = new DevView(splitter_);
  splitter_->addWidget(log_);
  splitter_->addWidget(pane_);
  splitter_->setStretchFactor(0, 1);
  // The status pane never collapses (by the splitter's bar, or by a saved log height that
  // leaves it no room): the window's minimum size is the size at which all of it is readable.
  splitter_->setCollapsible(1, false);
  setCentralWidget(splitter_);
  SetBoxOwnerWindow(this);
  BuildMenus();

  alarm_ = new QLabel(this);
  alarm_->setObjectName("statusAlarm");
  count_ = new QLabel(this);
  count_->setObjectName("statusCount");
  counter_ = new QLabel(this);
  counter_->setObjectName("statusCounter");
  link_ = new QLabel(this);
  link_->setObjectName("statusLink");
  // The minimum widths hold each label's place while its text is empty, so the others do not shift
  // when "Alarm" or "Count" comes and goes.
  alarm_->setMinimumWidth(alarm_->fontMetrics().horizontalAdvance("Alarm") + 8);
  count_->setMinimumWidth(count_->fontMetrics().horizontalAdvance("Count") + 8);
  counter_->setMinimumWidth(counter_->fontMetrics().horizontalAdvance("9999999") + 8);
  for (QLabel* label : {alarm_, count_, counter_, link_})
    statusBar()->addPermanentWidget(label);
  log_->setWhatsThis(
      "The message log: what the program and the programmer report, the newest line last. "
      "Older lines go to the log file in the data folder.");
  pane_->setWhatsThis(
      "The device status pane: the selected device, the checksum of the buffer and the file it "
      "came from, the supplies, and the statistics counters with their buttons.");
  counter_->setWhatsThis("The programmer's lifetime counter with the devices counted since start.");
  link_->setWhatsThis(
      "Where the programmer answered: a green plug with the port's number, a grey one when no "
      "programmer answered.");

  // Each of these two buttons flips one bit of the shared flags: 1 for counting, 2 for the alarm.
  // From 1, pressing the alarm button gives 3 and pressing it again gives 1. StatusChanged() reads
  // the same bits back for the status bar.
  connect(pane_->onOff, &QPushButton::clicked, this, [this] {
    gStatCounters.flags ^= 1;
    StatusChanged();
  });
  connect(pane_->alarm, &QPushButton::clicked, this, [this] {
    gStatCounters.flags ^= 2;
    StatusChanged();
  });
  // Clears the current device and failure counts and leaves the flags alone, so counting and alarm
  // stay as they were set.
  connect(pane_->reset, &QPushButton::clicked, this, [this] {
    gStatCounters.currentCount = 0;
    gStatCounters.currentFailures = 0;
    StatusChanged();
  });
  connect(pane_->config, &QPushButton::clicked, this, [this] { app_.Execute(kCmdStatistic); });
  CommandsChanged();
  StatusChanged();
}

// Deletes a progress dialog still open when the window goes; with none open the pointer is null
// and the delete does nothing.
MainWindow::~MainWindow() {
  delete work_;
}

// Makes the window's one action for a command; menus and toolbar share it, so its text, shortcut
// and enabling are set in one place. An id missing from the command table still gets a working
// action, only without a text.
QAction* MainWindow::MakeAction(int id) {
  const CommandInfo* info = FindCommand(id);
  auto* action = new QAction(this);
  action->setObjectName(QString("cmd%1").arg(id));
  if (info != nullptr) {
    // The part of the text after a tab is dropped, as the menu shows the shortcut itself:
    // "Open\tF3" would become "Open". A command without a menu text takes its tooltip.
    QString text = info->text ? QString(info->text).section('\t', 0, 0) : QString(info->tooltip);
    action->setText(text);
    action->setShortcut(QKeySequence(QString(info->key)));  // none: no shortcut
    action->setStatusTip(info->prompt);
    action->setToolTip(info->tooltip);
    action->setWhatsThis(info->prompt);
  }
  // The id is captured by value, since the handler runs long after this call has returned.
  connect(action, &QAction::triggered, this, [this, id] { app_.Execute(id); });
  actions_[id] = action;
  // With the action added to the window itself, its shortcut works even when no menu or toolbar
  // holds it.
  addAction(action);
  return action;
}

// Looks the id up with find(), because operator[] would add a null entry for an unknown id, and
// UpdateEnabling() would then call through it.
QAction* MainWindow::Action(int id) const {
  const auto it = actions_.find(id);
  return it == actions_.end() ? nullptr : it->second;
}

// Every action is made before a menu is filled, because the filling takes actions from the map by
// id and expects them there.
void MainWindow::BuildMenus() {
  for (const CommandInfo& c : Commands())
    MakeAction(c.id);
  for (int id = kCmdRecentFile1; id <= kCmdRecentFile4; ++id)
    MakeAction(id);
  for (int id = kCmdRecentProject1; id <= kCmdRecentProject4; ++id)
    MakeAction(id);
  auto fill = [this](QMenu* menu, const std::vector<int>& items) {
    for (int id : items) {
      if (id == kCmdSeparator)
        menu->addSeparator();
      else
        menu->addAction(actions_[id]);
    }
  };
  fileMenu_ = menuBar()->addMenu("File");
  fileMenu_->setObjectName("fileMenu");
  fileMenu_->setToolTipsVisible(true);
  fill(fileMenu_, MenuItems(Menu::kFile));
  // Recent files go in front of this separator, which keeps them between the ordinary items and
  // Exit. The pointer is kept because RebuildRecentMenus() needs the spot each time.
  fileRecentSeparator_ = fileMenu_->insertSeparator(actions_[kCmdExit]);
  projectMenu_ = menuBar()->addMenu("Project");
  projectMenu_->setObjectName("projectMenu");
  projectMenu_->setToolTipsVisible(true);
  fill(projectMenu_, MenuItems(Menu::kProject));
  // Recent projects are appended after this separator, so they need no remembered position.
  projectMenu_->addSeparator();
  deviceMenu_ = menuBar()->addMenu("Device");
  deviceMenu_->setObjectName("deviceMenu");
  QMenu* options = menuBar()->addMenu("Options");
  fill(options, MenuItems(Menu::kOptions));
  QMenu* diagnostics = menuBar()->addMenu("Diagnostics");
  fill(diagnostics, MenuItems(Menu::kDiagnostics));
  QMenu* help = menuBar()->addMenu("Help");
  fill(help, MenuItems(Menu::kHelp));
  // Whether a command is allowed can change without notice to the window, so it is asked again
  // just before a menu opens.
  for (QMenu* menu : {fileMenu_, projectMenu_, deviceMenu_, options, diagnostics, help})
    connect(menu, &QMenu::aboutToShow, this, [this] { UpdateEnabling(); });

  // The buttons show their pictures, their names in their tooltips: buttons of text would not
  // fit in the window's first width, and the toolbar would hide the operations behind its
  // extension arrow. The menus stay text only.
  QToolBar* toolbar = addToolBar("Toolbar");
  toolbar->setObjectName("toolbar");
  toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  toolbar->setIconSize(QSize(kToolbarIconSize, kToolbarIconSize));
  for (int id : ToolbarButtons()) {
    if (id == kCmdSeparator) {
      toolbar->addSeparator();
      continue;
    }
    // This is the action the menus use, so the picture given to it has to be kept out of them.
    QAction* action = actions_[id];
    action->setIcon(ToolbarIcon(id));
    action->setIconVisibleInMenu(false);
    toolbar->addAction(action);
  }
  RebuildDeviceMenu();
}

// clear() deletes the separators, which the menu owns, but only takes out the command actions:
// those belong to the window and are put back here in the order the application gives.
void MainWindow::RebuildDeviceMenu() {
  deviceMenu_->clear();
  for (int id : app_.DeviceMenu()) {
    if (id == kCmdSeparator)
      deviceMenu_->addSeparator();
    else
      deviceMenu_->addAction(actions_[id]);
  }
}

// Each entry is taken out and put back only if the list reaches that far, which keeps the list's
// order and drops stale entries: with two recent files, the third and fourth actions stay out of
// the menu. The command ids of the entries must be consecutive, as they are reached by adding the
// index to the first.
void MainWindow::RebuildRecentMenus() {
  const RecentLists& recent = app_.Recent();
  for (int i = 0; i < RecentList::kEntries; ++i) {
    QAction* file = actions_[kCmdRecentFile1 + i];
    fileMenu_->removeAction(file);
    if (i < recent.dataFiles.Count()) {
      SetRecentEntry(file, QString::fromStdString(recent.dataFiles.At(i)),
                     fileMenu_->fontMetrics());
      fileMenu_->insertAction(fileRecentSeparator_, file);
    }
    QAction* project = actions_[kCmdRecentProject1 + i];
    projectMenu_->removeAction(project);
    if (i < recent.projects.Count()) {
      SetRecentEntry(project, QString::fromStdString(recent.projects.At(i)),
                     projectMenu_->fontMetrics());
      projectMenu_->addAction(project);
    }
  }
}

// A disabled action ignores its shortcut too, so this governs the keyboard as well as the menus
// and toolbar.
void MainWindow::UpdateEnabling() {
  for (auto& [id, action] : actions_)
    action->setEnabled(app_.Enabled(id));
}

// The menus are rebuilt before the enabling is refreshed, so the new entries are shown in their
// right state.
void MainWindow::CommandsChanged() {
  RebuildDeviceMenu();
  RebuildRecentMenus();
  UpdateEnabling();
  setWindowTitle(QString::fromStdString(app_.Title()));
}

// Copies the whole status from the application into the widgets; nothing is compared with what was
// shown before, so it may be called at any time after construction.
void MainWindow::StatusChanged() {
  pane_->Show(app_.Pane().Texts());
  const int flags = gStatCounters.flags;
  alarm_->setText(flags & 2 ? "Alarm" : "");
  count_->setText(flags & 1 ? "Count" : "");
  counter_->setText(QString::fromStdString(app_.CounterText()));
  // Word 0 always reads "no programmer". For other words USB is tested first, so word 1 reads
  // "USB" on a USB link and "LPT1" otherwise.
  const int linkWord = gPortLinkIcon;
  QString link = "no programmer";
  if (linkWord != 0 && app_.Link().Usb())
    link = "USB";
  else if (linkWord >= 1 && linkWord <= 3)
    link = QString("LPT%1").arg(linkWord);
  else if (linkWord == 4)
    link = "I/O port";
  if (app_.Link().Simulated()) link += " (simulated)";
  link_->setPixmap(LinkIcon(linkWord));
  link_->setToolTip(link);
  setWindowTitle(QString::fromStdString(app_.Title()));
  UpdateEnabling();
  // repaint() draws at once, where update() would wait for the event loop; a running command's
  // counts thus show even while it does not return there.
  pane_->repaint();
  statusBar()->repaint();
}

// Finds a status label by its object name, such as "statusCount"; an unknown name gives an empty
// string.
QString MainWindow::StatusText(const char* name) const {
  const auto* label = findChild<QLabel*>(name);
  return label ? label->text() : QString();
}

void MainWindow::LogChanged() {
  log_->LinesChanged();
}

// Goes through closeEvent(), so the busy check and the saving of settings apply here as well.
void MainWindow::Quit() {
  close();
}

// Restores the saved placement and shows the window. The normal rectangle is set before the window
// state, so that a maximised or minimised window has it to return to.
void MainWindow::ShowPlaced() {
  const WindowPlacement p = ReadPlacement(settings_);
  // The primary screen first: a window off every screen comes back there.
  QList<QRect> screens;
  if (QScreen* s = QGuiApplication::primaryScreen()) screens.append(s->availableGeometry());
  for (QScreen* s : QGuiApplication::screens())
    if (s != QGuiApplication::primaryScreen()) screens.append(s->availableGeometry());
  setGeometry(PlaceOnScreens(p.normal, screens));
  log_->setMinimumHeight(p.logMinimum);
  if (p.minimised) {
    // A window closed while minimised from maximised comes back minimised and restores to
    // maximised (and is saved so again).
    setWindowState(p.maximised ? Qt::WindowMinimized | Qt::WindowMaximized : Qt::WindowMinimized);
    show();
  } else if (p.maximised) {
    showMaximized();
  } else {
    show();
  }
  // The log's row gets its saved height now that the splitter has its size; the status pane
  // has the rest.
  const int rest = splitter_->height() - splitter_->handleWidth() - p.logHeight;
  splitter_->setSizes({p.logHeight, std::max(0, rest)});
}

// Stores what ShowPlaced() reads back.
void MainWindow::SavePlacement() {
  WindowPlacement p;
  // The normal geometry is the one behind a maximised or minimised window. Saving the present
  // geometry instead would bring a maximised window back with no smaller size to restore to.
  p.normal = normalGeometry().isValid() ? normalGeometry() : geometry();
  p.minimised = isMinimized();
  // A minimised window can still carry the maximised flag, so both are saved and the window can
  // return through both states.
  p.maximised = isMaximized() || (isMinimized() && (windowState() & Qt::WindowMaximized));
  const QList<int> sizes = splitter_->sizes();
  // The log is the splitter's first widget, so the first size is its height; 210 stands in when
  // the splitter reports none.
  p.logHeight = sizes.isEmpty() ? 210 : sizes.front();
  p.logMinimum = log_->minimumHeight();
  WritePlacement(settings_, p);
  // Writes the settings out now and does not leave it to a later moment.
  settings_.sync();
}

// A close can arrive in the middle of a command, because ProgressPump() handles user input while
// the command runs. It is refused then, unless an earlier close was already accepted.
void MainWindow::closeEvent(QCloseEvent* event) {
  if (app_.Busy() && !closing_) {
    event->ignore();  // a command is running: its progress dialog has Cancel
    return;
  }
  // From here on the busy check no longer holds a close back.
  closing_ = true;
  app_.SaveSettings();
  // The placement belongs to the data folder's owner, as the settings files do.
  if (app_.OwnsDataFolder()) SavePlacement();
  event->accept();
}

// ---- Dialogs -------------------------------------------------------------------------------

bool MainWindow::ChooseProjectFile(bool save, const std::string& folder,
                                   const std::string& initialName, std::string* path) {
  // The dialog is set up in steps because one method serves both loading and saving: saving takes
  // a new name, loading only a file that exists. On cancel *path is left untouched.
  QFileDialog dialog(this, save ? "Save A Project File" : "Load A Project File",
                     QString::fromStdString(folder),
                     "Project Files (*.PR7 *.pr7);;Project Files (*.PRJ *.prj);;All Files (*)");
  dialog.setObjectName(save ? "saveProjectDialog" : "loadProjectDialog");
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  // A name typed without an extension gets this one: "demo" becomes "demo.PR7".
  dialog.setDefaultSuffix("PR7");
  dialog.selectFile(QString::fromStdString(initialName));  // none: the name field stays empty
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  *path = dialog.selectedFiles().front().toStdString();
  return true;
}

// The caller's texts are replaced only when the dialog is accepted.
bool MainWindow::EditProjectDescription(const std::string& path, ProjectDescription* texts) {
  ProjectDescriptionDialog dialog(path, *texts, this);
  if (dialog.exec() != QDialog::Accepted) return false;
  *texts = dialog.Texts();
  return true;
}

bool MainWindow::SelectDevice(DeviceSelector& selector, TSelectedDevice* device) {
  SelectDeviceDialog dialog(selector, this);
  if (dialog.exec() != QDialog::Accepted) return false;
  *device = dialog.Result();
  return true;
}

// Uses the same dialog as SelectDevice(); what differs has to be in the selector the caller
// passes.
bool MainWindow::AutoSelectDevice(DeviceSelector& selector, TSelectedDevice* device) {
  return SelectDevice(selector, device);
}

// The ports are looked up at each call, so the dialog lists those present at that time.
bool MainWindow::EditPortSettings(TPortSettings* settings) {
  PortDialog dialog(*settings, FindSystemPorts(), this);
  if (dialog.exec() != QDialog::Accepted) return false;
  *settings = dialog.Settings();
  return true;
}

void MainWindow::ShowAbout(const AboutTexts& texts) {
  AboutDialog dialog(texts, this);
  dialog.exec();
}

// Start and end are written together, and only on acceptance, so the caller never gets half of a
// new range.
bool MainWindow::EditPrintRange(uint32_t* start, uint32_t* end, uint32_t sizeLimit) {
  PrintRangeDialog dialog(*start, *end, sizeLimit, this);
  if (dialog.exec() != QDialog::Accepted) return false;
  *start = dialog.Start();
  *end = dialog.End();
  return true;
}

// Three ways lead to the same drawing code: the preview, a PDF file when the system has no
// printer, and the print dialog. Without a current device group there is nothing to print, and the
// call returns silently.
void MainWindow::Print(bool preview) {
  if (gCurrentGroup == nullptr) return;
  QPrinter printer(QPrinter::HighResolution);
  // The preview calls this whenever it needs its pages again, such as after a change of paper, so
  // it reads the log and buffer at each call. It captures only the window, not the locals of this
  // method.
  auto render = [this](QPrinter* p) {
    switch (PrintHexDump(*p, app_.Log(), gCurrentGroup ? gMainBuffer : nullptr)) {
      case PrintResult::kPrinted:
        break;
      case PrintResult::kNoRoom:
        ShowQtBox("The page has no room for the buffer's rows !", kBoxOk | kIconExclamation);
        break;
      case PrintResult::kNotOpened:
        ShowQtBox("The printer or its file could not be opened !", kBoxOk | kIconExclamation);
        break;
    }
  };
  if (preview) {
    QPrintPreviewDialog dialog(&printer, this);
    dialog.setObjectName("printPreview");
    connect(&dialog, &QPrintPreviewDialog::paintRequested, this, render);
    dialog.exec();
    return;
  }
  if (QPrinterInfo::availablePrinters().isEmpty()) {
    // No printer: the dump goes to a PDF file; a name typed without an extension gets ".pdf".
    QFileDialog dialog(this, "Print to PDF file", QString(), "PDF (*.pdf)");
    dialog.setObjectName("printToPdfDialog");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix("pdf");
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const QString path = dialog.selectedFiles().front();
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    // The format and file name are set before this, because drawing is what opens the output.
    render(&printer);
    return;
  }
  QPrintDialog dialog(&printer, this);
  if (dialog.exec() == QDialog::Accepted) render(&printer);
}

// The `ui::` is needed: a plain ShowHelp() would name this method and call itself without end.
void MainWindow::ShowHelp() {
  ui::ShowHelp();
}

// The next click on a widget shows the text that setWhatsThis() gave it, such as those set in the
// constructor.
void MainWindow::ContextHelp() {
  QWhatsThis::enterWhatsThisMode();
}

bool MainWindow::EditSelfTestOptions(app::TSelfTestOptions* options) {
  SelfTestDialog dialog(*options, this);
  if (dialog.exec() != QDialog::Accepted) return false;
  *options = dialog.Options();
  return true;
}

// ---- Progress dialog -------------------------------------------------------------------------

void MainWindow::ProgressShown(CWorkDialog& dialog) {
  delete work_;
  work_ = new WorkDialog(dialog, this);
  work_->show();
  work_->raise();
  // Lets the new dialog be drawn before the command goes on. User input is held back, so no click
  // or key can start something during this call.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// The view is cut off from the command's dialog object first, as it may outlive it for a while:
// deleteLater() waits for the event loop, so a call from one of the view's own handlers does not
// destroy it while it runs. The pointer is cleared at once, so a second call does nothing.
void MainWindow::ProgressClosed(CWorkDialog&) {
  if (work_ == nullptr) return;
  work_->Detach();
  work_->hide();
  work_->deleteLater();
  work_ = nullptr;
}

// The highest percentage is kept even when no dialog is open: after 40, 100 and 0 it is 100, until
// TakeProgressSeen() clears it.
void MainWindow::ProgressChanged(CWorkDialog& dialog, int percent) {
  progressSeen_ = std::max(progressSeen_, dialog.shownPercent);
  if (work_) work_->SetPercent(dialog.shownPercent, percent);
}

// Called while a command works, to keep the window alive and let the user press Cancel. With
// `wait` it blocks until an event arrives; without it, it handles what is pending and returns.
void MainWindow::ProgressPump(CWorkDialog&, bool wait) {
  QCoreApplication::processEvents(wait ? QEventLoop::WaitForMoreEvents : QEventLoop::AllEvents);
}

void MainWindow::ProgressShowNext(CWorkDialog&) {
  if (work_) work_->ShowNext();
}

// Reading clears the value, so each call covers only the progress since the one before.
int MainWindow::TakeProgressSeen() {
  const int seen = progressSeen_;
  progressSeen_ = 0;
  return seen;
}

}  // namespace zx::ui
