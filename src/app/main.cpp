// karvelo: the main dialog.
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "app/app_arguments.h"
#include "app/main_app.h"
#include "fsutil/file_system.h"

namespace {

std::vector<std::string> Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
}

// Help, version and usage errors are answered here: they need no display.
bool Answered(const karvelo::app::AppArguments& arguments, int& exitCode) {
  using karvelo::app::AppAction;
  switch (arguments.action) {
    case AppAction::kHelp:
      std::cout << karvelo::app::AppHelpText() << std::flush;
      exitCode = 0;
      return true;
    case AppAction::kVersion:
      std::cout << karvelo::app::AppVersionLine() << std::flush;
      exitCode = 0;
      return true;
    case AppAction::kUsageError:
      std::cerr << "karvelo: " << arguments.error << "\nRun 'karvelo --help' for the options.\n";
      exitCode = 2;
      return true;
    case AppAction::kShowDialog:
      return false;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // A file-size limit fails the run's write, which the dialog reports; it does not kill it.
  karvelo::sys::MakeWriteLimitsErrors();
  int exitCode = 0;
  // Help and version first, before the toolkit wants a display. The rest waits for the
  // toolkit to take its own options ("-platform offscreen") out of the arguments.
  const karvelo::app::AppArguments early =
      karvelo::app::ParseAppArguments(Arguments(argc, argv), false);
  if (early.action != karvelo::app::AppAction::kUsageError && Answered(early, exitCode)) {
    return exitCode;
  }
  karvelo::app::CMainApp app(argc, argv);
  // The toolkit has taken out the options it knows; what is left is ours.
  const karvelo::app::AppArguments arguments =
      karvelo::app::ParseAppArguments(Arguments(argc, argv), true);
  if (Answered(arguments, exitCode)) return exitCode;
  return app.InitInstance(arguments.source) ? app.exec() : 0;
}
