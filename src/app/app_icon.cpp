/*
 * Builds one icon from eight square PNG resources, 16 to 256 pixels wide, and sets it on windows.
 */
#include "app/app_icon.h"

#include <QWidget>

namespace karvelo::app {

QIcon AppIcon() {
  QIcon icon;
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    icon.addFile(QStringLiteral(":/icons/karvelo-%1.png").arg(size), QSize(size, size));
  }
  return icon;
}

void SetAppIcon(QWidget& window) {
  window.setWindowIcon(AppIcon());
}

}  // namespace karvelo::app
