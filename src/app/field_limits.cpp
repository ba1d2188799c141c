#include "app/field_limits.h"

#include <QLineEdit>

namespace karvelo::app {

bool FitsField(const QString& text, size_t maxBytes) {
  return static_cast<size_t>(text.toUtf8().size()) <= maxBytes;
}

QString FieldRefusal(const QString& label, size_t maxBytes, const QString& refused) {
  const QString limit =
      QStringLiteral("The field “%1” holds at most %2 bytes (in UTF-8)").arg(label).arg(maxBytes);
  if (refused.isEmpty()) {
    return limit + QStringLiteral("; the text typed or pasted was not put in.");
  }
  return limit + QStringLiteral("; this path of %1 bytes was not put in:\n%2")
                     .arg(refused.toUtf8().size())
                     .arg(refused);
}

FieldLengthValidator::FieldLengthValidator(size_t maxBytes) : maxBytes_(maxBytes) {}

void FieldLengthValidator::Limit(QLineEdit& edit) {
  // No character limit: QLineEdit would cut a pasted text to it without a word.
  edit.setValidator(this);
}

QValidator::State FieldLengthValidator::validate(QString& input, int& /*pos*/) const {
  return FitsField(input, maxBytes_) ? Acceptable : Invalid;
}

}  // namespace karvelo::app
