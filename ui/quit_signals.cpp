#include "ui/quit_signals.h"

#include <QApplication>
#include <QPushButton>
#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

#include "ui/mass_production_dialog.h"
#include "ui/work_dialog.h"

namespace zx::ui {

namespace {

int gWriteFd = -1;

// Only async-signal-safe calls here: the signal's number goes to the event loop as one byte.
void OnSignal(int signal) {
  const int saved = errno;
  const char byte = static_cast<char>(signal);
  if (gWriteFd >= 0) (void)!::write(gWriteFd, &byte, 1);
  errno = saved;
}

}  // namespace

const int QuitOnSignals::kSignals[kCount] = {SIGTERM, SIGHUP, SIGINT};

QuitOnSignals::QuitOnSignals() {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds_) != 0) {
    fds_[0] = fds_[1] = -1;
    return;  // the signals keep their default: the process ends without saving
  }
  gWriteFd = fds_[1];
  notifier_ = new QSocketNotifier(fds_[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { Arrived(); });
  struct sigaction action = {};
  action.sa_handler = &OnSignal;
  sigemptyset(&action.sa_mask);
  // The handler is taken back on the first signal: a second one ends the process.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  for (int signal : kSignals)
    sigaction(signal, &action, nullptr);
}

QuitOnSignals::~QuitOnSignals() {
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int signal : kSignals)
    sigaction(signal, &action, nullptr);
  gWriteFd = -1;
  WorkDialog::RequestStop(false);
  for (int fd : fds_)
    if (fd >= 0) ::close(fd);
}

void QuitOnSignals::Arrived() {
  char bytes[16];
  while (::read(fds_[0], bytes, sizeof bytes) > 0) {
  }
  // The command that runs stops at its next step, as by Cancel (or Stop), and every event
  // loop ends: a modal box's as by Escape, the main loop's once the command returned; the
  // program then closes its window as File > Exit does.
  WorkDialog::RequestStop(true);
  for (QWidget* window : QApplication::topLevelWidgets()) {
    auto* mass = dynamic_cast<MassProductionDialog*>(window);
    if (mass != nullptr && mass->isVisible()) mass->StopButton()->click();
  }
  QCoreApplication::exit(0);
}

}  // namespace zx::ui
