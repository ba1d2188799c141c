#include "app/main_app.h"

#include "app/app_icon.h"
#include "app/main_dlg.h"
#include "settings/user_settings.h"

namespace karvelo::app {

CMainApp::CMainApp(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("karvelo"));
  setApplicationVersion(QStringLiteral(KARVELO_VERSION));
  // Ties the windows to the installed desktop entry (its icon and name in a task bar).
  setDesktopFileName(QStringLiteral("karvelo"));
  setWindowIcon(AppIcon());
}

bool CMainApp::InitInstance(const std::string& source) {
  SettingsStore settings = CurrentUserSettings();
  MainDialog dialog(settings);
  if (!source.empty()) dialog.OpenSource(source);
  dialog.exec();
  return false;
}

}  // namespace karvelo::app
