/*
 * Rewrites the text of a JAD to match a newly built JAR and words the messages about it.
 * RewriteJad checks size and encoding, has SplitLines and ParseLine cut the text into lines, asks
 * NewValue which values change, and copies the other lines. Required attributes that no line names
 * are appended, and AddMismatches then compares name, version and vendor with the manifest. The
 * parsed lines are views into the caller's text, which must stay alive and unchanged until
 * RewriteJad returns.
 */
#include "package/jad.h"

#include <algorithm>
#include <array>
#include <utility>

#include "package/entry_names.h"
#include "package/jar_failure.h"

namespace karvelo {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kBlanks = " \t";

// True when `text` is well-formed UTF-8: no stray or missing continuation bytes, no overlong
// forms, no surrogates, nothing past U+10FFFF.
bool IsUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    size_t extra = 0;
    uint32_t code = 0;
    if (byte < 0x80) {
      ++i;
      continue;
    } else if ((byte & 0xE0) == 0xC0) {
      // The lead byte gives the number of bytes to follow and the top bits of the code. E2 82 AC
      // has two to follow and starts with 2; six bits from each of the others make 0x20AC.
      extra = 1, code = byte & 0x1F;
    } else if ((byte & 0xF0) == 0xE0) {
      extra = 2, code = byte & 0x0F;
    } else if ((byte & 0xF8) == 0xF0) {
      extra = 3, code = byte & 0x07;
    } else {
      return false;
    }
    // Keeps text[i + k] below inside the text when a sequence is cut off at the end.
    if (text.size() - i <= extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // The least code that needs this many extra bytes; a lower one is an overlong form. C0 80
    // decodes to 0, below 0x80, and is refused. Entry 0 is never used, since ASCII has left the
    // loop body above.
    constexpr std::array<uint32_t, 4> kLeast = {0, 0x80, 0x800, 0x10000};
    if (code < kLeast[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(kBlanks);
  // Text of blanks only has no last character to find either, so it returns before the arithmetic
  // below.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// One line of a JAD, its line end not counted.
struct JadLine {
  std::string_view text;
  std::string_view name;  // empty for a blank line
  size_t valueAt = 0;     // where the value starts (after the colon and its blanks)

  // The blanks before the value are skipped by valueAt already, so this drops those after it. The
  // rewrite replaces the text from valueAt on, trailing blanks included.
  std::string_view value() const { return Trimmed(text.substr(valueAt)); }
};

struct JadLines {
  std::vector<JadLine> lines;
  // The one line end used for the whole rewritten text, even where the source mixes several.
  std::string_view lineEnd;
};

// The error's second argument stays empty: the code here sees only text and knows no path.
Error NotAJad(std::string detail) {
  return MakeError(ErrorCode::kFormat, "", std::move(detail));
}

// `number` counts from 1 and serves the messages only. A blank line is no error: it comes back
// with an empty name, so that the rewrite can copy it.
Result<JadLine> ParseLine(std::string_view text, size_t number) {
  JadLine line{text, {}, 0};
  for (const char c : text) {
    // As a signed char, a byte of a non-ASCII character would be negative and count as a control
    // character.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t') || byte == 0x7F) {
      return NotAJad("line " + std::to_string(number) + " holds a control character");
    }
  }
  if (text.find_first_not_of(kBlanks) == std::string_view::npos) return line;
  const size_t colon = text.find(':');
  // The name must start the line and touch its colon: " Name: x", "Name : x" and ": x" are all
  // refused, and so is an indented continuation line.
  if (colon == 0 || colon == std::string_view::npos ||
      text.substr(0, colon).find_first_of(kBlanks) != std::string_view::npos) {
    return NotAJad("line " + std::to_string(number) + " is not an attribute (name: value)");
  }
  line.name = text.substr(0, colon);
  // In "MIDlet-Vendor: A" the colon is at 13 and the value at 15. When only blanks or nothing
  // follow the colon, the search gives npos, and min turns that into the end of the line: an empty
  // value.
  line.valueAt = std::min(text.size(), text.find_first_not_of(kBlanks, colon + 1));
  return line;
}

// The lines of `text` (UTF-8, without a byte order mark) and its first line end.
Result<JadLines> SplitLines(std::string_view text) {
  JadLines split;
  bool attributes = false;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = std::min(text.size(), text.find_first_of("\r\n", at));
    Result<JadLine> line = ParseLine(text.substr(at, end - at), split.lines.size() + 1);
    if (!line) return std::move(line).error();
    attributes = attributes || !line->name.empty();
    split.lines.push_back(*line);
    // 2 for CR LF, 1 for a lone CR or LF, 0 when the text stops without a line end. A line end
    // that closes the text starts no further line, because the loop stops there.
    const size_t endLength = text.substr(end, 2) == "\r\n" ? 2 : end < text.size() ? 1 : 0;
    if (split.lineEnd.empty()) split.lineEnd = text.substr(end, endLength);
    at = end + endLength;
  }
  // Refuses an empty text and one of blank lines only.
  if (!attributes) return NotAJad("it holds no attribute");
  // Reached when a single line has no line end at all.
  if (split.lineEnd.empty()) split.lineEnd = "\r\n";
  return split;
}

// True when `url` names a file relative to the JAD's own place: it has no scheme (two or more
// characters; one would be a Windows drive) and does not start at the server's root.
bool IsRelativeName(std::string_view url) {
  if (url.starts_with('/')) return false;
  const auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  const auto isSchemeChar = [&](char c) {
    return isAlpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
  };
  const size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon < 2 || !isAlpha(url.front())) return true;
  for (const char c : url.substr(0, colon)) {
    // A character that no scheme can hold makes the colon part of a name, as the slash does in
    // "games/a:b.jar".
    if (!isSchemeChar(c)) return true;
  }
  return false;
}

// A file name as a relative URL: what is not unreserved or a sub-delimiter goes as %XX (a
// blank, '%', '#', '?', ':', every byte of a non-ASCII character).
std::string UrlEscaped(std::string_view name) {
  // '/' is not among these, so a name stays one path component: "a b/c" becomes "a%20b%2Fc".
  constexpr std::string_view kKept = "-._~!$&'()*+,;=@";
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string url;
  for (const char c : name) {
    // The shift below needs an unsigned value: 0xC3 must give the digits C and 3.
    const auto byte = static_cast<unsigned char>(c);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        kKept.find(c) != std::string_view::npos) {
      url += c;
    } else {
      url += '%';
      url += kHex[byte >> 4];
      url += kHex[byte & 0x0F];
    }
  }
  return url;
}

// The attributes a rebuild sets, and their new values.
struct Settings {
  std::string name;  // empty: the JAD's is kept
  std::string url;
  std::string size;
};

// The value `line` gets; nothing when it keeps its own.
std::optional<std::string> NewValue(const JadLine& line, const Settings& set) {
  // Attribute names match in any letter case, and a repeated attribute gets the new value on each
  // of its lines.
  if (EqualsIgnoringAsciiCase(line.name, kJarSizeAttribute)) return set.size;
  // A URL with a scheme or from the server's root is kept: it says where the JAR is served, which
  // a new file name does not change.
  if (EqualsIgnoringAsciiCase(line.name, kJarUrlAttribute) && IsRelativeName(line.value())) {
    return set.url;
  }
  if (EqualsIgnoringAsciiCase(line.name, kMidletNameHeader) && !set.name.empty()) return set.name;
  return std::nullopt;
}

// The first line of that name counts when there are several. An attribute without a value gives
// "", not nullopt, so Has reports it as present.
std::optional<std::string> FirstValue(const std::vector<JadLine>& lines,
                                      std::string_view attribute) {
  for (const JadLine& line : lines) {
    if (EqualsIgnoringAsciiCase(line.name, attribute)) return std::string(line.value());
  }
  return std::nullopt;
}

bool Has(const std::vector<JadLine>& lines, std::string_view attribute) {
  return FirstValue(lines, attribute).has_value();
}

void AddMismatches(const std::vector<JadLine>& lines, const Settings& set,
                   const SuiteIdentity& manifest, std::vector<JadMismatch>& mismatches) {
  const std::pair<const char*, const std::optional<std::string>*> fields[] = {
      {kMidletNameHeader, &manifest.name},
      {"MIDlet-Version", &manifest.version},
      {"MIDlet-Vendor", &manifest.vendor}};
  for (const auto& [attribute, manifestValue] : fields) {
    std::optional<std::string> jadValue = FirstValue(lines, attribute);
    // A name that the rebuild sets is what the new JAD will carry, so it is compared in place of
    // the old one, trimmed as a value read from a line is. The string_view makes this a comparison
    // of text, not of pointers.
    if (attribute == std::string_view(kMidletNameHeader) && !set.name.empty()) {
      jadValue = std::string(Trimmed(set.name));
    }
    // Absent on both sides is a match, absent on one side is not. Values are compared as exact
    // text, so "1.0" and "1.0.0" differ.
    if (jadValue != *manifestValue) mismatches.push_back({attribute, jadValue, *manifestValue});
  }
}

}  // namespace

Result<JadRewrite> RewriteJad(std::string_view jad, const NewJar& jar) {
  if (jad.size() > kMostJadBytes) {
    return MakeError(ErrorCode::kLimit, "",
                     "it holds " + std::to_string(jad.size()) + " bytes; a JAD may hold at most " +
                         std::to_string(kMostJadBytes));
  }
  if (!IsUtf8(jad)) return NotAJad("it is not UTF-8 text");
  // A mark left in place would become part of the first attribute's name. It is put back at the
  // front of the new text.
  const bool marked = jad.starts_with(kByteOrderMark);
  Result<JadLines> split = SplitLines(marked ? jad.substr(kByteOrderMark.size()) : jad);
  if (!split) return std::move(split).error();
  const std::vector<JadLine>& lines = split->lines;
  const std::string_view lineEnd = split->lineEnd;
  const Settings set{MidletNameValue(jar.midletName), UrlEscaped(jar.fileName),
                     std::to_string(jar.size)};

  JadRewrite rewrite;
  if (marked) rewrite.text = kByteOrderMark;
  for (const JadLine& line : lines) {
    if (std::optional<std::string> value = NewValue(line, set)) {
      // Everything up to the value is copied, which keeps the attribute's own spelling and
      // spacing.
      rewrite.text.append(line.text.substr(0, line.valueAt));
      // The value directly follows the colon here, so a blank is put between: "Name:5" set to 7
      // becomes "Name: 7".
      if (line.valueAt == line.name.size() + 1) rewrite.text += ' ';
      rewrite.text += *value;
    } else {
      rewrite.text.append(line.text);
    }
    // The last line gets a line end even if it had none; otherwise an attribute added below would
    // run on from it.
    rewrite.text.append(lineEnd);
  }
  const std::pair<const char*, const std::string*> required[] = {
      {kMidletNameHeader, &set.name}, {kJarUrlAttribute, &set.url}, {kJarSizeAttribute, &set.size}};
  for (const auto& [attribute, value] : required) {
    // An empty value means there is no new name to set, so none is added. A line that kept its
    // absolute URL counts as present and gets no second one.
    if (value->empty() || Has(lines, attribute)) continue;
    rewrite.text.append(attribute).append(": ").append(*value).append(lineEnd);
    rewrite.added.emplace_back(attribute);
  }
  // The comparison uses the lines as read; the values set above enter only through `set`. Without
  // a manifest no mismatch is reported.
  if (jar.manifest) AddMismatches(lines, set, *jar.manifest, rewrite.mismatches);
  return rewrite;
}

std::string DescribeJadMismatch(std::string_view jadName, const JadMismatch& mismatch) {
  const auto quoted = [](const std::string& value) {
    std::string text = "'";
    text += Printable(value);
    text += '\'';
    return text;
  };
  std::string text(jadName);
  // A side without the attribute is worded as such: "gives no MIDlet-Vendor" for the JAD, "none"
  // for the manifest. A value that is present but empty shows as a pair of quotes.
  text += mismatch.jad ? " gives " + mismatch.attribute + " " + quoted(*mismatch.jad)
                       : " gives no " + mismatch.attribute;
  text += ", the JAR's manifest ";
  text += mismatch.manifest ? quoted(*mismatch.manifest) : std::string("none");
  return text + "; phones refuse such a pair";
}

// Words one attribute, such as an entry of JadRewrite's `added`, per call.
std::string DescribeJadAddition(std::string_view jadName, std::string_view attribute) {
  return std::string(jadName) + " has no " + std::string(attribute) + "; the new " +
         std::string(jadName) + " gives it";
}

}  // namespace karvelo
