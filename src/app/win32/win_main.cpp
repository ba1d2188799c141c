// karvelo.exe: the main dialog on Windows.
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>

#include "app/win32/win_main_dlg.h"
#include "settings/user_settings.h"

namespace {

// The folder picker needs COM on the dialog's thread.
class ComApartment {
 public:
  ComApartment() : ready_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~ComApartment() {
    if (ready_) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  bool ready_;
};

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE /*previous*/, LPSTR /*commandLine*/,
                   int /*show*/) {
  const ComApartment com;
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  karvelo::SettingsStore settings = karvelo::CurrentUserSettings();
  karvelo::win::WinMainDlg dialog(instance, settings);
  dialog.RunModal();
  return 0;
}
