#include "app/field_limits.h"

#include <QLineEdit>

#include "settings/field_limits.h"

namespace karvelo::app {

bool FitsField(const QString& text, size_t maxChars) {
  const QByteArray utf8 = text.toUtf8();
  return !LengthPastLimit(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())),
                         maxChars);
}

FieldLengthValidator::FieldLengthValidator(size_t maxChars) : maxChars_(maxChars) {}

void FieldLengthValidator::Limit(QLineEdit& edit) {
  // No character limit: QLineEdit would cut a pasted text to it without a word.
  edit.setValidator(this);
}

QValidator::State FieldLengthValidator::validate(QString& input, int& /*pos*/) const {
  return FitsField(input, maxChars_) ? Acceptable : Invalid;
}

}  // namespace karvelo::app
