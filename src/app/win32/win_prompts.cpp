/*
 * Shows the system's file and folder pickers and message boxes for the logic, each blocking until
 * the user answers. Texts are converted to UTF-16 on the way in, and a chosen path to UTF-8 on the
 * way out. An empty optional means that no path was obtained, whether the user cancelled or the
 * call failed. The folder picker relies on COM being initialised on the calling thread.
 */
#include "app/win32/win_prompts.h"

#include <objbase.h>
#include <shlobj.h>

#include <memory>
#include <vector>

#include "dialog/outcome_text.h"
#include "app/win32/wide_text.h"

namespace karvelo::win {
namespace {

// Room for any path the system may hand back; the logic refuses one longer than its field.
constexpr DWORD kPathUnits = 32768;
constexpr wchar_t kBoxCaption[] = L"Karvelo";

struct CoTaskFree {
  void operator()(void* memory) const { CoTaskMemFree(memory); }
};
using ItemList = std::unique_ptr<ITEMIDLIST, CoTaskFree>;

// Opens the folder picker at `start` (a wide path, or empty).
int CALLBACK PickerStarted(HWND picker, UINT message, LPARAM /*lParam*/, LPARAM start) {
  // Points at a string local to ChooseFolder, which stays alive because the picker is modal.
  const auto* folder = reinterpret_cast<const std::wstring*>(start);
  if (message == BFFM_INITIALIZED && !folder->empty()) {
    // TRUE says that the selection is given as a path, not as an item list.
    SendMessageW(picker, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(folder->c_str()));
  }
  return 0;
}

}  // namespace

std::wstring WinFilter(const dialog::FileFilter& filter) {
  std::wstring text;
  for (const dialog::FilterEntry& entry : filter) {
    std::string patterns;
    for (const std::string& pattern : entry.patterns) {
      patterns += (patterns.empty() ? "" : ";") + pattern;
    }
    // The nulls are added as characters: a literal L"\0" would count as empty and add nothing. An
    // entry "Maps" with *.a and *.b becomes "Maps\0*.a;*.b\0".
    text += Wide(entry.name) + L'\0' + Wide(patterns) + L'\0';
  }
  return text + L'\0';
}

std::optional<std::string> WinPrompts::ChooseFile(const dialog::FileFilter& filter,
                                                  const std::string& folder) {
  const std::wstring filterText = WinFilter(filter);
  const std::wstring start = Wide(folder);
  // Starts zeroed, because the dialog reads this buffer too: a leading null means no file name is
  // suggested.
  std::vector<wchar_t> path(kPathUnits, L'\0');
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner_;
  dialog.lpstrFilter = filterText.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = path.data();
  dialog.nMaxFile = kPathUnits;
  dialog.lpstrInitialDir = start.empty() ? nullptr : start.c_str();
  // The file must exist; no read-only box; the program's working folder stays as it is.
  dialog.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_EXPLORER | OFN_NOCHANGEDIR;
  if (!GetOpenFileNameW(&dialog)) return std::nullopt;
  return Utf8(path.data());
}

std::optional<std::string> WinPrompts::ChooseFolder(std::string_view title,
                                                    const std::string& folder) {
  const std::wstring titleText = Wide(title);
  const std::wstring start = Wide(folder);
  // Receives just the folder's display name, for which the picker expects MAX_PATH units; the full
  // path is read from the item list below.
  std::vector<wchar_t> name(MAX_PATH, L'\0');
  BROWSEINFOW picker{};
  picker.hwndOwner = owner_;
  picker.pidlRoot = nullptr;  // the desktop
  picker.pszDisplayName = name.data();
  picker.lpszTitle = titleText.c_str();
  picker.ulFlags = BIF_RETURNONLYFSDIRS;
  picker.lpfn = PickerStarted;
  picker.lParam = reinterpret_cast<LPARAM>(&start);
  // The caller owns the returned item list, which the smart pointer frees with the COM allocator
  // on each return.
  const ItemList chosen(SHBrowseForFolderW(&picker));
  if (!chosen) return std::nullopt;
  std::vector<wchar_t> path(kPathUnits, L'\0');
  // This variant takes the buffer's size, so paths beyond MAX_PATH fit. It fails for an item that
  // has no file system path.
  if (!SHGetPathFromIDListEx(chosen.get(), path.data(), kPathUnits, GPFIDL_DEFAULT)) {
    return std::nullopt;
  }
  return Utf8(path.data());
}

void WinPrompts::Warn(const std::string& text) {
  MessageBoxW(owner_, Wide(text).c_str(), kBoxCaption, MB_OK | MB_ICONWARNING);
}

void WinPrompts::ReportRun(const dialog::RunReport& report) {
  std::string text = report.headline;
  // A blank line sets each item apart; without items the box shows the headline alone.
  for (const std::string& item : report.items) text += "\n\n" + item;
  MessageBoxW(owner_, Wide(text).c_str(), kBoxCaption,
              MB_OK | (report.failed ? MB_ICONERROR : MB_ICONWARNING));
}

void WinPrompts::ShowGuide(const std::string& text) {
  MessageBoxW(owner_, Wide(text).c_str(), kBoxCaption, MB_OK | MB_ICONINFORMATION);
}

}  // namespace karvelo::win
