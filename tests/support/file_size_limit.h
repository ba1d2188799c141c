// Runs a piece of a test in a child process whose files may not grow past a size: writes past
// it fail with EFBIG (SIGXFSZ ignored), as on a full disk. POSIX only; header-only so that the
// Windows build of the support library does not see it.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace karvelo::testing {

// The text `body` returns in the child, or "child did not report: ..." when it did not.
inline std::string InChildWithFileSizeLimit(rlim_t sizeLimit,
                                            const std::function<std::string()>& body) {
  int channel[2];
  if (::pipe(channel) != 0) return "child did not report: no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = sizeLimit;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(1);
    const std::string report = body();
    const bool sent =
        ::write(channel[1], report.data(), report.size()) == static_cast<ssize_t>(report.size());
    ::_exit(sent ? 0 : 1);
  }
  ::close(channel[1]);
  std::string report;
  char chunk[1024];
  ssize_t got = 0;
  while ((got = ::read(channel[0], chunk, sizeof chunk)) > 0) report.append(chunk, got);
  ::close(channel[0]);
  int status = -1;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return "child did not report: " + report;
  }
  return report;
}

}  // namespace karvelo::testing
