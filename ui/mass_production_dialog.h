// "Mass Production Mode": the status window the mass-production loop keeps open while it
// waits for the operator to take the programmed device out and put the next one in. It shows
// a picture of the 48-position socket with the contacts the loop last read, the message, note
// and status lines, the counters with their stop points, and the buttons Stop and Ignore.
//
// The window is shown without blocking (the loop runs in the command) but application-modal,
// so no menu command reaches the engine meanwhile. A click on Stop or Ignore is kept until the
// loop reads it (Stop wins over Ignore); the window closes only after Stop.
#pragma once

#include <QDialog>
#include <QPoint>
#include <memory>
#include <string>

#include "devicedb/pin_desc.h"
#include "engine/groups/group_ui.h"

class QLabel;
class QPushButton;

namespace zx::ui {

// The socket, drawn 300 by 96 pixels: two rows of 24 pin marks 3 by 15 pixels, 8 pixels
// apart from 75 pixels on; the upper row (positions 47 down to 24 from the left) at 21 pixels,
// the lower row (positions 0 up to 23) at 53. A mark is filled with the contact colour where
// its position is in the words, white elsewhere.
class SocketPicture : public QWidget {
 public:
  static constexpr int kWidth = 300;
  static constexpr int kHeight = 96;

  explicit SocketPicture(QWidget* parent);
  // The contacts (lower-row word, upper-row word) in the colour (0x00RRGGBB); repaints at once.
  void SetState(const RowWords& words, uint32_t colour);
  const RowWords& Words() const { return words_; }
  uint32_t Colour() const { return colour_; }
  // Where the mark of a socket position (0..47) is drawn.
  static QRect MarkRect(int position);
  QSize sizeHint() const override { return {kWidth, kHeight}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  RowWords words_{};
  uint32_t colour_ = 0x00FF00;
};

class MassProductionDialog : public QDialog {
 public:
  enum Button { kNone = 0, kIgnore = 1, kStop = 2 };

  explicit MassProductionDialog(QWidget* parent);
  ~MassProductionDialog() override;

  void SetMessage(const std::string& text);
  // Changes the line only when the text differs from the last one shown.
  void SetStatus(const std::string& text);
  void SetNote(const std::string& text);
  void SetSocketState(const RowWords& contacts, uint32_t colour);
  void SetCounters(const std::string& failures, const std::string& current,
                   const std::string& target, const std::string& maxFailures);
  // The button pressed since the last call (Stop before Ignore), then none.
  int TakeButton();

  // What tests look at.
  QLabel* Message() const { return message_; }
  QLabel* Note() const { return note_; }
  QLabel* Status() const { return status_; }
  QLabel* Counter(const char* name) const;
  QPushButton* StopButton() const { return stop_; }
  QPushButton* IgnoreButton() const { return ignore_; }
  SocketPicture* Picture() const { return picture_; }
  int StatusChanges() const { return statusChanges_; }

  // The offset of the window from its first place, kept for the rest of the run.
  static QPoint& Offset();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;
  void moveEvent(QMoveEvent* event) override;

 private:
  void Place();

  SocketPicture* picture_ = nullptr;
  QLabel* message_ = nullptr;
  QLabel* note_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* ignore_ = nullptr;
  QPushButton* stop_ = nullptr;
  std::string lastStatus_;
  int statusChanges_ = 0;
  int pressed_ = kNone;
  bool stopped_ = false;
  QPoint opened_;
};

// The engine's view of the dialog: it owns the window while the loop runs.
class QtMassProductionView : public MassProductionView {
 public:
  explicit QtMassProductionView(QWidget* parent);
  ~QtMassProductionView() override;

  void SetMessage(const std::string& text) override { dialog_->SetMessage(text); }
  void SetStatus(const std::string& text) override { dialog_->SetStatus(text); }
  void SetNote(const std::string& text) override { dialog_->SetNote(text); }
  void SetSocketState(const RowWords& contacts) override;
  void SetCounters(const std::string& failures, const std::string& current,
                   const std::string& target, const std::string& maxFailures) override {
    dialog_->SetCounters(failures, current, target, maxFailures);
  }
  void Repaint(bool mainWindow) override;
  int PumpMessages() override;

  MassProductionDialog* Dialog() const { return dialog_.get(); }

 private:
  std::unique_ptr<MassProductionDialog> dialog_;
};

}  // namespace zx::ui
