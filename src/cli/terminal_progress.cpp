/*
 * Keeps one terminal line current from the run's events: Status gives the label, Progress the
 * counts. StepEntered only sets a flag; the next Progress then takes a new total and restarts the
 * clock, and later ones change just the done count. Without a label nothing is drawn. Each drawing
 * erases the old line first, and drawn_ tells Clear whether there is one to remove.
 */
#include "cli/terminal_progress.h"

#include <algorithm>
#include <cstdio>

#include "cli/terminal.h"

namespace karvelo::cli {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr const char* kClearLine = "\r\033[K";

std::string Duration(double seconds) {
  // Adding a half rounds to the nearest second: 59.6 becomes 60 and reads 1:00.
  const auto total = static_cast<long long>(seconds + 0.5);
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60,
                  total % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
  }
  return text;
}

}  // namespace

TerminalProgress::TerminalProgress(int fd, bool enabled)
    : fd_(fd), enabled_(enabled), start_(std::chrono::steady_clock::now()) {}

TerminalProgress::~TerminalProgress() {
  Clear();
}

void TerminalProgress::StepEntered(RunStep step) {
  if (step == RunStep::Tile || step == RunStep::Jar) countStarts_ = true;
}

void TerminalProgress::Progress(int64_t done, int64_t total) {
  if (countStarts_) {
    countStarts_ = false;
    // A negative total becomes 0, which keeps the bounds of the clamp below in order.
    total_ = std::max<int64_t>(total, 0);
    done_ = std::clamp<int64_t>(done, 0, total_);
    start_ = std::chrono::steady_clock::now();
    Draw(true);
    return;
  }
  done_ = std::clamp<int64_t>(done, 0, total_);
  // The end of a count is always shown; a step back (the count done) waits for its frame.
  Draw(done_ == total_ && done_ > 0);
}

void TerminalProgress::Status(std::string_view text) {
  label_ = text;
  if (label_.empty()) {
    Clear();
  } else {
    Draw(true);
  }
}

void TerminalProgress::Clear() {
  if (!enabled_ || !drawn_) return;
  WriteToTerminal(fd_, kClearLine);
  drawn_ = false;
}

int TerminalProgress::Columns() const {
  return TerminalColumns(fd_);
}

void TerminalProgress::Draw(bool force) {
  if (!enabled_ || label_.empty()) return;
  const auto now = std::chrono::steady_clock::now();
  // A skipped frame loses nothing: the counts are already stored, and the next drawing shows them.
  if (!force && drawn_ && now - lastDraw_ < kRedrawInterval) return;
  lastDraw_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  std::string text = kClearLine;
  text += FormatLine(label_, done_, total_, seconds, Columns());
  WriteToTerminal(fd_, text);
  drawn_ = true;
}

std::string TerminalProgress::FormatLine(const std::string& label, int64_t done, int64_t total,
                                         double seconds, int width) {
  if (total <= 0) return label;
  std::string counts = " ";
  counts += std::to_string(done);
  counts += '/';
  counts += std::to_string(total);
  // Room for the rate and the time left is kept from the start, so the bar keeps its width.
  constexpr int kRateRoom = 26;
  // Twice the total's digits, as done never has more, plus the space and the slash: a total of
  // 1200 reserves 8 + 2 + 26 = 36 columns.
  const int reserved = 2 * static_cast<int>(std::to_string(total).size()) + 2 + kRateRoom;
  if (seconds > 0.5 && done > 0) {
    // With done above 0 the rate is never 0, so it can divide what remains: 300 of 1200 after 60 s
    // is 5.0/s with 3:00 left.
    const double rate = done / seconds;
    char text[64];
    std::snprintf(text, sizeof text, "  %.1f/s  %s left", rate,
                  Duration((total - done) / rate).c_str());
    counts += text;
  }
  // The bar takes what the label and the counts leave of the line, within reason.
  const int room = width - 1 - static_cast<int>(label.size()) - reserved - 3;
  std::string line = label;
  if (room >= 10) {
    const int barWidth = std::min(room, 40);
    const int filled = static_cast<int>(static_cast<double>(done) / total * barWidth);
    line += " [";
    line.append(filled, '#').append(barWidth - filled, '-');
    line += "]";
  }
  line += counts;
  // The last column stays free: a line that wrapped could not be erased by a carriage return.
  if (static_cast<int>(line.size()) > width - 1) line.resize(std::max(width - 1, 0));
  return line;
}

}  // namespace karvelo::cli
