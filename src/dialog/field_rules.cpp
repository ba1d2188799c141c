/*
 * Keeps the table of the dialog's text edits and the rules applied to their texts: lookup by
 * control number, the length check, the refusal messages and the reading of whole numbers. Nothing
 * here touches a control; callers pass texts in and show or store what comes back.
 */
#include "dialog/field_rules.h"

#include <charconv>

#include "dialog/control_ids.h"
#include "fsutil/text_units.h"
#include "settings/field_limits.h"

namespace karvelo::dialog {

// MainDlgLogic keeps one remembered text per entry, by position, in an array of the same size, so
// the two grow together.
const std::array<TextField, 5> kTextFields = {{
    {IDC_SOURCE_EDIT, "Source bitmap", kMaxPathChars},
    {IDC_CALIBRATION_EDIT, "Calibration file", kMaxPathChars},
    {IDC_OUTPUT_EDIT, "Output path", kMaxPathChars},
    {IDC_JAR_EDIT, "JAR path", kMaxPathChars},
    {IDC_MIDLET_EDIT, "MIDlet name", kMaxMidletNameChars},
}};

// The pointer leads into kTextFields itself, which FieldIndex relies on.
const TextField* FindTextField(int id) {
  for (const TextField& field : kTextFields) {
    if (field.id == id) return &field;
  }
  return nullptr;
}

bool FitsField(std::string_view text, size_t maxChars) {
  return !LengthPastLimit(text, maxChars);
}

namespace {

std::string Holds(const TextField& field) {
  return "The field \u201c" + std::string(field.label) + "\u201d holds at most " +
         std::to_string(field.maxChars) + " characters";
}

}  // namespace

std::string FieldRefusal(const TextField& field, std::string_view refused) {
  if (refused.empty()) return Holds(field) + "; the text typed or pasted was not put in.";
  return Holds(field) + "; this path of " + std::to_string(TextCharacters(refused)) +
         " characters was not put in:\n" + std::string(refused);
}

std::string FieldTooLong(const TextField& field, size_t chars) {
  return Holds(field) + ", but its text has " + std::to_string(chars) + "; shorten it to start.";
}

// " +42 " gives 42; "+-4", "12px" and "2147483648" give nothing.
std::optional<int32_t> ParseWholeNumber(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  const size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(kSpace) - first + 1);
  // from_chars takes a minus but no plus.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    // Without this, "+-4" would lose its plus and be read as -4.
    if (text.starts_with('-')) return std::nullopt;
  }
  int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number followed by anything else leaves `end` short of the text's end.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace karvelo::dialog
