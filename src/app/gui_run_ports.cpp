#include "app/gui_run_ports.h"

#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <algorithm>
#include <climits>

namespace karvelo::app {

GuiRunPorts::GuiRunPorts(QWidget& owner, const RunWidgets& widgets, EndHandler onEnded)
    : owner_(owner), widgets_(widgets), onEnded_(std::move(onEnded)) {}

GuiRunPorts::~GuiRunPorts() {
  Detach();
}

void GuiRunPorts::Detach() {
  detached_.store(true);
  // A run cut off between its wait cursor and its restore would leave the cursor behind.
  for (; waitCursors_ > 0; --waitCursors_) QGuiApplication::restoreOverrideCursor();
}

void GuiRunPorts::OnOwnerThread(const std::function<void()>& action) {
  if (detached_.load()) return;
  if (QThread::currentThread() == owner_.thread()) {
    action();
    return;
  }
  // The worker waits here until the owner's thread has run the action. One that arrives
  // after Detach is skipped.
  QMetaObject::invokeMethod(
      &owner_,
      [this, &action] {
        if (!detached_.load()) action();
      },
      Qt::BlockingQueuedConnection);
}

void GuiRunPorts::EnableButton(DialogButton button, bool enabled) {
  OnOwnerThread([&] {
    QPushButton* target = button == DialogButton::Start  ? widgets_.start
                          : button == DialogButton::Exit ? widgets_.exit
                                                         : widgets_.stop;
    if (target != nullptr) target->setEnabled(enabled);
  });
}

void GuiRunPorts::ShowWaitCursor() {
  OnOwnerThread([&] {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    ++waitCursors_;
  });
}

void GuiRunPorts::RestoreCursor() {
  OnOwnerThread([&] {
    if (waitCursors_ == 0) return;
    QGuiApplication::restoreOverrideCursor();
    --waitCursors_;
  });
}

void GuiRunPorts::ShowProgress() {
  QProgressBar* bar = widgets_.progress;
  if (bar == nullptr) return;
  const int64_t scale = upper_ / INT_MAX + 1;
  // A range of 0 … 0 would turn the bar into a busy indicator; show it empty instead.
  bar->setRange(0, std::max<int>(1, static_cast<int>(upper_ / scale)));
  bar->setValue(static_cast<int>(position_ / scale));
  bar->repaint();
}

void GuiRunPorts::SetRange(int64_t upper) {
  OnOwnerThread([&] {
    // A new range is a new count: a run that follows a stopped one starts its bar empty.
    upper_ = std::max<int64_t>(0, upper);
    position_ = 0;
    ShowProgress();
  });
}

void GuiRunPorts::SetStep(int32_t step) {
  OnOwnerThread([&] { step_ = step; });
}

void GuiRunPorts::StepIt() {
  OnOwnerThread([&] {
    position_ = std::clamp<int64_t>(position_ + step_, 0, upper_);
    ShowProgress();
  });
}

void GuiRunPorts::SetPos(int64_t position) {
  OnOwnerThread([&] {
    position_ = std::clamp<int64_t>(position, 0, upper_);
    ShowProgress();
  });
}

void GuiRunPorts::SetText(std::string_view text) {
  OnOwnerThread([&] {
    if (widgets_.status == nullptr) return;
    widgets_.status->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    widgets_.status->repaint();
  });
}

void GuiRunPorts::RunEnded(const RunOutcome& outcome) {
  OnOwnerThread([&] {
    if (onEnded_) onEnded_(outcome);
  });
}

}  // namespace karvelo::app
