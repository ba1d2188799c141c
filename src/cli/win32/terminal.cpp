// The Windows console: UTF-8 output (so that "Zoë" and "×" arrive whole) and virtual terminal
// processing for the progress bar's "erase line" sequence. Text goes to the console through
// WriteFile on its handle: the C runtime would translate line ends.
#include <windows.h>
// after windows.h
#include <io.h>

#include "cli/terminal.h"

namespace karvelo::cli {
namespace {

HANDLE ConsoleOf(int fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

void EnableEscapes(DWORD which) {
  const HANDLE console = GetStdHandle(which);
  DWORD mode = 0;
  if (console != INVALID_HANDLE_VALUE && GetConsoleMode(console, &mode)) {
    SetConsoleMode(console, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  }
}

}  // namespace

void PrepareConsole() {
  SetConsoleOutputCP(CP_UTF8);
  EnableEscapes(STD_OUTPUT_HANDLE);
  EnableEscapes(STD_ERROR_HANDLE);
}

bool IsTerminal(int fd) {
  DWORD mode = 0;
  const HANDLE console = ConsoleOf(fd);
  return console != INVALID_HANDLE_VALUE && GetConsoleMode(console, &mode) != 0;
}

int TerminalColumns(int fd) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(ConsoleOf(fd), &info)) {
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    if (columns > 0) return columns;
  }
  return 80;
}

void WriteToTerminal(int fd, std::string_view text) {
  const HANDLE console = ConsoleOf(fd);
  const char* at = text.data();
  size_t left = text.size();
  while (left > 0) {
    DWORD done = 0;
    const DWORD ask = static_cast<DWORD>(left < (1u << 20) ? left : (1u << 20));
    if (!WriteFile(console, at, ask, &done, nullptr) || done == 0) return;
    at += done;
    left -= done;
  }
}

// PrepareConsole has switched the console to UTF-8, and files take UTF-8 as they are.
bool TextIsUtf8() {
  return true;
}

}  // namespace karvelo::cli
