// karvelo: the main dialog.
#include "app/main_app.h"
#include "fsutil/file_system.h"

int main(int argc, char** argv) {
  // A file-size limit fails the run's write, which the dialog reports; it does not kill it.
  karvelo::sys::MakeWriteLimitsErrors();
  karvelo::app::CMainApp app(argc, argv);
  return app.InitInstance() ? app.exec() : 0;
}
