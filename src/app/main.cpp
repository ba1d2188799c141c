// karvelo: the main dialog.
#include "app/main_app.h"

int main(int argc, char** argv) {
  karvelo::app::CMainApp app(argc, argv);
  return app.InitInstance() ? app.exec() : 0;
}
