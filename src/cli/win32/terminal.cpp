// The Windows console: text reaches it as UTF-16 through WriteConsoleW, so that "Zoë" and "×"
// arrive whole whatever the console's code page (850, 437, 1252 ...); a file or pipe gets the
// UTF-8 bytes as they are. Virtual terminal processing is switched on for the progress bar's
// "erase line" sequence. The C runtime never sees the text: it would translate line ends.
#include <windows.h>
// after windows.h
#include <io.h>

#include <iostream>
#include <streambuf>
#include <string>

#include "cli/terminal.h"
#include "fsutil/win32/wide_path.h"

namespace karvelo::cli {
namespace {

constexpr size_t kLargestWrite = size_t{1} << 16;

HANDLE HandleOf(int fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

void EnableEscapes(DWORD which) {
  const HANDLE console = GetStdHandle(which);
  DWORD mode = 0;
  if (console != INVALID_HANDLE_VALUE && GetConsoleMode(console, &mode)) {
    SetConsoleMode(console, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  }
}

// How much of `text` ends on a whole UTF-8 sequence: a character cut by a buffer's end waits
// for the rest.
size_t WholeSequences(std::string_view text) {
  size_t end = text.size();
  for (size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const auto byte = static_cast<unsigned char>(text[text.size() - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const size_t length = byte < 0xC0 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    if (length > back) end = text.size() - back;
    break;
  }
  return end;
}

// Hands `count` units from `at` to `write` (WriteConsoleW or WriteFile) in pieces until all
// are taken; false when it takes no more.
template <class Unit, class Write>
bool WriteInPieces(const Unit* at, size_t count, Write write) {
  while (count > 0) {
    DWORD done = 0;
    const DWORD ask = static_cast<DWORD>(count < kLargestWrite ? count : kLargestWrite);
    if (!write(at, ask, &done) || done == 0) return false;
    at += done;
    count -= done;
  }
  return true;
}

// Writes all of `text`; false when the handle takes no more (a console or pipe that closed).
bool WriteAllTo(HANDLE handle, std::string_view text) {
  if (IsConsole(handle)) {
    const std::string utf8(text);
    std::wstring wide;
    if (!sys::WideOf(utf8, wide)) wide = std::wstring(utf8.begin(), utf8.end());
    return WriteInPieces(wide.data(), wide.size(), [&](const wchar_t* at, DWORD n, DWORD* done) {
      return WriteConsoleW(handle, at, n, done, nullptr) != 0;
    });
  }
  return WriteInPieces(text.data(), text.size(), [&](const char* at, DWORD n, DWORD* done) {
    return WriteFile(handle, at, n, done, nullptr) != 0;
  });
}

// A stream buffer that hands whole characters to WriteAllTo when flushed.
class HandleBuffer final : public std::streambuf {
 public:
  explicit HandleBuffer(HANDLE handle) : handle_(handle) {}
  ~HandleBuffer() override { sync(); }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    pending_ += traits_type::to_char_type(c);
    if (pending_.size() >= kLargestWrite && sync() != 0) return traits_type::eof();
    return c;
  }

  std::streamsize xsputn(const char* text, std::streamsize count) override {
    pending_.append(text, static_cast<size_t>(count));
    if (pending_.size() >= kLargestWrite && sync() != 0) return 0;
    return count;
  }

  int sync() override {
    const size_t whole = WholeSequences(pending_);
    const bool ok = WriteAllTo(handle_, std::string_view(pending_).substr(0, whole));
    pending_.erase(0, whole);
    return ok ? 0 : -1;
  }

 private:
  HANDLE handle_;
  std::string pending_;
};

}  // namespace

struct ConsoleSession::Streams {
  HandleBuffer out{GetStdHandle(STD_OUTPUT_HANDLE)};
  HandleBuffer err{GetStdHandle(STD_ERROR_HANDLE)};
  std::streambuf* oldOut = nullptr;
  std::streambuf* oldErr = nullptr;
};

ConsoleSession::ConsoleSession() : streams_(std::make_unique<Streams>()) {
  EnableEscapes(STD_OUTPUT_HANDLE);
  EnableEscapes(STD_ERROR_HANDLE);
  std::cout.flush();
  std::cerr.flush();
  streams_->oldOut = std::cout.rdbuf(&streams_->out);
  streams_->oldErr = std::cerr.rdbuf(&streams_->err);
  std::cerr.setf(std::ios::unitbuf);
}

ConsoleSession::~ConsoleSession() {
  std::cout.flush();
  std::cerr.flush();
  std::cout.rdbuf(streams_->oldOut);
  std::cerr.rdbuf(streams_->oldErr);
}

bool IsTerminal(int fd) {
  return IsConsole(HandleOf(fd));
}

int TerminalColumns(int fd) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(HandleOf(fd), &info)) {
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    if (columns > 0) return columns;
  }
  return 80;
}

void WriteToTerminal(int fd, std::string_view text) {
  WriteAllTo(HandleOf(fd), text);
}

// PrepareConsole has switched the console to UTF-8, and files take UTF-8 as they are.
bool TextIsUtf8() {
  return true;
}

}  // namespace karvelo::cli
