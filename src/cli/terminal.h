// The console the program writes to: whether a descriptor is one, how wide it is, and writing
// to it. POSIX asks the terminal (posix/terminal.cpp); Windows asks the console and switches
// it to UTF-8 output and escape sequences (win32/terminal.cpp).
#pragma once

#include <string_view>

namespace karvelo::cli {

inline constexpr int kStdoutFd = 1;
inline constexpr int kStderrFd = 2;

// Readies the console for UTF-8 text and the progress bar's escape sequences; call once, first.
void PrepareConsole();
// True when `fd` is a terminal (a console on Windows).
bool IsTerminal(int fd);
// The terminal's width in columns; 80 when it cannot be told.
int TerminalColumns(int fd);
// True when the user's locale writes text as UTF-8; otherwise only ASCII reads right.
bool TextIsUtf8();
// Writes all of `text`, dropping what a terminal that went away does not take.
void WriteToTerminal(int fd, std::string_view text);

}  // namespace karvelo::cli
