#include "app/field_limits.h"

#include <QLineEdit>

namespace karvelo::app {

bool FitsField(const QString& text, size_t maxBytes) {
  return static_cast<size_t>(text.toUtf8().size()) <= maxBytes;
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
