/*
 * Runs the main dialog as a thin layer between Windows messages and the logic. RunModal hands the
 * object to Procedure, which keeps it in the window's user slot and passes later messages to
 * Handle. Handle turns commands, drops and the run's posted messages into calls on the logic,
 * which calls back through the control overrides to read and change the window. The run's data
 * waits in the events object until its message arrives, so controls are updated on the dialog's
 * thread.
 */
#include "app/win32/win_main_dlg.h"

#include <commctrl.h>
#include <shellapi.h>

#include <vector>

#include "dialog/control_ids.h"
#include "dialog/outcome_text.h"
#include "app/win32/wide_text.h"
#include "app/win32/win_accessible.h"

namespace karvelo::win {

// The window does not exist yet: the prompts hold a reference to window_, not its present null
// value. They and the events are declared ahead of the logic, so both are built before it receives
// them.
WinMainDlg::WinMainDlg(HINSTANCE instance, SettingsStore& settings)
    : instance_(instance), logic_(*this, prompts_, settings, dialog::Metafiles::kWmfAndEmf) {}

WinMainDlg::~WinMainDlg() {
  // The dialog cannot close while a run lives; should the program end anyway, the run is
  // stopped and waited for. It never waits for the dialog, so this cannot hang.
  events_.Detach();
  logic_.EndRun();
}

void WinMainDlg::RunModal() {
  // Blocks in the dialog's own message loop until EndDialog; the last argument comes back as
  // lParam of WM_INITDIALOG.
  DialogBoxParamW(instance_, MAKEINTRESOURCEW(IDD_MAIN_DLG), nullptr, Procedure,
                  reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK WinMainDlg::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* dialog = reinterpret_cast<WinMainDlg*>(lParam);
    // Stored before OnInitDialog, because setting up the controls sends messages that re-enter
    // this procedure and need the pointer and the window.
    SetWindowLongPtrW(window, DWLP_USER, lParam);
    dialog->window_ = window;
    dialog->OnInitDialog();
    return TRUE;  // the focus goes to the first control, the source path
  }
  auto* dialog = reinterpret_cast<WinMainDlg*>(GetWindowLongPtrW(window, DWLP_USER));
  // Some messages, such as WM_SETFONT, arrive before WM_INITDIALOG, while the slot is still zero;
  // they get the default handling.
  return dialog != nullptr ? dialog->Handle(message, wParam) : FALSE;
}

// TRUE means the message is dealt with; FALSE leaves it to the dialog manager's default handling.
INT_PTR WinMainDlg::Handle(UINT message, WPARAM wParam) {
  switch (message) {
    case WM_COMMAND:
      OnCommand(LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    case WM_HELP:
      logic_.ShowGuide();
      return TRUE;
    case WM_DROPFILES:
      OnDropFiles(reinterpret_cast<HDROP>(wParam));
      return TRUE;
    case WM_SETCURSOR:
      if (!OnSetCursor()) return FALSE;
      // A dialog procedure's TRUE says only "handled"; the message's real result goes in this
      // slot. TRUE there stops further cursor handling, which would replace the wait cursor.
      SetWindowLongPtrW(window_, DWLP_MSGRESULT, TRUE);
      return TRUE;
    case WM_PAINT:
      if (!IsIconic(window_)) return FALSE;
      PaintIconic();
      return TRUE;
    case WM_DESTROY:
      // WM_DESTROY reaches the dialog before its child windows are destroyed, so the controls can
      // still be found by id.
      ClearControlAnnotations(window_);
      return FALSE;
    case WM_QUERYDRAGICON:
      // One of the few messages whose result is the return value itself, not DWLP_MSGRESULT.
      return reinterpret_cast<INT_PTR>(bigIcon_);
    case kMsgStep:
      logic_.RunStepEntered(static_cast<RunStep>(wParam));
      return TRUE;
    case kMsgProgress:
      OnProgress();
      return TRUE;
    case kMsgStatus:
      // Shows the latest text, not one text per message: after two quick updates both messages may
      // show the second.
      SetWindowTextW(Item(IDC_STATUS), Wide(events_.TakeText()).c_str());
      return TRUE;
    case kMsgEnded:
      OnRunEnded();
      return TRUE;
    default:
      return FALSE;
  }
}

void WinMainDlg::OnInitDialog() {
  bigIcon_ = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(IDI_APP_ICON), IMAGE_ICON,
                                           GetSystemMetrics(SM_CXICON),
                                           GetSystemMetrics(SM_CYICON), LR_SHARED));
  smallIcon_ = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(IDI_APP_ICON),
                                             IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                             GetSystemMetrics(SM_CYSMICON), LR_SHARED));
  SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon_));
  SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_));
  events_.Attach(window_);
  AnnotateControls(window_);
  // Last, once the icons, the events and the annotations are in place, since the logic may use the
  // controls from here on.
  logic_.InitDialog();
}

void WinMainDlg::OnCommand(int id, int code) {
  switch (id) {
    case IDC_START:
      // Enter reaches here even while Start is disabled; the logic refuses it then.
      logic_.Start(events_);
      return;
    case IDC_EXIT:  // also Esc and the close box
      logic_.Exit();
      return;
    case IDC_STOP:
      logic_.Stop();
      return;
    case IDC_BROWSE_SOURCE:
      logic_.BrowseSource();
      return;
    case IDC_BROWSE_CALIBRATION:
      logic_.BrowseCalibration();
      return;
    case IDC_BROWSE_JAR:
      logic_.BrowseJar();
      return;
    case IDC_BROWSE_OUTPUT:
      logic_.BrowseOutput();
      return;
    case IDC_MAPS_IN_JAR:
      if (code == BN_CLICKED) logic_.MapsInJarClicked();
      return;
    default:
      // The edits take any text; one past its field's limit is taken back with a word.
      if (code == EN_CHANGE && !settingText_) logic_.TextChanged(id);
      return;
  }
}

void WinMainDlg::OnDropFiles(HDROP drop) {
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    // The length returned leaves out the terminating null, hence the extra unit.
    std::vector<wchar_t> path(DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
    DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size()));
    const DWORD attributes = GetFileAttributesW(path.data());
    // Folders and paths that cannot be queried are skipped; the remaining files still go to the
    // logic in drop order.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      continue;
    }
    logic_.FileDropped(Utf8(path.data()));
  }
  // Frees the system's drop data, so it must follow the last DragQueryFileW.
  DragFinish(drop);
}

void WinMainDlg::OnProgress() {
  int upper = 0, position = 0;
  events_.TakeProgress(upper, position);
  const HWND bar = Item(IDC_PROGRESS);
  // The range goes first, because the bar fits a position into the range it has at that moment.
  SendMessageW(bar, PBM_SETRANGE32, 0, upper);
  SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void WinMainDlg::OnRunEnded() {
  // The last counters first, so that the bar shows where the run ended.
  OnProgress();
  // Taking the outcome empties the slot, so a message that finds none does nothing. The events'
  // lock is already released when the logic runs.
  if (std::optional<RunOutcome> outcome = events_.TakeOutcome()) logic_.RunEnded(*outcome);
}

bool WinMainDlg::OnSetCursor() {
  // Windows asks again as the mouse moves, so the wait cursor has to be set anew each time while
  // the flag is up.
  if (!waitCursor_) return false;
  SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  return true;
}

void WinMainDlg::PaintIconic() {
  PAINTSTRUCT paint;
  // BeginPaint also marks the area as painted; without it WM_PAINT would keep coming.
  HDC dc = BeginPaint(window_, &paint);
  SendMessageW(window_, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  RECT client;
  GetClientRect(window_, &client);
  // Centres the icon, rounding an odd gap up: a client 37 wide and an icon 32 wide give (37 - 32 +
  // 1) / 2 = 3.
  const int x = (client.right - client.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
  const int y = (client.bottom - client.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
  DrawIcon(dc, x, y, bigIcon_);
  EndPaint(window_, &paint);
}

// The controls, for the logic.

std::string WinMainDlg::Text(int id) const {
  const HWND control = Item(id);
  std::vector<wchar_t> text(static_cast<size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
  GetWindowTextW(control, text.data(), static_cast<int>(text.size()));
  return Utf8(text.data());
}

void WinMainDlg::SetText(int id, const std::string& text) {
  // An edit can send EN_CHANGE from inside SetWindowTextW, so it reaches OnCommand before the call
  // returns. The flag holds it back there, and the logic is told once, below.
  settingText_ = true;
  SetWindowTextW(Item(id), Wide(text).c_str());
  settingText_ = false;
  // The logic keeps the last text of each field that fits; this one is now the field's.
  logic_.TextChanged(id);
}

bool WinMainDlg::IsChecked(int id) const {
  // An indeterminate box counts as unchecked.
  return IsDlgButtonChecked(window_, id) == BST_CHECKED;
}

void WinMainDlg::SetChecked(int id, bool checked) {
  CheckDlgButton(window_, id, checked ? BST_CHECKED : BST_UNCHECKED);
}

bool WinMainDlg::IsEnabled(int id) const {
  return IsWindowEnabled(Item(id)) != FALSE;
}

void WinMainDlg::Enable(int id, bool enabled) {
  EnableWindow(Item(id), enabled ? TRUE : FALSE);
}

void WinMainDlg::FocusField(int id) {
  // Moves the focus through the dialog manager, which also keeps the default button right; plain
  // SetFocus would not. TRUE says that wParam is a window handle.
  SendMessageW(window_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(id)), TRUE);
  SendMessageW(Item(id), EM_SETSEL, 0, -1);
}

void WinMainDlg::AddListItem(int id, std::string_view text, int32_t data) {
  // Inserted at the end: the list keeps the logic's order although it has the sorted style.
  const std::wstring item = Wide(text);
  const LRESULT index = SendMessageW(Item(id), CB_INSERTSTRING, static_cast<WPARAM>(-1),
                                     reinterpret_cast<LPARAM>(item.c_str()));
  // Failures are negative (CB_ERR, CB_ERRSPACE); there is then no item to attach the data to.
  if (index >= 0) {
    SendMessageW(Item(id), CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(data));
  }
}

void WinMainDlg::SelectListItem(int id, int index) {
  SendMessageW(Item(id), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

int WinMainDlg::SelectedListItem(int id) const {
  // Gives -1 (CB_ERR) when nothing is selected.
  return static_cast<int>(SendMessageW(Item(id), CB_GETCURSEL, 0, 0));
}

int32_t WinMainDlg::ListItemData(int id, int index) const {
  const LRESULT data = SendMessageW(Item(id), CB_GETITEMDATA, static_cast<WPARAM>(index), 0);
  return static_cast<int32_t>(data);
}

void WinMainDlg::ShowOutcome(const dialog::RunReport& report) {
  SetWindowTextW(Item(IDC_STATUS), Wide(report.line).c_str());
}

void WinMainDlg::ClearOutcome() {
  SetWindowTextW(Item(IDC_STATUS), L"");
}

void WinMainDlg::Close() {
  // Detached first, so that the run posts nothing more to a closing window. EndDialog only marks
  // the dialog as finished; RunModal returns after the current message has been handled.
  events_.Detach();
  EndDialog(window_, IDCANCEL);
}

void WinMainDlg::ShowWaitCursor(bool shown) {
  waitCursor_ = shown;
  // Set at once, since WM_SETCURSOR may not come until the mouse moves. The arrow lasts until the
  // next one chooses the proper cursor.
  SetCursor(LoadCursorW(nullptr, shown ? IDC_WAIT : IDC_ARROW));
}

}  // namespace karvelo::win
