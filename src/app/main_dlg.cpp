/*
 * Connects the dialog's Qt widgets to logic_, which decides what happens. Clicks, F1, drops and
 * refused input are passed on to logic_, and logic_ acts back on the widgets by control number,
 * which Control() turns into a widget. A run started by OnStart() reports through events_, whose
 * callbacks lead back into logic_. The outcome text is read from logic_ and fitted into the status
 * label, again on each resize. The widgets have to be built before events_ is made or logic_ is
 * initialised.
 */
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
// The 216 units of the path edits give 216 / 4 = 54 characters; 55 / 4 = 13.75 is rounded up to
// 14.
constexpr int kNumberEditChars = 14;
// Lines the status line keeps room for; a longer outcome makes the dialog taller.
constexpr int kStatusLines = 2;

// A string_view need not end in a NUL, so the length is passed along with the pointer.
QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// Without prompts, logic_ gets qtPrompts_, which is declared before it and so already exists here.
MainDialog::MainDialog(SettingsStore& settings, dialog::DialogPrompts* prompts, QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::MainDialog>()),
      logic_(*this, prompts != nullptr ? *prompts : qtPrompts_, settings,
             dialog::Metafiles::kWmf) {
  // Until this has run, the widget pointers that Control() returns are not set, so no control may
  // be reached by number before it.
  ui_->setupUi(this);
  SetUpControls();
  // Takes the progress bar and status label that setupUi() made, and must exist before OnStart()
  // dereferences it.
  events_ = std::make_unique<GuiRunEvents>(
      ui_->progressBar, ui_->statusLabel, [this](RunStep step) { logic_.RunStepEntered(step); },
      [this](const RunOutcome& outcome) { logic_.RunEnded(outcome); });
  SetAppIcon(*this);
  // Comes after the controls have their limits and widths, and before the size is measured below.
  logic_.InitDialog();
  ui_->sourceEdit->setFocus();
  // The layout's size is the smallest; the dialog may grow wider for long paths, never taller.
  adjustSize();
  // From here the height is fixed from both sides; ShowOutcomeLine() lifts the upper bound when an
  // outcome needs more room.
  setMinimumSize(size());
  setMaximumHeight(height());
}

// The run ends first, while the widgets and events_ it reports through still exist. The wait
// cursor belongs to the whole application, so one still shown has to be taken back or it would
// outlast the dialog.
MainDialog::~MainDialog() {
  logic_.EndRun();
  ShowWaitCursor(false);
}

// The one place that ties control numbers to widgets. An unknown number gives null, which the
// accessors below turn into an empty or false answer or into no action. A new control needs a case
// here before logic_ can reach it.
QWidget* MainDialog::Control(int id) const {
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

// Null as well when the number belongs to a widget of another kind, such as the check box.
QLineEdit* MainDialog::Edit(int id) const {
  return qobject_cast<QLineEdit*>(Control(id));
}

void MainDialog::SetUpControls() {
  // A title bar, a window menu and a close box; no minimise or maximise box.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

  // Each id in kTextFields needs a line edit in Control(), as the result is used without a check.
  // The field's maxChars picks the validator: a limit equal to kMaxMidletNameChars takes the name
  // limit, any other the path limit.
  for (const dialog::TextField& field : dialog::kTextFields) {
    QLineEdit* edit = Edit(field.id);
    (field.maxChars == kMaxMidletNameChars ? midletNameLimit_ : pathLimit_).Limit(*edit);
    // The signal does not say which edit sent it, so the field's number is captured with the
    // handler.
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

  connect(ui_->startButton, &QPushButton::clicked, this, &MainDialog::OnStart);
  // Goes through the overridden reject(), so the button and the Esc key take the same way out.
  connect(ui_->exitButton, &QPushButton::clicked, this, &MainDialog::reject);
  connect(ui_->stopButton, &QPushButton::clicked, this, &MainDialog::OnStop);
  connect(ui_->sourceBrowseButton, &QPushButton::clicked, this, &MainDialog::OnBrowseSource);
  connect(ui_->calibrationBrowseButton, &QPushButton::clicked, this,
          &MainDialog::OnBrowseCalibration);
  connect(ui_->jarBrowseButton, &QPushButton::clicked, this, &MainDialog::OnBrowseJar);
  connect(ui_->outputBrowseButton, &QPushButton::clicked, this, &MainDialog::OnBrowseOutput);
  // Qt sends clicked for a person's click but not for setChecked(), so SetChecked() does not call
  // back into logic_.
  connect(ui_->mapsInJarCheck, &QCheckBox::clicked, this, &MainDialog::OnMapsInJar);
}

// The controls, for the logic.

std::string MainDialog::Text(int id) const {
  const QLineEdit* edit = Edit(id);
  return edit != nullptr ? edit->text().toStdString() : std::string();
}

void MainDialog::SetText(int id, const std::string& text) {
  if (QLineEdit* edit = Edit(id)) edit->setText(FromUtf8(text));
}

bool MainDialog::IsChecked(int id) const {
  const auto* box = qobject_cast<const QCheckBox*>(Control(id));
  return box != nullptr && box->isChecked();
}

void MainDialog::SetChecked(int id, bool checked) {
  if (auto* box = qobject_cast<QCheckBox*>(Control(id))) box->setChecked(checked);
}

bool MainDialog::IsEnabled(int id) const {
  const QWidget* control = Control(id);
  return control != nullptr && control->isEnabled();
}

void MainDialog::Enable(int id, bool enabled) {
  if (QWidget* control = Control(id)) control->setEnabled(enabled);
}

void MainDialog::FocusField(int id) {
  if (QLineEdit* edit = Edit(id)) {
    edit->setFocus();
    // With the old text selected, the next key typed replaces it.
    edit->selectAll();
  }
}

void MainDialog::AddListItem(int /*id*/, std::string_view text, int32_t data) {
  // The number is stored as the item's user data, where ListItemData() finds it again.
  ui_->depthCombo->addItem(FromUtf8(text), data);
}

void MainDialog::SelectListItem(int /*id*/, int index) {
  ui_->depthCombo->setCurrentIndex(index);
}

// Gives -1 when nothing is selected.
int MainDialog::SelectedListItem(int /*id*/) const {
  return ui_->depthCombo->currentIndex();
}

int32_t MainDialog::ListItemData(int /*id*/, int index) const {
  // An index without an item, such as -1, yields an invalid QVariant, which toInt() turns into 0.
  return ui_->depthCombo->itemData(index).toInt();
}

// The report passed in is not used: ShowOutcomeLine() reads LastOutcome(), so logic_ must have
// stored the outcome before it calls this. repaint() draws the label at once instead of waiting
// for the event loop.
void MainDialog::ShowOutcome(const dialog::RunReport& /*report*/) {
  ShowOutcomeLine();
  ui_->statusLabel->repaint();
}

void MainDialog::ClearOutcome() {
  ui_->statusLabel->clear();
  // ShowOutcomeLine() also puts the full line in the tooltip, so both are emptied together.
  ui_->statusLabel->setToolTip(QString());
}

void MainDialog::Close() {
  // Calls the base class by name: a plain reject() would run the override and ask logic_.Exit()
  // again instead of closing.
  QDialog::reject();
}

void MainDialog::ShowWaitCursor(bool shown) {
  // Qt keeps override cursors on a stack, so each one set needs one restore. Skipping repeated
  // calls keeps at most one entry from this dialog there.
  if (waitCursor_ == shown) return;
  waitCursor_ = shown;
  if (shown) {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QGuiApplication::restoreOverrideCursor();
  }
}

void MainDialog::OpenSource(const std::string& path) {
  logic_.SourceChosen(path);
}

// Events.

void MainDialog::OnStart() {
  logic_.Start(*events_);
}

void MainDialog::OnStop() {
  logic_.Stop();
}

// Does not close the dialog itself; that happens when Close() is called.
void MainDialog::reject() {
  logic_.Exit();
}

void MainDialog::OnBrowseSource() {
  logic_.BrowseSource();
}

void MainDialog::OnBrowseCalibration() {
  logic_.BrowseCalibration();
}

void MainDialog::OnBrowseJar() {
  logic_.BrowseJar();
}

void MainDialog::OnBrowseOutput() {
  logic_.BrowseOutput();
}

void MainDialog::OnMapsInJar() {
  logic_.MapsInJarClicked();
}

void MainDialog::OnInputRefused(int id) {
  // A key held down past the limit is refused again and again; one prompt says it. The prompt
  // waits for the edit's own event to end, so that no box opens in the middle of it.
  if (refusalQueued_) return;
  refusalQueued_ = true;
  QTimer::singleShot(0, this, [this, id] {
    // Cleared before the prompt opens, so input refused from then on can queue a prompt of its
    // own.
    refusalQueued_ = false;
    logic_.InputRefused(id);
  });
}

void MainDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
    logic_.ShowGuide();
    return;
  }
  // The base class handles the other keys, among them Esc, which it turns into reject().
  QDialog::keyPressEvent(event);
}

void MainDialog::dragEnterEvent(QDragEnterEvent* event) {
  if (!event->mimeData()->hasUrls()) return;
  // One local file among the dragged items is enough to accept; dropEvent() sorts out the rest.
  for (const QUrl& url : event->mimeData()->urls()) {
    if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile()) {
      event->acceptProposedAction();
      return;
    }
  }
}

// Hands over each local file in the order dropped. With a file, a folder and a second file, logic_
// gets two calls, as the folder is skipped.
void MainDialog::dropEvent(QDropEvent* event) {
  for (const QUrl& url : event->mimeData()->urls()) {
    if (!url.isLocalFile()) continue;
    const QString path = url.toLocalFile();
    if (QFileInfo(path).isFile()) logic_.FileDropped(path.toStdString());
  }
  event->acceptProposedAction();
}

void MainDialog::ShowOutcomeLine() {
  const RunReport outcome = ToQt(logic_.LastOutcome());
  if (outcome.line.isEmpty()) return;
  QLabel& label = *ui_->statusLabel;
  const QFontMetrics metrics = label.fontMetrics();
  const int room = label.contentsRect().width();
  // Only the path inside the line may be shortened here, so the tooltip set below keeps the whole
  // line.
  const QString text = FitStatusLine(outcome, metrics, room, kStatusLines);
  label.setText(text);
  label.setToolTip(outcome.line);
  // A reason longer than the lines kept for it makes the dialog taller rather than being cut.
  const int needed = WrappedHeight(text, metrics, room);
  if (needed > label.minimumHeight()) {
    // With a line spacing of 16 pixels the label starts at 32; a text of three lines needs 48 and
    // raises it to 48. It is not lowered again for a shorter outcome.
    label.setMinimumHeight(needed);
    // The height limit set earlier would hold back the resize, so it is lifted first and set again
    // at the resulting height.
    setMaximumHeight(QWIDGETSIZE_MAX);
    layout()->activate();
    resize(width(), std::max(height(), minimumHeight()));
    setMaximumHeight(height());
  }
}

// A new width changes the wrapping, so the outcome is fitted again. A resize made by
// ShowOutcomeLine() comes back here, but at the same width the label is already tall enough and
// the growing stops.
void MainDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  ShowOutcomeLine();
}

}  // namespace karvelo::app
