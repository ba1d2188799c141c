#include "app/main_dlg.h"

#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLayout>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <algorithm>

#include "app/app_icon.h"
#include "app/gui_run_events.h"
#include "app/run_report.h"
#include "dialog/control_ids.h"
#include "dialog/field_rules.h"
#include "ui_main_dlg.h"

namespace karvelo::app {
namespace {

// Control widths in average characters (four dialog units each), as the form was drawn: the
// path edits 216 units wide, the number edits and the depth list 55.
constexpr int kPathEditChars = 54;
constexpr int kNumberEditChars = 14;
// Lines the status line keeps room for; a longer outcome makes the dialog taller.
constexpr int kStatusLines = 2;

QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

CMainDlg::CMainDlg(SettingsStore& settings, dialog::DialogPrompts* prompts, QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::CMainDlg>()),
      logic_(*this, prompts != nullptr ? *prompts : qtPrompts_, settings,
             dialog::Metafiles::kWmf) {
  ui_->setupUi(this);
  SetUpControls();
  events_ = std::make_unique<GuiRunEvents>(
      ui_->progressBar, ui_->statusLabel, [this](RunStep step) { logic_.RunStepEntered(step); },
      [this](const RunOutcome& outcome) { logic_.RunEnded(outcome); });
  SetAppIcon(*this);
  logic_.InitDialog();
  ui_->sourceEdit->setFocus();
  // The layout's size is the smallest; the dialog may grow wider for long paths, never taller.
  adjustSize();
  setMinimumSize(size());
  setMaximumHeight(height());
}

CMainDlg::~CMainDlg() {
  logic_.EndRun();
  ShowWaitCursor(false);
}

QWidget* CMainDlg::Control(int id) const {
  switch (id) {
    case IDC_START: return ui_->startButton;
    case IDC_EXIT: return ui_->exitButton;
    case IDC_STOP: return ui_->stopButton;
    case IDC_BROWSE_SOURCE: return ui_->sourceBrowseButton;
    case IDC_BROWSE_OUTPUT: return ui_->outputBrowseButton;
    case IDC_BROWSE_CALIBRATION: return ui_->calibrationBrowseButton;
    case IDC_BROWSE_JAR: return ui_->jarBrowseButton;
    case IDC_SOURCE_EDIT: return ui_->sourceEdit;
    case IDC_WIDTH_EDIT: return ui_->widthEdit;
    case IDC_HEIGHT_EDIT: return ui_->heightEdit;
    case IDC_DEPTH_LIST: return ui_->depthCombo;
    case IDC_OUTPUT_EDIT: return ui_->outputEdit;
    case IDC_CALIBRATION_EDIT: return ui_->calibrationEdit;
    case IDC_JAR_EDIT: return ui_->jarPathEdit;
    case IDC_PROGRESS: return ui_->progressBar;
    case IDC_MAPS_IN_JAR: return ui_->mapsInJarCheck;
    case IDC_MIDLET_EDIT: return ui_->midletNameEdit;
    case IDC_JAR_GROUP: return ui_->jarGroup;
    case IDC_STATUS: return ui_->statusLabel;
    case IDC_JAR_LABEL: return ui_->jarPathLabel;
    case IDC_MIDLET_LABEL: return ui_->midletNameLabel;
    default: return nullptr;
  }
}

QLineEdit* CMainDlg::Edit(int id) const {
  return qobject_cast<QLineEdit*>(Control(id));
}

void CMainDlg::SetUpControls() {
  // A title bar, a window menu and a close box; no minimise or maximise box.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

  for (const dialog::TextField& field : dialog::kTextFields) {
    QLineEdit* edit = Edit(field.id);
    (field.maxChars == kMaxMidletNameChars ? midletNameLimit_ : pathLimit_).Limit(*edit);
    connect(edit, &QLineEdit::inputRejected, this, [this, id = field.id] { OnInputRefused(id); });
    edit->setMinimumWidth(kPathEditChars * fontMetrics().averageCharWidth());
  }

  // The whole outcome shows: wrapped, with room kept so that the dialog need not grow.
  ui_->statusLabel->setWordWrap(true);
  ui_->statusLabel->setMinimumHeight(kStatusLines * ui_->statusLabel->fontMetrics().lineSpacing());

  // Widths in average characters, so that the dialog grows with its font.
  const int charWidth = fontMetrics().averageCharWidth();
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

// The controls, for the logic.

std::string CMainDlg::Text(int id) const {
  const QLineEdit* edit = Edit(id);
  return edit != nullptr ? edit->text().toStdString() : std::string();
}

void CMainDlg::SetText(int id, const std::string& text) {
  if (QLineEdit* edit = Edit(id)) edit->setText(FromUtf8(text));
}

bool CMainDlg::IsChecked(int id) const {
  const auto* box = qobject_cast<const QCheckBox*>(Control(id));
  return box != nullptr && box->isChecked();
}

void CMainDlg::SetChecked(int id, bool checked) {
  if (auto* box = qobject_cast<QCheckBox*>(Control(id))) box->setChecked(checked);
}

bool CMainDlg::IsEnabled(int id) const {
  const QWidget* control = Control(id);
  return control != nullptr && control->isEnabled();
}

void CMainDlg::Enable(int id, bool enabled) {
  if (QWidget* control = Control(id)) control->setEnabled(enabled);
}

void CMainDlg::FocusField(int id) {
  if (QLineEdit* edit = Edit(id)) {
    edit->setFocus();
    edit->selectAll();
  }
}

void CMainDlg::AddListItem(int /*id*/, std::string_view text, int32_t data) {
  ui_->depthCombo->addItem(FromUtf8(text), data);
}

void CMainDlg::SelectListItem(int /*id*/, int index) {
  ui_->depthCombo->setCurrentIndex(index);
}

int CMainDlg::SelectedListItem(int /*id*/) const {
  return ui_->depthCombo->currentIndex();
}

int32_t CMainDlg::ListItemData(int /*id*/, int index) const {
  return ui_->depthCombo->itemData(index).toInt();
}

void CMainDlg::ShowOutcome(const dialog::RunReport& /*report*/) {
  ShowOutcomeLine();
  ui_->statusLabel->repaint();
}

void CMainDlg::ClearOutcome() {
  ui_->statusLabel->clear();
  ui_->statusLabel->setToolTip(QString());
}

void CMainDlg::Close() {
  QDialog::reject();
}

void CMainDlg::ShowWaitCursor(bool shown) {
  if (waitCursor_ == shown) return;
  waitCursor_ = shown;
  if (shown) {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QGuiApplication::restoreOverrideCursor();
  }
}

void CMainDlg::OpenSource(const std::string& path) {
  logic_.SourceChosen(path);
}

// Events.

void CMainDlg::OnStart() {
  logic_.Start(*events_);
}

void CMainDlg::OnStop() {
  logic_.Stop();
}

void CMainDlg::reject() {
  logic_.Exit();
}

void CMainDlg::OnBrowseSource() {
  logic_.BrowseSource();
}

void CMainDlg::OnBrowseCalibration() {
  logic_.BrowseCalibration();
}

void CMainDlg::OnBrowseJar() {
  logic_.BrowseJar();
}

void CMainDlg::OnBrowseOutput() {
  logic_.BrowseOutput();
}

void CMainDlg::OnMapsInJar() {
  logic_.MapsInJarClicked();
}

void CMainDlg::OnInputRefused(int id) {
  // A key held down past the limit is refused again and again; one prompt says it. The prompt
  // waits for the edit's own event to end, so that no box opens in the middle of it.
  if (refusalQueued_) return;
  refusalQueued_ = true;
  QTimer::singleShot(0, this, [this, id] {
    refusalQueued_ = false;
    logic_.InputRefused(id);
  });
}

void CMainDlg::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
    logic_.ShowGuide();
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
  for (const QUrl& url : event->mimeData()->urls()) {
    if (!url.isLocalFile()) continue;
    const QString path = url.toLocalFile();
    if (QFileInfo(path).isFile()) logic_.FileDropped(path.toStdString());
  }
  event->acceptProposedAction();
}

void CMainDlg::ShowOutcomeLine() {
  const RunReport outcome = ToQt(logic_.LastOutcome());
  if (outcome.line.isEmpty()) return;
  QLabel& label = *ui_->statusLabel;
  const QFontMetrics metrics = label.fontMetrics();
  const int room = label.contentsRect().width();
  const QString text = FitStatusLine(outcome, metrics, room, kStatusLines);
  label.setText(text);
  label.setToolTip(outcome.line);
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

void CMainDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  ShowOutcomeLine();
}

}  // namespace karvelo::app
