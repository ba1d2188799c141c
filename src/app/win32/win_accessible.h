// The names and descriptions that screen readers give the dialog's controls, set through the
// system's annotation service: a button's caption "Browse" says too little, and the JAR
// group's caption lies under its check box. Where the service is missing the controls keep
// what their captions and labels say.
#pragma once

#include <windows.h>

namespace karvelo::win {

// Annotates the controls of `dialog` from the shared table; call once the controls exist.
void AnnotateControls(HWND dialog);
// Takes the annotations back; call while the controls still exist.
void ClearControlAnnotations(HWND dialog);

}  // namespace karvelo::win
