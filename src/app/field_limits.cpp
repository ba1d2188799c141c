#include "app/field_limits.h"

#include <QLineEdit>

namespace karvelo::app {

bool FitsField(const QString& text, size_t maxBytes) {
  return static_cast<size_t>(text.toUtf8().size()) <= maxBytes;
}

std::string FieldText(const QString& text, size_t maxBytes) {
  std::string bytes = text.toStdString();
  if (bytes.size() <= maxBytes) return bytes;
  size_t end = maxBytes;
  // Step back over continuation bytes so that no character is split.
  while (end > 0 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80) --end;
  bytes.resize(end);
  return bytes;
}

FieldLengthValidator::FieldLengthValidator(size_t maxBytes) : maxBytes_(maxBytes) {}

void FieldLengthValidator::Limit(QLineEdit& edit) {
  // Every character takes at least one byte, so the character limit only spares the
  // validator text that is plainly too long.
  edit.setMaxLength(static_cast<int>(maxBytes_));
  edit.setValidator(this);
}

QValidator::State FieldLengthValidator::validate(QString& input, int& /*pos*/) const {
  return FitsField(input, maxBytes_) ? Acceptable : Invalid;
}

}  // namespace karvelo::app
