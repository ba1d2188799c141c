// Runs a shell command for a POSIX-only test and gives what it printed (stderr included).
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace karvelo::testing {

// The output of `command`; `status` gets its exit status (-1 when it did not run or end).
inline std::string ShellOutput(const std::string& command, int& status) {
  std::string output;
  status = -1;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return output;
  char chunk[4096];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, got);
  const int raw = ::pclose(pipe);
  status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return output;
}

}  // namespace karvelo::testing
