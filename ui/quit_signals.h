// Ends the program's event loop when the session or a user asks the process to stop (SIGTERM,
// SIGHUP, SIGINT), so that it closes as File > Exit does and keeps its settings and last state.
// A command that runs is stopped first, as by its Cancel (the progress dialog's, or Stop of the
// mass-production window): it ends at its next step with the socket switched off; a message box
// open at that moment closes as by Escape. A second signal ends the process at once.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace zx::ui {

class QuitOnSignals : public QObject {
 public:
  QuitOnSignals();
  ~QuitOnSignals() override;
  QuitOnSignals(const QuitOnSignals&) = delete;
  QuitOnSignals& operator=(const QuitOnSignals&) = delete;

  // The signals it answers, in this order.
  static constexpr int kCount = 3;
  static const int kSignals[kCount];

 private:
  void Arrived();
  int fds_[2] = {-1, -1};
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace zx::ui
