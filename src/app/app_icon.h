// Karvelo's own icon: a map cut into tiles, in every size the resources hold.
#pragma once

#include <QIcon>

class QWidget;

namespace karvelo::app {

QIcon AppIcon();
// Sets the icon as the window's big and small icon (the window manager picks the size).
void SetAppIcon(QWidget& window);

}  // namespace karvelo::app
