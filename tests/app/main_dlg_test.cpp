// Drives the real dialog on the offscreen platform: its widgets, its keys, and real runs on a
// small map. The settings store lives in a fresh folder for every test.
#include "app/main_dlg.h"

#include <QAccessible>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>

#include "app/field_limits.h"
#include "dialog/control_ids.h"
#include "dialog/dialog_texts.h"
#include "fake_prompts.h"
#include "main_dlg_test.h"
#include "settings/file_backend.h"
#include "settings/settings_store.h"

namespace karvelo::app::testing {
namespace {

// A map of 64 × 48 pixels in 16 × 16 tiles: a grid of 4 × 3.
constexpr int kMapWidth = 64;
constexpr int kMapHeight = 48;
constexpr int kTileSide = 16;
constexpr int kTiles = 12;

QString WriteMap(const QString& folder) {
  QImage image(kMapWidth, kMapHeight, QImage::Format_RGB32);
  for (int y = 0; y < kMapHeight; ++y) {
    for (int x = 0; x < kMapWidth; ++x) image.setPixel(x, y, qRgb(x * 4, y * 5, (x ^ y) * 3));
  }
  const QString path = folder + QStringLiteral("/map.png");
  if (!image.save(path, "PNG")) qFatal("cannot write the test map");
  return path;
}

QString WriteText(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
    qFatal("cannot write a test file");
  }
  return path;
}

}  // namespace

// The dialog's controls by their names in the .ui file.
struct Controls {
  explicit Controls(MainDialog& d)
      : source(Find<QLineEdit>(d, "sourceEdit")),
        calibration(Find<QLineEdit>(d, "calibrationEdit")),
        output(Find<QLineEdit>(d, "outputEdit")),
        width(Find<QLineEdit>(d, "widthEdit")),
        height(Find<QLineEdit>(d, "heightEdit")),
        depth(Find<QComboBox>(d, "depthCombo")),
        mapsInJar(Find<QCheckBox>(d, "mapsInJarCheck")),
        jarPath(Find<QLineEdit>(d, "jarPathEdit")),
        jarPathLabel(Find<QLabel>(d, "jarPathLabel")),
        jarBrowse(Find<QPushButton>(d, "jarBrowseButton")),
        midletName(Find<QLineEdit>(d, "midletNameEdit")),
        midletNameLabel(Find<QLabel>(d, "midletNameLabel")),
        start(Find<QPushButton>(d, "startButton")),
        exit(Find<QPushButton>(d, "exitButton")),
        stop(Find<QPushButton>(d, "stopButton")),
        sourceBrowse(Find<QPushButton>(d, "sourceBrowseButton")),
        calibrationBrowse(Find<QPushButton>(d, "calibrationBrowseButton")),
        outputBrowse(Find<QPushButton>(d, "outputBrowseButton")),
        progress(Find<QProgressBar>(d, "progressBar")),
        status(Find<QLabel>(d, "statusLabel")) {}

  template <class W>
  static W* Find(MainDialog& d, const char* name) {
    W* widget = d.findChild<W*>(QLatin1String(name));
    if (widget == nullptr) qFatal("no control %s", name);
    return widget;
  }

  QList<QWidget*> JarControls() const {
    return {jarPath, jarPathLabel, jarBrowse, midletName, midletNameLabel};
  }

  QLineEdit* source;
  QLineEdit* calibration;
  QLineEdit* output;
  QLineEdit* width;
  QLineEdit* height;
  QComboBox* depth;
  QCheckBox* mapsInJar;
  QLineEdit* jarPath;
  QLabel* jarPathLabel;
  QPushButton* jarBrowse;
  QLineEdit* midletName;
  QLabel* midletNameLabel;
  QPushButton* start;
  QPushButton* exit;
  QPushButton* stop;
  QPushButton* sourceBrowse;
  QPushButton* calibrationBrowse;
  QPushButton* outputBrowse;
  QProgressBar* progress;
  QLabel* status;
};

namespace {

void SetText(QLineEdit* edit, const QString& text) {
  edit->clear();
  QTest::keyClicks(edit, text);
}

// A click on the box itself (the widget is wider than its box and caption).
void Tick(QCheckBox* box) {
  QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(4, box->height() / 2));
}

// Calls `action` once, on the dialog's thread, when the bar shows tile `tile` done: the run's
// end, posted after it, has not been handed to the dialog yet, so the dialog is still running.
void AtTile(QProgressBar* bar, int tile, std::function<void()> action) {
  auto done = std::make_shared<bool>(false);
  QObject::connect(bar, &QProgressBar::valueChanged, bar, [=](int value) {
    if (*done || value != tile) return;
    *done = true;
    action();
  });
}

}  // namespace

MainDlgTest::MainDlgTest() = default;

SavedSettings MainDlgTest::Stored() const {
  const Result<LoadedSettings> loaded = settings_->Load();
  return loaded ? loaded->settings : SavedSettings{};
}

void MainDlgTest::Save(const SavedSettings& settings) {
  QVERIFY(settings_->Save(settings).ok());
}
MainDlgTest::~MainDlgTest() = default;

void MainDlgTest::init() {
  config_ = std::make_unique<QTemporaryDir>();
  work_ = std::make_unique<QTemporaryDir>();
  QVERIFY(config_->isValid() && work_->isValid());
  settings_ = std::make_unique<SettingsStore>(
      std::make_unique<FileBackend>(config_->path().toStdString()));
  prompts_ = std::make_unique<FakePrompts>();
  dialog_ = std::make_unique<MainDialog>(*settings_, prompts_.get());
  c_ = std::make_unique<Controls>(*dialog_);
}

void MainDlgTest::cleanup() {
  c_.reset();
  dialog_.reset();
  prompts_.reset();
  settings_.reset();
}

void MainDlgTest::Reopen() {
  c_.reset();
  dialog_ = std::make_unique<MainDialog>(*settings_, prompts_.get());
  c_ = std::make_unique<Controls>(*dialog_);
}

void MainDlgTest::Show() {
  dialog_->show();
  QVERIFY(QTest::qWaitForWindowExposed(dialog_.get()));
}

void MainDlgTest::FillRun(const QString& source) {
  SetText(c_->source, source);
  SetText(c_->output, work_->path() + QStringLiteral("/out"));
  SetText(c_->width, QString::number(kTileSide));
  SetText(c_->height, QString::number(kTileSide));
  c_->depth->setCurrentIndex(c_->depth->findText(QStringLiteral("24")));
}

void MainDlgTest::WaitForRunEnd() {
  QTRY_VERIFY_WITH_TIMEOUT(!dialog_->RunLive(), 20000);
  QTRY_VERIFY(c_->start->isEnabled());
}

void MainDlgTest::firstStartDefaults() {
  QCOMPARE(dialog_->windowTitle(), QStringLiteral("Karvelo 0.5.1"));
  const Qt::WindowFlags flags = dialog_->windowFlags();
  QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
  QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
  QVERIFY(!dialog_->windowIcon().isNull());
  QVERIFY(dialog_->windowIcon().availableSizes().contains(QSize(32, 32)));

  QCOMPARE(c_->width->text(), QStringLiteral("300"));
  QCOMPARE(c_->height->text(), QStringLiteral("400"));
  QCOMPARE(c_->depth->currentText(), QStringLiteral("8"));
  QVERIFY(!c_->mapsInJar->isChecked());
  for (QWidget* control : c_->JarControls()) QVERIFY(!control->isEnabled());
  QVERIFY(!c_->stop->isEnabled());
  QVERIFY(c_->start->isEnabled() && c_->exit->isEnabled());
  for (QLineEdit* edit : {c_->source, c_->calibration, c_->output, c_->jarPath, c_->midletName}) {
    QVERIFY(edit->text().isEmpty());
  }
  QVERIFY(c_->status->text().isEmpty());
  QCOMPARE(c_->progress->value(), 0);
}

void MainDlgTest::depthListOrder() {
  const QStringList texts = {"Original", "4", "5", "6", "8", "24"};
  const QList<int> values = {0, 4, 5, 6, 8, 24};
  QCOMPARE(c_->depth->count(), texts.size());
  for (int i = 0; i < c_->depth->count(); ++i) {
    QCOMPARE(c_->depth->itemText(i), texts[i]);
    QCOMPARE(c_->depth->itemData(i).toInt(), values[i]);
  }
}

// What a screen reader says of each control: the names and descriptions that every front end
// gives, through the accessibility interface the platform bridge reads.
void MainDlgTest::accessibleNames() {
  const auto accessible = [](QWidget* widget, QAccessible::Text kind) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face != nullptr ? face->text(kind) : QStringLiteral("<none>");
  };
  const std::map<int, QWidget*> byId = {
      {IDC_SOURCE_EDIT, c_->source},
      {IDC_BROWSE_SOURCE, c_->sourceBrowse},
      {IDC_CALIBRATION_EDIT, c_->calibration},
      {IDC_BROWSE_CALIBRATION, c_->calibrationBrowse},
      {IDC_OUTPUT_EDIT, c_->output},
      {IDC_BROWSE_OUTPUT, c_->outputBrowse},
      {IDC_WIDTH_EDIT, c_->width},
      {IDC_HEIGHT_EDIT, c_->height},
      {IDC_DEPTH_LIST, c_->depth},
      {IDC_JAR_GROUP, dialog_->findChild<QGroupBox*>(QStringLiteral("jarGroup"))},
      {IDC_MAPS_IN_JAR, c_->mapsInJar},
      {IDC_JAR_EDIT, c_->jarPath},
      {IDC_BROWSE_JAR, c_->jarBrowse},
      {IDC_MIDLET_EDIT, c_->midletName},
      {IDC_STATUS, c_->status},
      {IDC_PROGRESS, c_->progress},
      {IDC_STOP, c_->stop},
      {IDC_EXIT, c_->exit},
      {IDC_START, c_->start}};
  QSet<QString> names;
  QList<QWidget*> described;
  for (const dialog::ControlText& text : dialog::ControlTexts()) {
    QWidget* widget = byId.at(text.id);
    QVERIFY(widget != nullptr);
    described.push_back(widget);
    const QString name = QString::fromUtf8(text.name.data(), text.name.size());
    QCOMPARE(accessible(widget, QAccessible::Description),
             QString::fromUtf8(text.description.data(), text.description.size()));
    // A closed list is named by its current item on Linux, where the reader takes its label
    // from the "labelled by" relation; the status line is named by what it says.
    if (widget == c_->depth) {
      const auto labels = QAccessible::queryAccessibleInterface(widget)->relations(QAccessible::Label);
      QVERIFY(std::any_of(labels.begin(), labels.end(), [](const auto& relation) {
        return relation.first->text(QAccessible::Name) == QStringLiteral("Color depth:");
      }));
      continue;
    }
    if (widget == c_->status) continue;
    const QString said = accessible(widget, QAccessible::Name);
    if (!name.isEmpty()) QCOMPARE(said, name);
    QVERIFY2(!said.isEmpty() && !names.contains(said), qPrintable(said));
    names.insert(said);
  }
  QVERIFY(names.contains(QStringLiteral("Browse for the output folder")));
  // Every control that takes the focus is among them, so none is met without a name.
  for (QWidget* widget : dialog_->findChildren<QWidget*>()) {
    if (widget->focusPolicy() == Qt::NoFocus || !widget->isVisibleTo(dialog_.get())) continue;
    QVERIFY2(described.contains(widget), qPrintable(widget->objectName()));
  }
}

void MainDlgTest::storedDepth_data() {
  QTest::addColumn<int>("stored");
  QTest::addColumn<QString>("shown");  // empty: nothing selected
  QTest::addColumn<int>("saved");
  QTest::newRow("original") << 0 << "Original" << 0;
  QTest::newRow("24") << 24 << "24" << 24;
  QTest::newRow("16 offered by no item") << 16 << "" << 8;
}

void MainDlgTest::storedDepth() {
  QFETCH(int, stored);
  QFETCH(QString, shown);
  QFETCH(int, saved);
  SavedSettings settings;
  settings.tileColorDepth = stored;
  Save(settings);
  Reopen();
  QCOMPARE(c_->depth->currentIndex() < 0, shown.isEmpty());
  QCOMPARE(c_->depth->currentText(), shown);
  c_->exit->click();
  QCOMPARE(Stored().tileColorDepth, saved);
}

void MainDlgTest::storedSettingsFillTheControls() {
  SavedSettings settings;
  settings.srcPath = "/maps/north.png";
  settings.outPath = "/maps/out";
  settings.calibrPath = "/maps/north.map";
  settings.tileHeight = 128;
  settings.tileWidth = 256;
  settings.tileColorDepth = 5;
  settings.mapsInJar = true;
  settings.jarPath = "/phone/viewer.jar";
  settings.midletName = "North Map";
  Save(settings);
  Reopen();
  QCOMPARE(c_->source->text(), QStringLiteral("/maps/north.png"));
  QCOMPARE(c_->output->text(), QStringLiteral("/maps/out"));
  QCOMPARE(c_->calibration->text(), QStringLiteral("/maps/north.map"));
  QCOMPARE(c_->width->text(), QStringLiteral("256"));
  QCOMPARE(c_->height->text(), QStringLiteral("128"));
  QCOMPARE(c_->depth->currentText(), QStringLiteral("5"));
  QVERIFY(c_->mapsInJar->isChecked());
  for (QWidget* control : c_->JarControls()) QVERIFY(control->isEnabled());
  QCOMPARE(c_->jarPath->text(), QStringLiteral("/phone/viewer.jar"));
  QCOMPARE(c_->midletName->text(), QStringLiteral("North Map"));
}

void MainDlgTest::exitSavesTheSettings() {
  Show();
  SetText(c_->source, QStringLiteral("/maps/topo.jpg"));
  SetText(c_->calibration, QStringLiteral("/maps/topo.map"));
  SetText(c_->output, QStringLiteral("/maps/output"));
  SetText(c_->width, QStringLiteral("200"));
  SetText(c_->height, QStringLiteral("150"));
  c_->depth->setCurrentIndex(c_->depth->findText(QStringLiteral("Original")));
  Tick(c_->mapsInJar);
  SetText(c_->jarPath, QStringLiteral("/phone/viewer.jar"));
  SetText(c_->midletName, QStringLiteral("Topo"));
  QVERIFY(!QFile::exists(config_->path() + QStringLiteral("/Karvelo")));

  QTest::mouseClick(c_->exit, Qt::LeftButton);
  QVERIFY(!dialog_->isVisible());
  const SavedSettings saved = Stored();
  QCOMPARE(saved.srcPath, std::string("/maps/topo.jpg"));
  QCOMPARE(saved.calibrPath, std::string("/maps/topo.map"));
  QCOMPARE(saved.outPath, std::string("/maps/output"));
  QCOMPARE(saved.tileWidth, 200);
  QCOMPARE(saved.tileHeight, 150);
  QCOMPARE(saved.tileColorDepth, 0);
  QCOMPARE(saved.mapsInJar, true);
  QCOMPARE(saved.jarPath, std::string("/phone/viewer.jar"));
  QCOMPARE(saved.midletName, std::string("Topo"));
  QVERIFY(prompts_->warnings.isEmpty());
}

void MainDlgTest::keyboardOnABareServer() {
  // Every JAR control enabled, so that the whole tab order can be walked.
  SavedSettings settings;
  settings.mapsInJar = true;
  Save(settings);
  Reopen();
  Show();
  QApplication::setActiveWindow(dialog_.get());
  QVERIFY(QTest::qWaitForWindowActive(dialog_.get()));
  QCOMPARE(QApplication::focusWidget(), c_->source);

  // Stop is disabled, so Tab leaves it out and comes back round to the source edit.
  const QList<QWidget*> order = {
      c_->calibration,       c_->output,  c_->width,     c_->height,       c_->depth,
      c_->mapsInJar,         c_->start,   c_->exit,      c_->sourceBrowse, c_->outputBrowse,
      c_->calibrationBrowse, c_->jarPath, c_->jarBrowse, c_->midletName,   c_->source};
  for (QWidget* expected : order) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget()->objectName(), expected->objectName());
  }

  // F1 shows the guide; Esc is Exit and saves.
  QTest::keyClick(c_->source, Qt::Key_F1);
  QCOMPARE(prompts_->guides.size(), 1);
  QVERIFY(prompts_->guides[0].contains(QStringLiteral("Output path")));
  SetText(c_->midletName, QStringLiteral("Saved by Esc"));
  QTest::keyClick(c_->midletName, Qt::Key_Escape);
  QVERIFY(!dialog_->isVisible());
  QCOMPARE(Stored().midletName, std::string("Saved by Esc"));
}

void MainDlgTest::browseButtons() {
  // The source: its path, and the folder "output" beside it in place of the output edit.
  SetText(c_->output, QStringLiteral("/elsewhere"));
  prompts_->fileAnswers = {QStringLiteral("/maps/topo.jpg")};
  c_->sourceBrowse->click();
  // Every name the image layer decodes first, then the classic list, then everything.
  const QStringList filters = prompts_->fileFilters.last().split(QStringLiteral(";;"));
  QCOMPARE(filters.first(),
           QStringLiteral("Map images (*.bmp *.dib *.jpg *.jpeg *.jpe *.jfif *.png *.tif *.tiff "
                          "*.gif *.ico *.cur *.tga *.pcx *.wbmp *.wmf)"));
  QCOMPARE(filters.mid(1, filters.size() - 2).join(QStringLiteral(";;")),
           QStringLiteral("Bitmap files (*.pcx *.gif *.tif *.bmp *.ico *.tga *.jpg *.png *.wbmp "
                          "*.wmf);;PCX (*.pcx);;GIF (*.gif);;TIFF (*.tif);;BMP (*.bmp);;"
                          "ICO (*.ico);;TGA (*.tga);;JPEG (*.jpg);;PNG (*.png);;WBMP (*.wbmp);;"
                          "WMF (*.wmf)"));
  QCOMPARE(filters.last(), QStringLiteral("All files (*)"));
  QCOMPARE(c_->source->text(), QStringLiteral("/maps/topo.jpg"));
  QCOMPARE(c_->output->text(), QStringLiteral("/maps/output"));

  // Cancelled: nothing changes. A path without a folder leaves the output edit alone.
  prompts_->fileAnswers = {std::nullopt, QStringLiteral("topo2.jpg")};
  c_->sourceBrowse->click();
  QCOMPARE(c_->source->text(), QStringLiteral("/maps/topo.jpg"));
  c_->sourceBrowse->click();
  QCOMPARE(c_->source->text(), QStringLiteral("topo2.jpg"));
  QCOMPARE(c_->output->text(), QStringLiteral("/maps/output"));

  prompts_->fileAnswers = {QStringLiteral("/maps/topo.gmi"), std::nullopt};
  c_->calibrationBrowse->click();
  QCOMPARE(prompts_->fileFilters.last(),
           QStringLiteral("Calibration file (*.map *.gmi);;MAP (*.map);;GMI (*.gmi)"));
  QCOMPARE(c_->calibration->text(), QStringLiteral("/maps/topo.gmi"));
  c_->calibrationBrowse->click();
  QCOMPARE(c_->calibration->text(), QStringLiteral("/maps/topo.gmi"));

  Tick(c_->mapsInJar);
  prompts_->fileAnswers = {QStringLiteral("/phone/viewer.jar")};
  c_->jarBrowse->click();
  QCOMPARE(prompts_->fileFilters.last(), QStringLiteral("JAR file (*.jar)"));
  QCOMPARE(c_->jarPath->text(), QStringLiteral("/phone/viewer.jar"));

  prompts_->folderAnswers = {QStringLiteral("/tiles/topo"), std::nullopt};
  c_->outputBrowse->click();
  QCOMPARE(prompts_->folderTitles.last(), QStringLiteral("Select Directory"));
  QCOMPARE(c_->output->text(), QStringLiteral("/tiles/topo"));
  c_->outputBrowse->click();
  QCOMPARE(c_->output->text(), QStringLiteral("/tiles/topo"));

}

void MainDlgTest::dialogsOpenWhereTheFieldPoints() {
  const QString here = work_->path();
  QVERIFY(QDir().mkdir(here + QStringLiteral("/out")));
  Tick(c_->mapsInJar);
  const auto browse = [&] {
    prompts_->fileFilters.clear();
    prompts_->fileFolders.clear();
    prompts_->folderStarts.clear();
    for (QPushButton* button : {c_->sourceBrowse, c_->calibrationBrowse, c_->jarBrowse}) {
      button->click();
    }
    c_->outputBrowse->click();
    return prompts_->fileFolders + prompts_->folderStarts;
  };
  // Empty fields: wherever the dialog likes.
  QCOMPARE(browse(), QStringList(4, QString()));
  // The folder of each path when it exists (the output path is a folder itself); a file need
  // not exist.
  SetText(c_->source, here + QStringLiteral("/map.png"));
  SetText(c_->calibration, here + QStringLiteral("/out/map.map"));
  SetText(c_->jarPath, here + QStringLiteral("/gone/viewer.jar"));
  SetText(c_->output, here + QStringLiteral("/out"));
  QCOMPARE(browse(), (QStringList{here, here + QStringLiteral("/out"), QString(),
                                  here + QStringLiteral("/out")}));
  // An output folder yet to be made: the folder it would be made in.
  SetText(c_->output, here + QStringLiteral("/new"));
  QCOMPARE(browse().last(), here);
}

void MainDlgTest::tooLongTextsAreRefused_data() {
  QTest::addColumn<QString>("field");  // the edit's object name
  QTest::addColumn<QString>("how");    // typed, pasted, chosen or dropped
  for (const char* field : {"sourceEdit", "calibrationEdit", "outputEdit", "jarPathEdit"}) {
    for (const char* how : {"typed", "pasted", "chosen"}) {
      QTest::addRow("%s %s", field, how) << field << how;
    }
  }
  QTest::newRow("midletNameEdit typed") << "midletNameEdit"
                                        << "typed";
  QTest::newRow("midletNameEdit pasted") << "midletNameEdit"
                                         << "pasted";
  QTest::newRow("sourceEdit dropped") << "sourceEdit"
                                      << "dropped";
  QTest::newRow("jarPathEdit dropped") << "jarPathEdit"
                                       << "dropped";
}

// A text longer than its field, however it comes, is refused whole with a word that names
// the field and its limit; the field keeps what it held. Limits count characters, not bytes.
void MainDlgTest::tooLongTextsAreRefused() {
  QFETCH(QString, field);
  QFETCH(QString, how);
  Tick(c_->mapsInJar);
  QLineEdit* edit = Controls::Find<QLineEdit>(*dialog_, qPrintable(field));
  const bool name = edit == c_->midletName;
  const size_t limit = name ? kMaxMidletNameChars : kMaxPathChars;
  const QString label = name                          ? QStringLiteral("MIDlet name")
                        : edit == c_->source          ? QStringLiteral("Source bitmap")
                        : edit == c_->calibration     ? QStringLiteral("Calibration file")
                        : edit == c_->output          ? QStringLiteral("Output path")
                                                      : QStringLiteral("JAR path");
  // One character more than the limit; as many "é" (two bytes each) fit.
  const QString tooLong = QStringLiteral("/") + QString(static_cast<int>(limit), QChar(0xE9));
  QVERIFY(tooLong.size() > static_cast<qsizetype>(limit));
  QVERIFY(karvelo::app::FitsField(tooLong.mid(1), limit));

  QString before = QStringLiteral("/maps/before");
  edit->setText(before);
  if (how == QLatin1String("typed")) {
    // Full to the last byte; one more key is refused.
    before = QString(static_cast<int>(limit), QLatin1Char('k'));
    edit->setText(before);
    edit->setFocus();
    edit->end(false);
    QTest::keyClick(edit, Qt::Key_X);
  } else if (how == QLatin1String("pasted")) {
    QGuiApplication::clipboard()->setText(tooLong);
    edit->selectAll();
    edit->paste();
  } else if (how == QLatin1String("chosen")) {
    if (edit == c_->output) {
      prompts_->folderAnswers = {tooLong};
      c_->outputBrowse->click();
    } else {
      prompts_->fileAnswers = {tooLong};
      (edit == c_->source ? c_->sourceBrowse
                          : edit == c_->calibration ? c_->calibrationBrowse : c_->jarBrowse)
          ->click();
    }
  } else {
    // A real file whose path is too long, dropped on the dialog.
    QString folder = work_->path() + QLatin1Char('/') + QString(120, QLatin1Char('d'));
    folder += QLatin1Char('/') + QString(120, QLatin1Char('e'));
    QVERIFY(QDir().mkpath(folder));
    const QString file = WriteText(
        folder + (edit == c_->jarPath ? QStringLiteral("/viewer.jar") : QStringLiteral("/m.png")),
        "x");
    QVERIFY(static_cast<size_t>(file.size()) > limit);
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(file)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(dialog_.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(dialog_.get(), &drop);
  }
  QTRY_COMPARE(prompts_->warnings.size(), 1);
  QCOMPARE(edit->text(), before);
  const QString warning = prompts_->warnings.front();
  QVERIFY2(warning.contains(QStringLiteral("“%1”").arg(label)), qPrintable(warning));
  QVERIFY2(warning.contains(QStringLiteral("at most %1 characters").arg(limit)),
           qPrintable(warning));
  // The source's suggestion for the output folder did not happen either.
  if (field == QLatin1String("sourceEdit")) QVERIFY(c_->output->text().isEmpty());
}

void MainDlgTest::jarControlsFollowTheBox() {
  Tick(c_->mapsInJar);
  for (QWidget* control : c_->JarControls()) QVERIFY(control->isEnabled());
  SetText(c_->jarPath, QStringLiteral("/phone/viewer.jar"));
  Tick(c_->mapsInJar);
  for (QWidget* control : c_->JarControls()) QVERIFY(!control->isEnabled());
  // Their texts are collected while they are disabled.
  QTest::mouseClick(c_->exit, Qt::LeftButton);
  const SavedSettings collected = Stored();
  QCOMPARE(collected.jarPath, std::string("/phone/viewer.jar"));
  QVERIFY(!collected.mapsInJar);
}

void MainDlgTest::notAWholeNumber_data() {
  QTest::addColumn<QString>("height");
  QTest::addColumn<QString>("width");
  QTest::addColumn<int>("savedHeight");
  QTest::addColumn<int>("savedWidth");
  QTest::addColumn<int>("savedFlag");
  QTest::addColumn<QString>("focus");  // empty: no prompt
  // The exchange goes height, width, check box and ends at the first field refused.
  QTest::newRow("height refused") << "12x"
                                  << "77" << 400 << 300 << 0 << "heightEdit";
  QTest::newRow("empty height refused") << ""
                                        << "77" << 400 << 300 << 0 << "heightEdit";
  QTest::newRow("width refused") << "150"
                                 << "7.5" << 150 << 300 << 0 << "widthEdit";
  QTest::newRow("beyond 32 bits refused") << "150"
                                          << "4294967296" << 150 << 300 << 0 << "widthEdit";
  // -3 is saved as it is, and loads as the default: no tile is narrower than 1.
  QTest::newRow("both taken") << " 150"
                              << "-3" << 150 << 300 << 1 << "";
}

void MainDlgTest::notAWholeNumber() {
  QFETCH(QString, height);
  QFETCH(QString, width);
  QFETCH(int, savedHeight);
  QFETCH(int, savedWidth);
  QFETCH(int, savedFlag);
  QFETCH(QString, focus);
  Show();
  SetText(c_->height, height);
  SetText(c_->width, width);
  c_->mapsInJar->setChecked(true);
  QTest::mouseClick(c_->exit, Qt::LeftButton);
  if (focus.isEmpty()) {
    QVERIFY(prompts_->warnings.isEmpty());
  } else {
    QCOMPARE(prompts_->warnings, QStringList{QStringLiteral("Please enter an integer.")});
    QCOMPARE(dialog_->focusWidget()->objectName(), focus);
  }
  // Exit goes on with what the exchange left.
  QVERIFY(!dialog_->isVisible());
  const SavedSettings saved = Stored();
  QCOMPARE(saved.tileHeight, savedHeight);
  QCOMPARE(saved.tileWidth, savedWidth);
  QCOMPARE(saved.mapsInJar ? 1 : 0, savedFlag);
}

void MainDlgTest::startNeedsSourceAndOutput() {
  const QString map = WriteMap(work_->path());
  SetText(c_->source, map);
  SetText(c_->calibration, WriteText(work_->path() + "/map.map", "calibration"));
  SetText(c_->width, QStringLiteral("16"));
  QTest::mouseClick(c_->start, Qt::LeftButton);
  QVERIFY(!dialog_->RunLive());
  QVERIFY(c_->start->isEnabled() && !c_->stop->isEnabled());
  QVERIFY(prompts_->warnings.isEmpty());
  QVERIFY(c_->status->text().isEmpty());
  QCOMPARE(QDir(work_->path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{});
  // Starting saves nothing.
  QVERIFY(!QFile::exists(config_->path() + QStringLiteral("/Karvelo")));
}

void MainDlgTest::tilesSmallerThanOnePixelRefused() {
  Show();
  FillRun(WriteMap(work_->path()));
  SetText(c_->width, QStringLiteral("0"));
  QTest::mouseClick(c_->start, Qt::LeftButton);
  QVERIFY(!dialog_->RunLive());
  QCOMPARE(prompts_->warnings,
           QStringList{QStringLiteral("Tile width and height must be at least 1.")});
  QCOMPARE(dialog_->focusWidget(), c_->width);
  QVERIFY(!QDir(work_->path() + QStringLiteral("/out")).exists());
}

void MainDlgTest::runFromStartToEnd() {
  Show();
  FillRun(WriteMap(work_->path()));
  QSignalSpy progress(c_->progress, &QProgressBar::valueChanged);
  QStringList statusSeen;
  AtTile(c_->progress, 1, [&] {
    statusSeen.push_back(c_->status->text());
    QVERIFY(!c_->start->isEnabled() && !c_->exit->isEnabled() && c_->stop->isEnabled());
  });

  // Enter in an edit is Start.
  QTest::keyClick(c_->height, Qt::Key_Return);
  QVERIFY(dialog_->RunLive());
  WaitForRunEnd();

  QVERIFY(c_->exit->isEnabled() && !c_->stop->isEnabled());
  QCOMPARE(statusSeen, QStringList{QStringLiteral("Cutting map")});
  QCOMPARE(progress.size(), kTiles + 1);  // one step a tile, then back to 0
  QCOMPARE(progress.at(kTiles - 1).at(0).toInt(), kTiles);
  QCOMPARE(c_->progress->maximum(), kTiles);
  const QString out = work_->path() + QStringLiteral("/out");
  QCOMPARE(c_->status->text(), QStringLiteral("12 tiles (4 × 3) written to %1").arg(out));
  QCOMPARE(QDir(out + QStringLiteral("/set")).entryList(QDir::Files).size(), kTiles);
  QVERIFY(QFile::exists(out + QStringLiteral("/map.set")));
  QVERIFY(prompts_->reports.empty());
  QVERIFY(dialog_->isVisible());
}

void MainDlgTest::stopDuringARun() {
  Show();
  FillRun(WriteMap(work_->path()));
  // One-pixel tiles: the run does not wait for the dialog to show its steps, so it must
  // outlast a few frames for Stop to come before its end.
  SetText(c_->width, QStringLiteral("1"));
  SetText(c_->height, QStringLiteral("1"));
  AtTile(c_->progress, 2, [&] { QTest::mouseClick(c_->stop, Qt::LeftButton); });
  QTest::mouseClick(c_->start, Qt::LeftButton);
  WaitForRunEnd();
  // Tiles already on their way when Stop came are finished; no tile is started after it.
  const qsizetype written =
      QDir(work_->path() + QStringLiteral("/out/set")).entryList(QDir::Files).size();
  QVERIFY2(written >= 2 && written < kMapWidth * kMapHeight, qPrintable(QString::number(written)));
  QCOMPARE(c_->status->text(), QStringLiteral("Stopped after %1 tiles").arg(written));
  QVERIFY(c_->exit->isEnabled() && !c_->stop->isEnabled());
}

void MainDlgTest::keysAndCloseDuringARunDoNothing() {
  Show();
  FillRun(WriteMap(work_->path()));
  bool visibleAfterKeys = false;
  bool closed = true;
  AtTile(c_->progress, 1, [&] {
    QTest::keyClick(c_->source, Qt::Key_Return);
    QTest::keyClick(c_->source, Qt::Key_Escape);
    closed = dialog_->close();
    visibleAfterKeys = dialog_->isVisible();
  });
  QTest::mouseClick(c_->start, Qt::LeftButton);
  WaitForRunEnd();
  QVERIFY(visibleAfterKeys);
  QVERIFY(!closed);
  QVERIFY(prompts_->warnings.isEmpty());
  // The one run went through; nothing was saved.
  QCOMPARE(c_->status->text().left(8), QStringLiteral("12 tiles"));
  QVERIFY(!QFile::exists(config_->path() + QStringLiteral("/Karvelo")));
}

void MainDlgTest::failedRunSaysWhy_data() {
  QTest::addColumn<QString>("source");  // a map, "bad" or "missing"
  QTest::addColumn<QString>("jar");     // empty: no JAR; otherwise a file name of text
  QTest::addColumn<QString>("headline");
  QTest::addColumn<QString>("reasonEnd");
  QTest::newRow("undecodable source") << "bad" << "" << "The map was not cut."
                                      << "map.pcx': Unknown or wrong format";
  QTest::newRow("missing source") << "missing" << "" << "The map was not cut."
                                  << "map.png': cannot open the file: No such file or directory";
  // The viewer JAR is read only after the map is cut; a long path is shortened in the status
  // line, the reason never.
  QTest::newRow("JAR no zip archive")
      << "map" << QString(200, QLatin1Char('j')) + QStringLiteral(".jar")
      << "The map was cut, but the JAR was not rebuilt."
      << ".jar' is not a zip archive";
}

void MainDlgTest::failedRunSaysWhy() {
  QFETCH(QString, source);
  QFETCH(QString, jar);
  QFETCH(QString, headline);
  QFETCH(QString, reasonEnd);
  Show();
  if (source == QLatin1String("bad")) {
    FillRun(WriteText(work_->path() + QStringLiteral("/map.pcx"), "not a picture at all"));
  } else if (source == QLatin1String("missing")) {
    FillRun(work_->path() + QStringLiteral("/map.png"));
  } else {
    FillRun(WriteMap(work_->path()));
  }
  if (!jar.isEmpty()) {
    Tick(c_->mapsInJar);
    SetText(c_->jarPath, WriteText(work_->path() + QLatin1Char('/') + jar, "no zip archive"));
  }
  QTest::mouseClick(c_->start, Qt::LeftButton);
  WaitForRunEnd();
  QTRY_COMPARE(prompts_->reports.size(), size_t{1});
  const FakePrompts::Report& report = prompts_->reports.front();
  QVERIFY(report.failed);
  QCOMPARE(report.summary, headline);
  QCOMPARE(report.items.size(), 1);
  QVERIFY2(report.items.front().endsWith(reasonEnd), qPrintable(report.items.front()));
  // Each sentence once: the headline is not among the items.
  QVERIFY(!report.items.front().contains(headline.chopped(1)));

  // The status line: the headline and the reason, in the room it has.
  const QString status = c_->status->text();
  QVERIFY2(status.startsWith(headline.chopped(1) + QStringLiteral(": ")), qPrintable(status));
  QVERIFY2(status.endsWith(reasonEnd), qPrintable(status));
  QVERIFY(!status.contains(QStringLiteral("Load:")) && !status.contains(QStringLiteral("Decode:")));
  const QRect box = c_->status->fontMetrics().boundingRect(
      QRect(0, 0, c_->status->contentsRect().width(), 100000), Qt::TextWordWrap, status);
  QVERIFY2(box.width() <= c_->status->contentsRect().width() &&
               box.height() <= c_->status->contentsRect().height(),
           qPrintable(status));
  QVERIFY(c_->status->toolTip().endsWith(report.items.front().mid(1)));
  if (!jar.isEmpty()) {
    QVERIFY2(status.contains(QChar(0x2026)), qPrintable(status));
    // The map itself is on disk.
    QCOMPARE(QDir(work_->path() + QStringLiteral("/out/set")).entryList(QDir::Files).size(), kTiles);
  }
}

void MainDlgTest::refusedStartClearsTheStatus() {
  Show();
  FillRun(WriteText(work_->path() + QStringLiteral("/map.pcx"), "not a picture at all"));
  QTest::mouseClick(c_->start, Qt::LeftButton);
  WaitForRunEnd();
  QVERIFY(!c_->status->text().isEmpty());

  SetText(c_->width, QStringLiteral("0"));
  QTest::mouseClick(c_->start, Qt::LeftButton);
  QCOMPARE(prompts_->warnings.size(), 1);
  QVERIFY(c_->status->text().isEmpty() && c_->status->toolTip().isEmpty());

  // A text too long for its field never reaches the run cut short: Start is refused.
  SetText(c_->width, QStringLiteral("16"));
  const QString longOutput = work_->path() + QLatin1Char('/') + QString(300, QLatin1Char('o'));
  c_->output->setText(longOutput);  // not typed: no edit refuses it
  const QStringList folders = QDir(work_->path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  QTest::mouseClick(c_->start, Qt::LeftButton);
  QVERIFY(!dialog_->RunLive());
  QCOMPARE(prompts_->warnings.size(), 2);
  QVERIFY2(prompts_->warnings.last().contains(QStringLiteral("“Output path”")),
           qPrintable(prompts_->warnings.last()));
  QCOMPARE(dialog_->focusWidget(), c_->output);
  QCOMPARE(QDir(work_->path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), folders);
}

void MainDlgTest::closingWithARunLiveNeitherHangsNorCrashes() {
  Show();
  FillRun(WriteMap(work_->path()));
  // One-pixel tiles: the run outlives the dialog's going unless it is stopped.
  SetText(c_->width, QStringLiteral("1"));
  SetText(c_->height, QStringLiteral("1"));
  QTest::mouseClick(c_->start, Qt::LeftButton);
  QVERIFY(dialog_->RunLive());
  QTRY_VERIFY(c_->progress->value() > 0);
  // Nothing the run has posted is served: the dialog stops the run and waits for it at once.
  QElapsedTimer closing;
  closing.start();
  c_.reset();
  dialog_.reset();
  QVERIFY2(closing.elapsed() < 5000, qPrintable(QString::number(closing.elapsed())));
  QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
  // What the posts still queued would have shown goes with the dialog; serving them now is
  // harmless.
  QCoreApplication::processEvents();
  // The stopped run left a list naming exactly the tiles on disk.
  const QString out = work_->path() + QStringLiteral("/out");
  QFile list(out + QStringLiteral("/map.set"));
  QVERIFY(list.open(QIODevice::ReadOnly));
  const QStringList lines =
      QString::fromLatin1(list.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  const QStringList tiles = QDir(out + QStringLiteral("/set")).entryList(QDir::Files);
  QCOMPARE(lines.size(), tiles.size());
  QVERIFY(lines.size() < kMapWidth * kMapHeight);
}

void MainDlgTest::droppedFiles() {
  const QString map = WriteMap(work_->path());
  const QString calibration = WriteText(work_->path() + QStringLiteral("/map.GMI"), "gmi");
  const QString jar = WriteText(work_->path() + QStringLiteral("/viewer.jar"), "jar");
  QMimeData mime;
  mime.setUrls(
      {QUrl::fromLocalFile(map), QUrl::fromLocalFile(calibration), QUrl::fromLocalFile(jar)});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(dialog_.get(), &enter);
  QVERIFY(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(dialog_.get(), &drop);
  QCOMPARE(c_->source->text(), map);
  QCOMPARE(c_->output->text(), work_->path() + QStringLiteral("/output"));
  QCOMPARE(c_->calibration->text(), calibration);
  QCOMPARE(c_->jarPath->text(), jar);

  // A folder is no map.
  QMimeData folder;
  folder.setUrls({QUrl::fromLocalFile(work_->path())});
  QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &folder, Qt::LeftButton, Qt::NoModifier);
  refused.setAccepted(false);
  QApplication::sendEvent(dialog_.get(), &refused);
  QVERIFY(!refused.isAccepted());
}

}  // namespace karvelo::app::testing
