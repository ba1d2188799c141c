/*
 * Gives each control listed in the shared text table a name and description for screen readers,
 * and takes them back. Both functions get a fresh service pointer, walk the same table and find
 * each control by its id, skipping ids this dialog lacks. COM must be running on the calling
 * thread, and the controls must exist at both calls.
 */
#include "app/win32/win_accessible.h"

// initguid.h first: this file defines the annotation service's GUIDs.
#include <initguid.h>
// after initguid.h
#include <oleacc.h>

#include <memory>

#include "app/win32/wide_text.h"
#include "dialog/dialog_texts.h"

namespace karvelo::win {
namespace {

// Lets the smart pointer drop its one reference on leaving scope, early returns included.
struct ComRelease {
  void operator()(IUnknown* object) const { object->Release(); }
};
using AccPropServicesPtr = std::unique_ptr<IAccPropServices, ComRelease>;

// The service, or null where the system has none (the dialog then works as before).
AccPropServicesPtr Services() {
  IAccPropServices* services = nullptr;
  if (FAILED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IAccPropServices, reinterpret_cast<void**>(&services)))) {
    return nullptr;
  }
  return AccPropServicesPtr(services);
}

}  // namespace

void AnnotateControls(HWND dialog) {
  const AccPropServicesPtr services = Services();
  if (!services) return;
  for (const dialog::ControlText& text : dialog::ControlTexts()) {
    const HWND control = GetDlgItem(dialog, text.id);
    if (control == nullptr) continue;
    // An entry without a name leaves the control's own name alone; the description is set either
    // way.
    if (!text.name.empty()) {
      services->SetHwndPropStr(control, OBJID_CLIENT, CHILDID_SELF, PROPID_ACC_NAME,
                               Wide(text.name).c_str());
    }
    services->SetHwndPropStr(control, OBJID_CLIENT, CHILDID_SELF, PROPID_ACC_DESCRIPTION,
                             Wide(text.description).c_str());
  }
}

void ClearControlAnnotations(HWND dialog) {
  const AccPropServicesPtr services = Services();
  if (!services) return;
  const MSAAPROPID props[] = {PROPID_ACC_NAME, PROPID_ACC_DESCRIPTION};
  for (const dialog::ControlText& text : dialog::ControlTexts()) {
    if (const HWND control = GetDlgItem(dialog, text.id)) {
      // Clears both properties, even where AnnotateControls set just the description.
      services->ClearHwndProps(control, OBJID_CLIENT, CHILDID_SELF, props, 2);
    }
  }
}

}  // namespace karvelo::win
