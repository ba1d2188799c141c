/*
 * Lays out the help for a given width and finds the option nearest to a mistyped one. FormatHelp
 * passes each paragraph and entry through WrapText and sets an entry's text beside its option or
 * below it, as the room allows. Widths are counted in characters rather than bytes. NearestOption
 * tries a unique beginning first and falls back on the edit distance. The functions share no
 * state.
 */
#include "cli/help_text.h"

#include <algorithm>
#include <vector>

namespace karvelo::cli {
namespace {

constexpr int kNarrowest = 40;
// The option column: "  -c, --calibration FILE" and two spaces before the text.
constexpr size_t kTermColumn = 26;
// Below this many columns for the text, it goes under its option instead.
constexpr int kNarrowestText = 30;
constexpr size_t kTextIndentBelow = 8;

// Columns a UTF-8 text takes: one per character (continuation bytes take none).
size_t Columns(std::string_view text) {
  // Continuation bytes have the form 10xxxxxx, so "Zoë" counts three columns for its four bytes.
  return static_cast<size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

size_t EditDistance(std::string_view a, std::string_view b) {
  // One row of the distance table is reused for every character of `a`. `diagonal` saves the upper
  // left value, which the previous step has already overwritten.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::string WrapText(std::string_view text, int width, int indent) {
  // At least one column is left after the indent.
  const size_t room = static_cast<size_t>(std::max(width, indent + 1));
  const std::string margin(static_cast<size_t>(indent), ' ');
  std::string result;
  size_t used = 0;  // columns on the current line
  size_t at = 0;
  while (at < text.size()) {
    const size_t start = text.find_first_not_of(' ', at);
    if (start == std::string_view::npos) break;
    const size_t end = std::min(text.find(' ', start), text.size());
    const std::string_view word = text.substr(start, end - start);
    const size_t columns = Columns(word);
    if (used == 0) {
      result += margin;
      used = margin.size() + columns;
    } else if (used + 1 + columns <= room) {
      // With a width of 10 and no indent, "aaaa bbbbb c" puts the first two words on one line (4 +
      // 1 + 5 = 10) and "c" on the next.
      result += ' ';
      used += 1 + columns;
    } else {
      result += '\n';
      result += margin;
      used = margin.size() + columns;
    }
    result += word;
    at = end;
  }
  return result;
}

std::string FormatHelp(const HelpPage& page, int width) {
  width = std::max(width, kNarrowest);
  std::string help = page.usage + "\n" + WrapText(page.description, width) + "\n";
  // The text stands beside the options from 56 columns on (26 + 30).
  const bool textBeside = width - static_cast<int>(kTermColumn) >= kNarrowestText;
  for (const HelpSection& section : page.sections) {
    help += "\n" + section.heading + "\n";
    for (const HelpEntry& entry : section.entries) {
      // Long options line up whether or not a short one comes before them.
      std::string term(entry.names.rfind("--", 0) == 0 ? 6 : 2, ' ');
      term += entry.names;
      if (!entry.value.empty()) term += " " + entry.value;
      // "  -c, --calibration FILE" takes 24 columns and just fits with its two spaces.
      if (textBeside && Columns(term) + 2 <= kTermColumn) {
        term.resize(kTermColumn, ' ');
        std::string text = WrapText(entry.text, width, static_cast<int>(kTermColumn));
        // The wrapped text starts with a margin as wide as the option column; the term takes its
        // place. An empty text has no margin, hence the smaller of the two.
        help += term + text.erase(0, std::min(kTermColumn, text.size())) + "\n";
      } else {
        const size_t indent = textBeside ? kTermColumn : kTextIndentBelow;
        help += term + "\n" + WrapText(entry.text, width, static_cast<int>(indent)) + "\n";
      }
    }
  }
  if (!page.footer.empty()) {
    help += '\n';
    help += WrapText(page.footer, width);
    help += '\n';
  }
  return help;
}

std::string NearestOption(std::string_view given, std::span<const std::string> known) {
  // A value is cut off, so "--dept=8" is compared as "--dept".
  const std::string_view name = given.substr(0, given.find('='));
  // A beginning that only one option has ("--max" for "--max-memory").
  if (name.size() >= 4) {
    const auto starts = [&](const std::string& option) { return option.rfind(name, 0) == 0; };
    // "--tile" begins two options, so it falls through to the distance.
    if (std::count_if(known.begin(), known.end(), starts) == 1) {
      return *std::find_if(known.begin(), known.end(), starts);
    }
  }
  std::string best;
  // The limit grows with the name: up to 2 edits for 6 characters, up to 5 for 15. On a tie the
  // earlier option stays.
  size_t bestDistance = std::max<size_t>(2, name.size() / 3) + 1;
  for (const std::string& option : known) {
    const size_t distance = EditDistance(name, option);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = option;
    }
  }
  return best;
}

}  // namespace karvelo::cli
