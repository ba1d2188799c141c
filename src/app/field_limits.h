// The dialog's text fields hold what the settings record can: paths of at most 259 bytes of
// UTF-8, the MIDlet name at most 255. Edits refuse typing past the limit; texts set from
// elsewhere (a file dialog, a drop) are checked with FitsField before they go in.
#pragma once

#include <QValidator>
#include <cstddef>
#include <string>

class QLineEdit;

namespace karvelo::app {

bool FitsField(const QString& text, size_t maxBytes);

// The text as the record keeps it; cut at a character boundary should it ever be too long.
std::string FieldText(const QString& text, size_t maxBytes);

// Refuses input past `maxBytes` of UTF-8; one validator may serve several edits.
class FieldLengthValidator final : public QValidator {
 public:
  explicit FieldLengthValidator(size_t maxBytes);
  // Limits `edit`, which must not outlive the validator's use (the edit drops a deleted one).
  void Limit(QLineEdit& edit);
  State validate(QString& input, int& pos) const override;

 private:
  size_t maxBytes_;
};

}  // namespace karvelo::app
