// The dialog's text fields and what each may hold: paths of at most 259 characters, the
// MIDlet name at most 255, as the settings record keeps them (characters as the system counts
// them: UTF-16 units on Windows, code points elsewhere). A text that does not fit is
// refused with a message naming the field, never cut.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace karvelo::dialog {

struct TextField {
  int id;                  // the edit's control number
  std::string_view label;  // as the dialog labels it, without the colon
  size_t maxChars;
};

// The five text edits, in the order a check at Start goes through them.
extern const std::array<TextField, 5> kTextFields;

// The field of edit `id`, or null for a control that is no text field (the number edits).
const TextField* FindTextField(int id);

bool FitsField(std::string_view text, size_t maxChars);

// What the dialog says when `field` refuses a text: one typed or pasted (`refused` empty),
// or the path `refused` that was chosen or dropped.
std::string FieldRefusal(const TextField& field, std::string_view refused = {});
// What Start says about a field whose text is already too long.
std::string FieldTooLong(const TextField& field, size_t chars);

// The whole number in `text` (spaces around it allowed, a sign allowed), or nothing when the
// text holds none or one past 32 bits.
std::optional<int32_t> ParseWholeNumber(std::string_view text);

}  // namespace karvelo::dialog
