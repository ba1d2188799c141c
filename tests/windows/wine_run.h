// Running a program (wine with a Windows program) from the Linux tests of the Windows build.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace karvelo::testing {

inline const std::string kWine = "/usr/lib/wine/wine64";

// The tests' wine prefix, in the build tree, which belongs to whoever runs the tests.
inline void UseTestWinePrefix() {
  setenv("WINEPREFIX", (std::string(KARVELO_BINARY_DIR) + "/wineprefix").c_str(), 0);
  setenv("WINEDEBUG", "-all", 1);
}

// Runs `argv` in `cwd`, its output into `log`; the exit status, or -1.
inline int RunProgram(const std::vector<std::string>& argv, const std::string& cwd,
                      const std::string& log) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  const int started = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace karvelo::testing
