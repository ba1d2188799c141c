// Takes the README's screenshot of the dialog: the sample map cut through the real dialog, its
// viewer JAR rebuilt, on whatever platform Qt runs on (scripts/dialog-screenshot.sh picks the
// offscreen one), grabbed once the run has ended and the outcome line shows.
//   karvelo-dialog-screenshot SAMPLE_FOLDER OUT.png
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>

#include "app/main_dlg.h"
#include "dialog/dialog_view.h"
#include "dialog/outcome_text.h"

namespace {

using karvelo::app::MainDialog;

// Nothing in the screenshot's session asks a person anything.
class NoPrompts final : public karvelo::dialog::DialogPrompts {
 public:
  std::optional<std::string> ChooseFile(const karvelo::dialog::FileFilter&,
                                        const std::string&) override {
    return std::nullopt;
  }
  std::optional<std::string> ChooseFolder(std::string_view, const std::string&) override {
    return std::nullopt;
  }
  void Warn(const std::string& text) override { problems.push_back(QString::fromStdString(text)); }
  void ReportRun(const karvelo::dialog::RunReport& report) override {
    problems.push_back(QString::fromStdString(report.headline));
  }
  void ShowGuide(const std::string&) override {}

  QStringList problems;
};

template <class W>
W& Control(MainDialog& dialog, const char* name) {
  W* widget = dialog.findChild<W*>(QLatin1String(name));
  if (widget == nullptr) qFatal("the dialog has no %s", name);
  return *widget;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SAMPLE_FOLDER OUT.png\n", argv[0]);
    return 2;
  }
  const QString sample = QString::fromLocal8Bit(argv[1]);
  const QString shot = QString::fromLocal8Bit(argv[2]);

  // The person's own settings stay untouched.
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toUtf8());

  // A short, fixed folder, so that the picture does not change from one take to the next.
  const QString maps = QDir::tempPath() + QStringLiteral("/karvelo/maps");
  QDir(QDir::tempPath() + QStringLiteral("/karvelo")).removeRecursively();
  if (!QDir().mkpath(maps)) qFatal("cannot make %s", qPrintable(maps));
  for (const char* name : {"lakeland.png", "lakeland.map", "viewer.jar"}) {
    const QString from = sample + QLatin1Char('/') + QLatin1String(name);
    if (!QFile::copy(from, maps + QLatin1Char('/') + QLatin1String(name))) {
      qFatal("cannot copy %s", qPrintable(from));
    }
  }

  NoPrompts prompts;
  MainDialog dialog(&prompts);
  Control<QLineEdit>(dialog, "sourceEdit").setText(maps + QStringLiteral("/lakeland.png"));
  Control<QLineEdit>(dialog, "calibrationEdit").setText(maps + QStringLiteral("/lakeland.map"));
  Control<QLineEdit>(dialog, "outputEdit").setText(maps + QStringLiteral("/output"));
  Control<QCheckBox>(dialog, "mapsInJarCheck").click();
  Control<QLineEdit>(dialog, "jarPathEdit").setText(maps + QStringLiteral("/viewer.jar"));
  Control<QLineEdit>(dialog, "midletNameEdit").setText(QStringLiteral("Lakeland Map"));
  dialog.show();

  QPushButton& start = Control<QPushButton>(dialog, "startButton");
  start.click();
  do {
    QApplication::processEvents();
    QThread::msleep(10);
  } while (dialog.RunLive() || !start.isEnabled());
  QApplication::processEvents();
  // Opening the dialog selects the source edit's text; the picture reads better without.
  Control<QLineEdit>(dialog, "sourceEdit").deselect();

  const bool saved = dialog.grab().save(shot, "PNG");
  QDir(QDir::tempPath() + QStringLiteral("/karvelo")).removeRecursively();
  for (const QString& problem : prompts.problems) {
    std::fprintf(stderr, "%s\n", qPrintable(problem));
  }
  if (!saved || !prompts.problems.isEmpty()) return 1;
  return 0;
}
