// The application object: shows the main dialog and ends when it closes.
#pragma once

#include <QApplication>
#include <string>

namespace karvelo::app {

class CMainApp : public QApplication {
  Q_OBJECT

 public:
  CMainApp(int& argc, char** argv);

  // Shows the main dialog modally, with `source` (when not empty) chosen as the map; false
  // when it has closed, so the program ends instead of running an event loop of its own.
  bool InitInstance(const std::string& source = {});
};

}  // namespace karvelo::app
