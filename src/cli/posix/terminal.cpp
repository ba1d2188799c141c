#include <sys/ioctl.h>
#include <unistd.h>

#include "cli/terminal.h"

namespace karvelo::cli {

struct ConsoleSession::Streams {};

ConsoleSession::ConsoleSession() = default;
ConsoleSession::~ConsoleSession() = default;

bool IsTerminal(int fd) {
  return ::isatty(fd) == 1;
}

int TerminalColumns(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

void WriteToTerminal(int fd, std::string_view text) {
  const char* at = text.data();
  size_t left = text.size();
  while (left > 0) {
    const ssize_t done = ::write(fd, at, left);
    if (done <= 0) return;  // a terminal that went away: drop the text quietly
    at += done;
    left -= static_cast<size_t>(done);
  }
}

}  // namespace karvelo::cli
