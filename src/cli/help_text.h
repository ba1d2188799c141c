// The help of karvelo-cli, laid out for a terminal's width: the options in a column, every
// text wrapped at word boundaries. The manual page is made from the same text.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace karvelo::cli {

// One entry of the list: "-o, --output" with its value "DIR", and what it does.
struct HelpEntry {
  std::string names;
  std::string value;  // empty for a flag
  std::string text;
};

struct HelpSection {
  std::string heading;  // "Options:"
  std::span<const HelpEntry> entries;
};

struct HelpPage {
  std::string usage;        // lines as they are
  std::string description;  // a paragraph, wrapped
  std::span<const HelpSection> sections;
  std::string footer;  // a paragraph, wrapped
};

// `text` broken at spaces into lines of at most `width` columns, each indented by `indent`
// spaces; a word longer than a line stands alone on its own.
std::string WrapText(std::string_view text, int width, int indent = 0);

// The whole help at `width` columns (at least 40 are used).
std::string FormatHelp(const HelpPage& page, int width);

// The option of `known` that `given` most likely meant ("--dept" -> "--depth"), or empty
// when none is close.
std::string NearestOption(std::string_view given, std::span<const std::string> known);

}  // namespace karvelo::cli
