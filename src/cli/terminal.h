// The console the program writes to: whether a descriptor is one, how wide it is, and writing
// to it. POSIX asks the terminal (posix/terminal.cpp); Windows asks the console and switches
// it to escape sequences and writes wide text to it (win32/terminal.cpp).
#pragma once

#include <memory>
#include <string_view>

namespace karvelo::cli {

inline constexpr int kStdoutFd = 1;
inline constexpr int kStderrFd = 2;

// Readies the console for the program's text and the progress bar's escape sequences, for as
// long as it lives; make one first thing. On Windows, std::cout and std::cerr then reach a
// console as wide text (WriteConsoleW), readable whatever its code page, and files and pipes
// as UTF-8.
class ConsoleSession {
 public:
  ConsoleSession();
  ~ConsoleSession();
  ConsoleSession(const ConsoleSession&) = delete;
  ConsoleSession& operator=(const ConsoleSession&) = delete;

 private:
  struct Streams;
  std::unique_ptr<Streams> streams_;
};
// True when `fd` is a terminal (a console on Windows).
bool IsTerminal(int fd);
// The terminal's width in columns; 80 when it cannot be told.
int TerminalColumns(int fd);
// True when the user's locale writes text as UTF-8; otherwise only ASCII reads right.
bool TextIsUtf8();
// Writes all of `text` (UTF-8), dropping what a terminal that went away does not take.
void WriteToTerminal(int fd, std::string_view text);

}  // namespace karvelo::cli
