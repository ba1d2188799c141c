#include "app/main_dlg.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLayout>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <thread>

#include "app/app_icon.h"
#include "app/gui_run_ports.h"
#include "app/run_report.h"
#include "app/user_prompts.h"
#include "run/run_outcome.h"
#include "run/tiling_globals.h"
#include "run/tiling_run.h"
#include "settings/settings_store.h"
#include "tiling/tile_choices.h"
#include "ui_main_dlg.h"

namespace karvelo::app {
namespace {

// The depth taken when the list has nothing selected (a stored value no item offers).
constexpr int32_t kDepthWhenNoneSelected = 8;

// Control widths in average characters (four dialog units each), as the form was drawn: the
// path edits 216 units wide, the number edits and the depth list 55.
constexpr int kPathEditChars = 54;
constexpr int kNumberEditChars = 14;
// Lines the status line keeps room for; a longer outcome makes the dialog taller.
constexpr int kStatusLines = 2;

// First every file name the image layer decodes (it goes by content, not by name), then the
// classic list, then everything.
const QString kSourceFilter = QStringLiteral(
    "Map images (*.bmp *.dib *.jpg *.jpeg *.jpe *.jfif *.png *.tif *.tiff *.gif *.ico *.cur "
    "*.tga *.pcx *.wbmp *.wmf);;"
    "Bitmap files (*.pcx *.gif *.tif *.bmp *.wpg *.ico *.mac *.tga *.jpg *.png);;"
    "PCX (*.pcx);;GIF (*.gif);;TIFF (*.tif);;BMP (*.bmp);;WPG (*.wpg);;ICO (*.ico);;"
    "MAC (*.mac);;TGA (*.tga);;JPEG (*.jpg);;PNG (*.png);;All files (*)");
const QString kCalibrationFilter =
    QStringLiteral("Calibration file (*.map *.gmi);;MAP (*.map);;GMI (*.gmi)");
const QString kJarFilter = QStringLiteral("JAR file (*.jar)");

const QString kFolderTitle = QStringLiteral("Select Directory");
const QString kNotAnInteger = QStringLiteral("Please enter an integer.");
const QString kTileTooSmall = QStringLiteral("Tile width and height must be at least 1.");

const QString kGuide = QStringLiteral(
    "Source bitmap: the map image to cut into tiles (BMP, JPEG, PNG, TIFF, GIF, ICO, TGA, "
    "PCX, WBMP or WMF). Choosing or dropping it suggests the folder \"output\" beside it.\n\n"
    "Calibration file: the map's .map or .gmi file, copied unchanged into the output folder.\n\n"
    "Output path: the folder that receives the tile list, the calibration file and the tiles "
    "(in its sub-folder \"set\").\n\n"
    "Width, Height: the tile size in pixels. Color depth: the tiles' bits per pixel; "
    "\"Original\" keeps the source's depth.\n\n"
    "Maps in JAR: also rebuild the viewer JAR named by JAR path with the new map inside, "
    "under the MIDlet name when one is given.\n\n"
    "Start (Enter) cuts the map; Stop ends the run before its next tile; Exit (Esc) saves "
    "these choices for the next start and closes.");

QString FromField(const std::string& text) {
  return QString::fromStdString(text);
}

// The folder of `path` up to and including its last separator, followed by "output"; empty
// when the path holds no separator.
QString SuggestedOutput(const QString& path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  if (slash < 0) return QString();
  return path.left(slash + 1) + QStringLiteral("output");
}

// The folder a file dialog opens in: the folder `path` names (`isFolder`) or lies in, or its
// parent, whichever exists first; empty for an empty path or when none exists.
QString StartFolder(const QString& path, bool isFolder) {
  if (path.isEmpty()) return QString();
  const QFileInfo info(path);
  if (isFolder && info.isDir()) return info.absoluteFilePath();
  const QFileInfo folder(info.absolutePath());
  return folder.isDir() ? folder.absoluteFilePath() : QString();
}

bool HasSuffix(const QString& path, std::initializer_list<const char*> suffixes) {
  const QString suffix = QFileInfo(path).suffix();
  for (const char* s : suffixes) {
    if (suffix.compare(QLatin1String(s), Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

}  // namespace

CMainDlg::CMainDlg(UserPrompts& prompts, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::CMainDlg>()), prompts_(prompts) {
  ui_->setupUi(this);
  SetUpControls();
  ports_ =
      std::make_unique<GuiRunPorts>(*this,
                                    RunWidgets{ui_->startButton, ui_->exitButton, ui_->stopButton,
                                               ui_->progressBar, ui_->statusLabel},
                                    [this](const RunOutcome& outcome) { OnRunEnded(outcome); });
  OnInitDialog();
  // The layout's size is the smallest; the dialog may grow wider for long paths, never taller.
  adjustSize();
  setMinimumSize(size());
  setMaximumHeight(height());
}

CMainDlg::~CMainDlg() {
  StopLiveRun();
}

void CMainDlg::SetUpControls() {
  // A title bar, a window menu and a close box; no minimise or maximise box.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

  for (QLineEdit* edit : {ui_->sourceEdit, ui_->calibrationEdit, ui_->outputEdit, ui_->jarPathEdit,
                          ui_->midletNameEdit}) {
    (edit == ui_->midletNameEdit ? midletNameLimit_ : pathLimit_).Limit(*edit);
    connect(edit, &QLineEdit::inputRejected, this, [this, edit] { OnInputRefused(*edit); });
  }

  // The whole outcome shows: wrapped, with room kept so that the dialog need not grow.
  ui_->statusLabel->setWordWrap(true);
  ui_->statusLabel->setMinimumHeight(kStatusLines * ui_->statusLabel->fontMetrics().lineSpacing());

  // Widths in average characters, so that the dialog grows with its font.
  const int charWidth = fontMetrics().averageCharWidth();
  for (QLineEdit* edit : {ui_->sourceEdit, ui_->calibrationEdit, ui_->outputEdit, ui_->jarPathEdit,
                          ui_->midletNameEdit}) {
    edit->setMinimumWidth(kPathEditChars * charWidth);
  }
  for (QLineEdit* edit : {ui_->widthEdit, ui_->heightEdit}) {
    edit->setFixedWidth(kNumberEditChars * charWidth);
  }
  ui_->depthCombo->setMinimumWidth(kNumberEditChars * charWidth);

  connect(ui_->startButton, &QPushButton::clicked, this, &CMainDlg::OnStart);
  connect(ui_->exitButton, &QPushButton::clicked, this, &CMainDlg::reject);
  connect(ui_->stopButton, &QPushButton::clicked, this, &CMainDlg::OnStop);
  connect(ui_->sourceBrowseButton, &QPushButton::clicked, this, &CMainDlg::OnBrowseSource);
  connect(ui_->calibrationBrowseButton, &QPushButton::clicked, this,
          &CMainDlg::OnBrowseCalibration);
  connect(ui_->jarBrowseButton, &QPushButton::clicked, this, &CMainDlg::OnBrowseJar);
  connect(ui_->outputBrowseButton, &QPushButton::clicked, this, &CMainDlg::OnBrowseOutput);
  connect(ui_->mapsInJarCheck, &QCheckBox::clicked, this, &CMainDlg::OnMapsInJar);
}

void CMainDlg::OnInitDialog() {
  SetAppIcon(*this);

  LoadSettings(g_jobSettings);
  tileWidth_ = g_jobSettings.TileWidth;
  tileHeight_ = g_jobSettings.TileHeight;

  for (const DepthChoice& choice : kDepthChoices) {
    ui_->depthCombo->addItem(
        QString::fromUtf8(choice.item.data(), static_cast<qsizetype>(choice.item.size())),
        choice.value);
  }
  // Nothing is selected for a value that no item offers.
  ui_->depthCombo->setCurrentIndex(ui_->depthCombo->findData(g_jobSettings.TileColorDepth));

  ui_->sourceEdit->setText(FromField(g_jobSettings.SrcPath));
  ui_->outputEdit->setText(FromField(g_jobSettings.OutPath));
  ui_->calibrationEdit->setText(FromField(g_jobSettings.CalibrPath));
  mapsInJar_ = g_jobSettings.MapsInJAR;
  ui_->jarPathEdit->setText(FromField(g_jobSettings.JARPath));
  ui_->midletNameEdit->setText(FromField(g_jobSettings.MidletName));

  ui_->stopButton->setEnabled(false);
  UpdateJarControls();
  UpdateData(false);
  ui_->sourceEdit->setFocus();
}

void CMainDlg::CollectSettings(JobSettings& settings) const {
  settings.SrcPath = ui_->sourceEdit->text().toStdString();
  settings.OutPath = ui_->outputEdit->text().toStdString();
  settings.CalibrPath = ui_->calibrationEdit->text().toStdString();
  settings.JARPath = ui_->jarPathEdit->text().toStdString();
  settings.MidletName = ui_->midletNameEdit->text().toStdString();
  settings.TileWidth = tileWidth_;
  settings.TileHeight = tileHeight_;
  settings.TileColorDepth = ui_->depthCombo->currentIndex() < 0
                                ? kDepthWhenNoneSelected
                                : ui_->depthCombo->currentData().toInt();
  settings.MapsInJAR = mapsInJar_;
}

void CMainDlg::UpdateJarControls() {
  const bool enabled = mapsInJar_ != 0;
  for (QWidget* control :
       {static_cast<QWidget*>(ui_->jarPathEdit), static_cast<QWidget*>(ui_->jarPathLabel),
        static_cast<QWidget*>(ui_->jarBrowseButton), static_cast<QWidget*>(ui_->midletNameEdit),
        static_cast<QWidget*>(ui_->midletNameLabel)}) {
    control->setEnabled(enabled);
  }
}

bool CMainDlg::BrowseForFolder(QWidget* owner, std::string& path) {
  const std::optional<QString> folder =
      prompts_.ChooseFolder(owner, kFolderTitle, StartFolder(ui_->outputEdit->text(), true));
  if (!folder) return false;
  if (!FitsField(*folder, kMaxPathChars)) {
    prompts_.Warn(owner, FieldRefusal(FieldLabel(*ui_->outputEdit), kMaxPathChars, *folder));
    return false;
  }
  path = folder->toStdString();
  return true;
}

bool CMainDlg::UpdateData(bool fromControls) {
  if (!fromControls) {
    ui_->widthEdit->setText(QString::number(tileWidth_));
    ui_->heightEdit->setText(QString::number(tileHeight_));
    ui_->mapsInJarCheck->setChecked(mapsInJar_ != 0);
    return true;
  }
  if (!ExchangeInteger(*ui_->heightEdit, tileHeight_)) return false;
  if (!ExchangeInteger(*ui_->widthEdit, tileWidth_)) return false;
  mapsInJar_ = ui_->mapsInJarCheck->isChecked() ? 1 : 0;
  return true;
}

bool CMainDlg::ExchangeInteger(QLineEdit& edit, int32_t& member) {
  bool ok = false;
  const int value = edit.text().trimmed().toInt(&ok);
  if (!ok) {
    prompts_.Warn(this, kNotAnInteger);
    edit.setFocus();
    edit.selectAll();
    return false;
  }
  member = value;
  return true;
}

void CMainDlg::OnStart() {
  // Whatever this Start comes to, the last run's outcome is no longer news.
  ClearStatus();
  UpdateData(true);
  if (!FieldsFit()) return;
  CollectSettings(g_jobSettings);
  if (g_jobSettings.SrcPath.empty() || g_jobSettings.OutPath.empty()) return;
  if (!IsTileSizeUsable(g_jobSettings.TileWidth, g_jobSettings.TileHeight)) {
    prompts_.Warn(this, kTileTooSmall);
    QLineEdit* field = g_jobSettings.TileWidth < kMinTileSide ? ui_->widthEdit : ui_->heightEdit;
    field->setFocus();
    field->selectAll();
    return;
  }
  g_jobSettings.dialog = ports_.get();
  runOutPath_ = FromField(g_jobSettings.OutPath);
  StartTilingRun(g_jobSettings, *ports_, *ports_, ports_.get());
}

void CMainDlg::OnStop() {
  g_stopRequested.store(true);
}

void CMainDlg::reject() {
  // While a run lives Exit is disabled, and Esc and the close box are refused with it. The
  // live check also covers the moment between Start and the run disabling Exit.
  if (!ui_->exitButton->isEnabled() || TilingRunLive()) return;
  OnExit();
}

void CMainDlg::OnExit() {
  UpdateData(true);
  CollectSettings(g_jobSettings);
  SaveSettings(g_jobSettings);
  QDialog::reject();
}

void CMainDlg::OnBrowseSource() {
  const std::optional<QString> path =
      prompts_.ChooseFile(this, kSourceFilter, StartFolder(ui_->sourceEdit->text(), false));
  if (path) SetSourcePath(*path);
}

void CMainDlg::OnBrowseCalibration() {
  const std::optional<QString> path = prompts_.ChooseFile(
      this, kCalibrationFilter, StartFolder(ui_->calibrationEdit->text(), false));
  if (path) PutPath(*ui_->calibrationEdit, *path);
}

void CMainDlg::OnBrowseJar() {
  const std::optional<QString> path =
      prompts_.ChooseFile(this, kJarFilter, StartFolder(ui_->jarPathEdit->text(), false));
  if (path) PutPath(*ui_->jarPathEdit, *path);
}

void CMainDlg::OnBrowseOutput() {
  std::string folder;
  if (BrowseForFolder(this, folder)) ui_->outputEdit->setText(FromField(folder));
}

void CMainDlg::OnMapsInJar() {
  UpdateData(true);
  UpdateJarControls();
}

QString CMainDlg::FieldLabel(const QLineEdit& edit) const {
  const std::pair<const QLineEdit*, const QLabel*> labels[] = {
      {ui_->sourceEdit, ui_->sourceLabel},   {ui_->calibrationEdit, ui_->calibrationLabel},
      {ui_->outputEdit, ui_->outputLabel},   {ui_->jarPathEdit, ui_->jarPathLabel},
      {ui_->midletNameEdit, ui_->midletNameLabel}};
  for (const auto& [field, label] : labels) {
    if (field == &edit) return label->text().remove(QLatin1Char('&')).remove(QLatin1Char(':'));
  }
  return edit.objectName();
}

size_t CMainDlg::FieldLimit(const QLineEdit& edit) const {
  return &edit == ui_->midletNameEdit ? kMaxMidletNameChars : kMaxPathChars;
}

void CMainDlg::OnInputRefused(QLineEdit& edit) {
  // A key held down past the limit is refused again and again; one prompt says it. The prompt
  // waits for the edit's own event to end, so that no box opens in the middle of it.
  if (refusalQueued_) return;
  refusalQueued_ = true;
  QTimer::singleShot(0, this, [this, field = &edit] {
    refusalQueued_ = false;
    prompts_.Warn(this, FieldRefusal(FieldLabel(*field), FieldLimit(*field)));
  });
}

bool CMainDlg::FieldsFit() {
  for (QLineEdit* edit : {ui_->sourceEdit, ui_->calibrationEdit, ui_->outputEdit, ui_->jarPathEdit,
                          ui_->midletNameEdit}) {
    const size_t bytes = static_cast<size_t>(edit->text().toUtf8().size());
    if (bytes <= FieldLimit(*edit)) continue;
    prompts_.Warn(this, QStringLiteral("The field “%1” holds at most %2 bytes (in UTF-8), but "
                                       "its text has %3; shorten it to start.")
                            .arg(FieldLabel(*edit))
                            .arg(FieldLimit(*edit))
                            .arg(bytes));
    edit->setFocus();
    edit->selectAll();
    return false;
  }
  return true;
}

bool CMainDlg::PutPath(QLineEdit& edit, const QString& path) {
  if (!FitsField(path, kMaxPathChars)) {
    prompts_.Warn(this, FieldRefusal(FieldLabel(edit), kMaxPathChars, path));
    return false;
  }
  edit.setText(path);
  return true;
}

void CMainDlg::SetSourcePath(const QString& path) {
  if (!PutPath(*ui_->sourceEdit, path)) return;
  // The suggestion replaces the output folder unless it would not fit the field.
  const QString output = SuggestedOutput(path);
  if (!output.isEmpty() && FitsField(output, kMaxPathChars)) ui_->outputEdit->setText(output);
}

void CMainDlg::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
    prompts_.ShowGuide(this, kGuide);
    return;
  }
  QDialog::keyPressEvent(event);
}

void CMainDlg::dragEnterEvent(QDragEnterEvent* event) {
  if (!event->mimeData()->hasUrls()) return;
  for (const QUrl& url : event->mimeData()->urls()) {
    if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile()) {
      event->acceptProposedAction();
      return;
    }
  }
}

void CMainDlg::dropEvent(QDropEvent* event) {
  // Each dropped file goes where its kind belongs: a calibration file, a viewer JAR, or
  // otherwise the map itself.
  for (const QUrl& url : event->mimeData()->urls()) {
    if (!url.isLocalFile()) continue;
    const QString path = url.toLocalFile();
    if (!QFileInfo(path).isFile()) continue;
    if (HasSuffix(path, {"map", "gmi"})) {
      PutPath(*ui_->calibrationEdit, path);
    } else if (HasSuffix(path, {"jar"})) {
      PutPath(*ui_->jarPathEdit, path);
    } else {
      SetSourcePath(path);
    }
  }
  event->acceptProposedAction();
}

void CMainDlg::OnRunEnded(const RunOutcome& outcome) {
  const RunReport report = DescribeOutcome(outcome, runOutPath_);
  outcome_ = report;
  ShowOutcomeLine();
  ui_->statusLabel->repaint();
  if (report.items.isEmpty()) return;
  // The box waits for the person; the run's worker must not wait with it.
  QTimer::singleShot(0, this, [this, report] {
    prompts_.ReportRun(this, report.failed, report.headline, report.items);
  });
}

void CMainDlg::ShowOutcomeLine() {
  if (outcome_.line.isEmpty()) return;
  QLabel& label = *ui_->statusLabel;
  const QFontMetrics metrics = label.fontMetrics();
  const int room = label.contentsRect().width();
  const QString text = FitStatusLine(outcome_, metrics, room, kStatusLines);
  label.setText(text);
  label.setToolTip(outcome_.line);
  // A reason longer than the lines kept for it makes the dialog taller rather than being cut.
  const int needed = WrappedHeight(text, metrics, room);
  if (needed > label.minimumHeight()) {
    label.setMinimumHeight(needed);
    setMaximumHeight(QWIDGETSIZE_MAX);
    layout()->activate();
    resize(width(), std::max(height(), minimumHeight()));
    setMaximumHeight(height());
  }
}

void CMainDlg::ClearStatus() {
  outcome_ = RunReport{};
  ui_->statusLabel->clear();
  ui_->statusLabel->setToolTip(QString());
}

void CMainDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  ShowOutcomeLine();
}

void CMainDlg::StopLiveRun() {
  if (!TilingRunLive()) return;
  // The worker may be waiting for this thread right now; serve its calls (as no-ops) until
  // it has ended instead of blocking on it.
  g_stopRequested.store(true);
  ports_->Detach();
  while (TilingRunLive()) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  WaitForTilingRun();
}

}  // namespace karvelo::app
