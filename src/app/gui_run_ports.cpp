#include "app/gui_run_ports.h"

#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <algorithm>
#include <climits>

namespace karvelo::app {

namespace {
constexpr int kFrameMilliseconds = 33;  // about 30 frames a second
// A bar that moved by more steps than this since the last frame jumps to its place.
constexpr int64_t kLargestReplay = 4096;
}  // namespace

GuiRunPorts::GuiRunPorts(QWidget& owner, const RunWidgets& widgets, EndHandler onEnded)
    : owner_(owner), widgets_(widgets), onEnded_(std::move(onEnded)) {
  frameTimer_.setSingleShot(true);
  QObject::connect(&frameTimer_, &QTimer::timeout, &frameTimer_, [this] { ShowPublished(); });
}

GuiRunPorts::~GuiRunPorts() {
  Detach();
}

void GuiRunPorts::Detach() {
  detached_.store(true);
  frameTimer_.stop();
  // A run cut off between its wait cursor and its restore would leave the cursor behind.
  for (; waitCursors_ > 0; --waitCursors_) QGuiApplication::restoreOverrideCursor();
}

void GuiRunPorts::OnOwnerThread(const std::function<void()>& action) {
  if (detached_.load()) return;
  if (QThread::currentThread() == owner_.thread()) {
    ShowPublished();
    action();
    return;
  }
  // The worker waits here until the owner's thread has run the action. One that arrives
  // after Detach is skipped.
  QMetaObject::invokeMethod(
      &owner_,
      [this, &action] {
        if (detached_.load()) return;
        ShowPublished();
        action();
      },
      Qt::BlockingQueuedConnection);
}

template <class Record>
void GuiRunPorts::Publish(Record record) {
  if (detached_.load()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    record();
  }
  if (QThread::currentThread() == owner_.thread()) {
    ShowPublished();
    return;
  }
  // One request on its way at a time, posted, never waited for: the owner's thread shows the
  // frame at once when the last one is a frame's time ago, otherwise when that time is up,
  // and the frame shows everything published until then.
  if (frameRequested_.exchange(true)) return;
  QMetaObject::invokeMethod(
      &frameTimer_,
      [this] {
        if (detached_.load() || frameTimer_.isActive()) return;
        const qint64 wait = sinceFrame_.isValid() ? kFrameMilliseconds - sinceFrame_.elapsed() : 0;
        if (wait <= 0) {
          ShowPublished();
        } else {
          frameTimer_.start(static_cast<int>(wait));
        }
      },
      Qt::QueuedConnection);
}

void GuiRunPorts::AddPosition(int64_t position) {
  position_ = std::clamp<int64_t>(position, 0, upper_);
  // Steps forward join the last change; a step back is a change of its own, so that the bar
  // still shows where it had come to before it went back.
  if (!changes_.empty() && changes_.back().kind == Change::Kind::Position &&
      changes_.back().value <= position_) {
    changes_.back().value = position_;
  } else {
    changes_.push_back({Change::Kind::Position, position_, {}});
  }
}

void GuiRunPorts::ShowPublished() {
  if (detached_.load()) return;
  // Cleared before taking the changes: what is published after this asks for a frame of its
  // own.
  frameRequested_.store(false);
  sinceFrame_.restart();
  std::vector<Change> changes;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    changes.swap(changes_);
  }
  for (const Change& change : changes) {
    switch (change.kind) {
      case Change::Kind::Range:
        ShowRange(change.value);
        break;
      case Change::Kind::Position:
        if (change.value > shownPosition_ && change.value - shownPosition_ <= kLargestReplay) {
          while (shownPosition_ < change.value) ShowPosition(shownPosition_ + 1);
        } else {
          ShowPosition(change.value);
        }
        break;
      case Change::Kind::Text:
        if (widgets_.status != nullptr)
          widgets_.status->setText(QString::fromStdString(change.text));
        break;
    }
  }
}

// QProgressBar counts in int: a range past INT_MAX is shown scaled. A range of 0 … 0 would
// turn the bar into a busy indicator; it is shown empty instead.
void GuiRunPorts::ShowRange(int64_t upper) {
  shownUpper_ = upper;
  shownPosition_ = 0;
  QProgressBar* bar = widgets_.progress;
  if (bar == nullptr) return;
  const int64_t scale = upper / INT_MAX + 1;
  bar->setRange(0, std::max<int>(1, static_cast<int>(upper / scale)));
  bar->setValue(0);
}

void GuiRunPorts::ShowPosition(int64_t position) {
  shownPosition_ = position;
  QProgressBar* bar = widgets_.progress;
  if (bar == nullptr) return;
  bar->setValue(static_cast<int>(position / (shownUpper_ / INT_MAX + 1)));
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

void GuiRunPorts::SetRange(int64_t upper) {
  Publish([&] {
    // A new range is a new count: a run that follows a stopped one starts its bar empty.
    upper_ = std::max<int64_t>(0, upper);
    position_ = 0;
    changes_.push_back({Change::Kind::Range, upper_, {}});
  });
}

void GuiRunPorts::SetStep(int32_t step) {
  Publish([&] { step_ = step; });
}

void GuiRunPorts::StepIt() {
  Publish([&] { AddPosition(position_ + step_); });
}

void GuiRunPorts::SetPos(int64_t position) {
  Publish([&] { AddPosition(position); });
}

void GuiRunPorts::SetText(std::string_view text) {
  Publish([&] {
    // A text replaced before it was shown is dropped, so the list stays short.
    if (!changes_.empty() && changes_.back().kind == Change::Kind::Text) {
      changes_.back().text.assign(text.data(), text.size());
    } else {
      changes_.push_back({Change::Kind::Text, 0, std::string(text)});
    }
  });
}

void GuiRunPorts::RunEnded(const RunOutcome& outcome) {
  OnOwnerThread([&] {
    if (onEnded_) onEnded_(outcome);
  });
}

}  // namespace karvelo::app
