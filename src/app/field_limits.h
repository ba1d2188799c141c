// The dialog's text fields hold what the settings record can: paths of at most 259 characters
// (as the system counts them), the MIDlet name at most 255. A text that does not fit is never
// cut: edits refuse
// typing or pasting past the limit (QLineEdit::inputRejected then tells the dialog), and texts
// set from elsewhere (a file dialog, a drop) are checked by the dialog logic before they go in.
#pragma once

#include <QString>
#include <QValidator>
#include <cstddef>

class QLineEdit;

namespace karvelo::app {

bool FitsField(const QString& text, size_t maxChars);

// Refuses input past `maxChars` characters; one validator may serve several edits.
class FieldLengthValidator final : public QValidator {
 public:
  explicit FieldLengthValidator(size_t maxChars);
  // Limits `edit`, which must not outlive the validator's use (the edit drops a deleted one).
  void Limit(QLineEdit& edit);
  State validate(QString& input, int& pos) const override;

 private:
  size_t maxChars_;
};

}  // namespace karvelo::app
