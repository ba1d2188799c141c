#include "app/gui_run_events.h"

#include <QLabel>
#include <QProgressBar>
#include <QThread>
#include <algorithm>
#include <climits>

namespace karvelo::app {

namespace {
constexpr int kFrameMilliseconds = 33;  // about 30 frames a second
// A bar that moved by more steps than this since the last frame jumps to its place.
constexpr int64_t kLargestReplay = 4096;
}  // namespace

GuiRunEvents::GuiRunEvents(QProgressBar* progress, QLabel* status, StepHandler onStep,
                           EndHandler onEnded)
    : progress_(progress),
      status_(status),
      onStep_(std::move(onStep)),
      onEnded_(std::move(onEnded)) {
  frameTimer_.setSingleShot(true);
  QObject::connect(&frameTimer_, &QTimer::timeout, &frameTimer_, [this] { ShowPublished(); });
}

void GuiRunEvents::OnOwnerThread(std::function<void()> action) {
  if (QThread::currentThread() == frameTimer_.thread()) {
    ShowPublished();
    action();
    return;
  }
  QMetaObject::invokeMethod(
      &frameTimer_,
      [this, action = std::move(action)] {
        ShowPublished();
        action();
      },
      Qt::QueuedConnection);
}

template <class Record>
void GuiRunEvents::Publish(Record record) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    record();
  }
  if (QThread::currentThread() == frameTimer_.thread()) {
    ShowPublished();
    return;
  }
  // One request on its way at a time, posted, never waited for: the dialog's thread shows the
  // frame at once when the last one is a frame's time ago, otherwise when that time is up,
  // and the frame shows everything published until then.
  if (frameRequested_.exchange(true)) return;
  QMetaObject::invokeMethod(
      &frameTimer_,
      [this] {
        if (frameTimer_.isActive()) return;
        const qint64 wait = sinceFrame_.isValid() ? kFrameMilliseconds - sinceFrame_.elapsed() : 0;
        if (wait <= 0) {
          ShowPublished();
        } else {
          frameTimer_.start(static_cast<int>(wait));
        }
      },
      Qt::QueuedConnection);
}

void GuiRunEvents::AddPosition(int64_t position) {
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

void GuiRunEvents::ShowPublished() {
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
        if (status_ != nullptr)
          status_->setText(QString::fromStdString(change.text));
        break;
    }
  }
}

// QProgressBar counts in int: a range past INT_MAX is shown scaled. A range of 0 … 0 would
// turn the bar into a busy indicator; it is shown empty instead.
void GuiRunEvents::ShowRange(int64_t upper) {
  shownUpper_ = upper;
  shownPosition_ = 0;
  QProgressBar* bar = progress_;
  if (bar == nullptr) return;
  const int64_t scale = upper / INT_MAX + 1;
  bar->setRange(0, std::max<int>(1, static_cast<int>(upper / scale)));
  bar->setValue(0);
}

void GuiRunEvents::ShowPosition(int64_t position) {
  shownPosition_ = position;
  QProgressBar* bar = progress_;
  if (bar == nullptr) return;
  bar->setValue(static_cast<int>(position / (shownUpper_ / INT_MAX + 1)));
}

void GuiRunEvents::StepEntered(RunStep step) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    countStarts_ = true;
  }
  OnOwnerThread([this, step] {
    if (onStep_) onStep_(step);
  });
}

void GuiRunEvents::Progress(int64_t done, int64_t total) {
  Publish([&] {
    total = std::max<int64_t>(0, total);
    if (countStarts_ || total != upper_) {
      // A new count: a run that follows a stopped one starts its bar empty.
      countStarts_ = false;
      upper_ = total;
      position_ = 0;
      changes_.push_back({Change::Kind::Range, upper_, {}});
    }
    if (done != position_) AddPosition(done);
  });
}

void GuiRunEvents::Status(std::string_view text) {
  Publish([&] {
    // A text replaced before it was shown is dropped, so the list stays short.
    if (!changes_.empty() && changes_.back().kind == Change::Kind::Text) {
      changes_.back().text.assign(text.data(), text.size());
    } else {
      changes_.push_back({Change::Kind::Text, 0, std::string(text)});
    }
  });
}

void GuiRunEvents::Ended(RunOutcome outcome) {
  OnOwnerThread([this, outcome = std::move(outcome)] {
    if (onEnded_) onEnded_(outcome);
  });
}

}  // namespace karvelo::app
