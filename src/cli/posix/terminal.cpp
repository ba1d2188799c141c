#include <langinfo.h>
#include <locale.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>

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

namespace {

// The locale that LC_ALL, LC_CTYPE and LANG name, in that order; "" when none is set.
std::string NamedLocale() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

}  // namespace

bool TextIsUtf8() {
  // A locale object of our own: the process's locale stays "C" for the rest of the program.
  if (const locale_t locale = ::newlocale(LC_CTYPE_MASK, "", nullptr)) {
    const std::string_view codeset = ::nl_langinfo_l(CODESET, locale);
    const bool utf8 = codeset == "UTF-8";
    ::freelocale(locale);
    return utf8;
  }
  // A locale the system lacks: its name still says which character set the terminal uses.
  std::string name = NamedLocale();
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name.find("utf-8") != std::string::npos || name.find("utf8") != std::string::npos;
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
