/*
 * Turns a key and its values into text, and strict text back into a key. Writing runs from
 * FormatRegText to AppendValue, which picks the quoted, dword or hex form by the value's type and
 * content. Reading is one forward pass: Parse takes lines from NextLine and gives each value line
 * to ParseValue, and ParseBytes draws further lines from the same cursor when a byte list wraps.
 * The first fault ends the pass, and no partly read key is returned.
 */
#include "settings/reg_text.h"

#include <cstdio>
#include <string>
#include <unordered_set>

#include "settings/stored_value.h"

namespace karvelo {
namespace {

constexpr std::string_view kHeader = "REGEDIT4";
constexpr std::string_view kDwordTag = "dword:";
constexpr std::string_view kHexTag = "hex:";
constexpr std::string_view kHexTypedTag = "hex(";
// Byte lists wrap before this column, as the registry's own export does.
constexpr size_t kWrapColumn = 76;

// Folds A to Z alone, whatever the locale; the bytes of other UTF-8 letters pass unchanged.
char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsControl(unsigned char c) {
  return c < 0x20 || c == 0x7f;
}

// Well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool IsUtf8(const std::vector<uint8_t>& bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    const uint8_t lead = bytes[i];
    size_t length = 0;
    // The smallest code point a sequence of this length may carry: c0 80 decodes to 0, below 0x80,
    // and is refused as overlong.
    uint32_t minimum = 0;
    uint32_t code = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xe0) == 0xc0) {
      length = 2, minimum = 0x80, code = lead & 0x1f;
    } else if ((lead & 0xf0) == 0xe0) {
      length = 3, minimum = 0x800, code = lead & 0x0f;
    } else if ((lead & 0xf8) == 0xf0) {
      length = 4, minimum = 0x10000, code = lead & 0x07;
    } else {
      return false;
    }
    // Must come before the loop below, which would otherwise read past the end of a text cut
    // inside a character.
    if (bytes.size() - i < length) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((bytes[i + k] & 0xc0) != 0x80) return false;
      code = (code << 6) | (bytes[i + k] & 0x3f);
    }
    if (code < minimum || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return false;
    i += length;
  }
  return true;
}

// Bytes that a quoted text shows as they are.
bool IsPlainText(const std::vector<uint8_t>& bytes) {
  // A raw line feed in quotes would split the value over two lines for the reader. Tab counts as a
  // control here too, so a text with a tab is written as hex, although ParseQuoted takes a raw
  // tab.
  for (uint8_t b : bytes) {
    if (IsControl(b)) return false;
  }
  return IsUtf8(bytes);
}

void AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
}

void AppendHex2(std::string& out, uint8_t byte) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 0x0f];
}

void AppendValue(std::string& out, const StoredValue& value) {
  const size_t lineStart = out.size();
  if (value.name.empty()) {
    out += '@';
  } else {
    AppendQuoted(out, value.name);
  }
  out += '=';
  const std::vector<uint8_t>& bytes = value.bytes;
  if (value.type == kRegDword && bytes.size() == 4) {
    out += kDwordTag;
    // Counts 3, 2, 1, 0, the test coming before the decrement so that the unsigned index never
    // wraps inside the body. The bytes 2c 01 00 00 come out as 0000012c, which is 300.
    for (size_t i = 4; i-- > 0;) AppendHex2(out, bytes[i]);  // stored little-endian
  } else if (value.type == kRegSz && IsPlainText(bytes)) {
    AppendQuoted(out, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  } else {
    if (value.type == kRegBinary) {
      out += kHexTag;
    } else {
      char type[16];
      std::snprintf(type, sizeof type, "hex(%x):", static_cast<unsigned>(value.type));
      out += type;
    }
    // The name and tag count towards the first line's width. After `"Blob"=hex:` (11 characters)
    // each byte with its comma adds 3, so the 22nd brings the column to 77 and the line breaks
    // there; later lines start again at 2 for their indent. An empty value writes the bare tag,
    // which reads back as no bytes.
    size_t column = out.size() - lineStart;
    for (size_t i = 0; i < bytes.size(); ++i) {
      AppendHex2(out, bytes[i]);
      column += 2;
      // No comma after the last byte: the reader refuses a list that ends in one.
      if (i + 1 == bytes.size()) break;
      out += ',';
      ++column;
      if (column >= kWrapColumn) {
        out += "\\\n  ";
        column = 2;
      }
    }
  }
  out += '\n';
}

// Reads a quoted text starting at line[pos] == '"'; leaves `pos` after the closing quote.
bool ParseQuoted(std::string_view line, size_t& pos, std::string& out, std::string& error) {
  // Text is appended to `out`, so callers pass an empty string. After a failure `out` holds what
  // was read so far.
  ++pos;
  while (pos < line.size()) {
    const char c = line[pos++];
    if (c == '"') return true;
    if (c == '\\') {
      // The end of the line is tested first, since a backslash there has no next character to look
      // at.
      if (pos == line.size() || (line[pos] != '\\' && line[pos] != '"')) {
        error = "a backslash in quotes that escapes neither \\ nor \"";
        return false;
      }
      out += line[pos++];
    } else if (IsControl(static_cast<unsigned char>(c)) && c != '\t') {
      error = "a control character in quotes";
      return false;
    } else {
      out += c;
    }
  }
  error = "a quote that is not closed";
  return false;
}

// Keeps a view of the caller's text, which must outlive the parser, and a cursor that only
// NextLine moves. Nothing rewinds the cursor, so one parser serves one Parse.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::optional<RegKeyText> Parse(std::string& error) {
    // NextLine depends on this check. Without a final line end its search could return npos, and
    // `end + 1` would wrap to 0 and start the text over.
    if (text_.empty() || text_.back() != '\n') {
      error = "cut short: the last line has no line end";
      return std::nullopt;
    }
    std::string_view line;
    if (!NextLine(line) || line != kHeader) {
      error = "not a settings file: the first line is not REGEDIT4";
      return std::nullopt;
    }
    std::optional<RegKeyText> key;
    std::unordered_set<std::string> names;
    bool lastEmpty = false;
    while (NextLine(line)) {
      lastEmpty = line.empty();
      if (line.empty()) continue;
      if (line.front() == '[') {
        if (key) return Fail(error, "a second key");
        // The shortest key line is `[a]`; `[]` is refused. The path is taken as it stands and
        // compared with nothing here.
        if (line.size() < 3 || line.back() != ']') return Fail(error, "a key line without ]");
        key.emplace();
        key->path = line.substr(1, line.size() - 2);
        continue;
      }
      if (!key) return Fail(error, "a value before the key");
      StoredValue value;
      // Fail builds the whole new message before assigning it, so `error` can be both its source
      // and its target.
      if (!ParseValue(line, value, error)) return Fail(error, error);
      // Names that differ only in ASCII case are the same name: "SrcPath" and then "SRCPATH" is
      // refused. The unnamed value folds to the empty text, so a second @ is refused too.
      std::string folded;
      for (char c : value.name) folded += LowerAscii(c);
      if (!names.insert(folded).second) return Fail(error, "the value named twice");
      key->values.push_back(std::move(value));
      lastEmpty = false;
    }
    if (!key) {
      error = "no key";
      return std::nullopt;
    }
    // A text cut exactly at a line end passes the first check, even with values lost. The empty
    // line that FormatRegText puts last is what shows that the text is whole.
    if (!lastEmpty) {
      error = "cut short: no empty line at the end";
      return std::nullopt;
    }
    return key;
  }

 private:
  bool NextLine(std::string_view& line) {
    if (pos_ >= text_.size()) return false;
    const size_t end = text_.find('\n', pos_);  // found: the text ends with one
    line = text_.substr(pos_, end - pos_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos_ = end + 1;
    // Continuation lines count as well, so a fault in a wrapped byte list is reported at the line
    // where it was found.
    ++lineNumber_;
    return true;
  }

  std::nullopt_t Fail(std::string& error, const std::string& what) {
    error = "line " + std::to_string(lineNumber_) + ": " + what;
    return std::nullopt;
  }

  bool ParseValue(std::string_view line, StoredValue& value, std::string& error) {
    size_t pos = 0;
    if (line.front() == '@') {
      pos = 1;
    } else if (line.front() == '"') {
      if (!ParseQuoted(line, pos, value.name, error)) return false;
    } else {
      error = "a value line that does not begin with a quoted name or @";
      return false;
    }
    if (pos >= line.size() || line[pos] != '=') {
      error = "no = after the value's name";
      return false;
    }
    std::string_view data = line.substr(pos + 1);
    if (!data.empty() && data.front() == '"') {
      size_t at = 0;
      std::string text;
      if (!ParseQuoted(data, at, text, error)) return false;
      if (at != data.size()) {
        error = "text after the closing quote";
        return false;
      }
      value.type = kRegSz;
      value.bytes.assign(text.begin(), text.end());
      return true;
    }
    if (data.starts_with(kDwordTag)) {
      data.remove_prefix(kDwordTag.size());
      uint32_t number = 0;
      // Exactly eight digits fill the 32 bits, so no digit is shifted out.
      if (data.size() != 8 || !ParseHexNumber(data, number)) {
        error = "a dword that is not 8 hex digits";
        return false;
      }
      value.type = kRegDword;
      for (int i = 0; i < 4; ++i) value.bytes.push_back(static_cast<uint8_t>(number >> (8 * i)));
      return true;
    }
    if (data.starts_with(kHexTag)) {
      data.remove_prefix(kHexTag.size());
      value.type = kRegBinary;
      return ParseBytes(data, value.bytes, error);
    }
    if (data.starts_with(kHexTypedTag)) {
      data.remove_prefix(kHexTypedTag.size());
      const size_t close = data.find("):");
      // ParseHexNumber sets no limit on length, so it is set here: a ninth digit would push the
      // first out of the 32 bits. For `hex(1):4e` the bracket is at 1, the type is 1, and skipping
      // the two characters of `):` leaves `4e`.
      if (close == std::string_view::npos || close == 0 || close > 8 ||
          !ParseHexNumber(data.substr(0, close), value.type)) {
        error = "a hex(type) tag without a type number";
        return false;
      }
      data.remove_prefix(close + 2);
      return ParseBytes(data, value.bytes, error);
    }
    error = "unknown value type";
    return false;
  }

  static bool ParseHexNumber(std::string_view digits, uint32_t& number) {
    number = 0;
    for (char c : digits) {
      const int d = HexDigit(c);
      if (d < 0) return false;
      number = (number << 4) | static_cast<uint32_t>(d);
    }
    return !digits.empty();
  }

  // "xx,xx,...": a line that ends in ",\" goes on in the next one, after its leading spaces.
  bool ParseBytes(std::string_view list, std::vector<uint8_t>& bytes, std::string& error) {
    while (!list.empty()) {
      if (list.size() < 2 || HexDigit(list[0]) < 0 || HexDigit(list[1]) < 0) {
        error = "a byte that is not two hex digits";
        return false;
      }
      bytes.push_back(static_cast<uint8_t>(HexDigit(list[0]) << 4 | HexDigit(list[1])));
      list.remove_prefix(2);
      if (list.empty()) break;
      if (list.front() != ',') {
        error = "bytes not separated by commas";
        return false;
      }
      list.remove_prefix(1);
      // Only a lone backslash after the comma goes on to the next line. NextLine points `list` at
      // that line and the loop carries on: `2c,\` followed by `  01` gives the bytes 2c and 01.
      if (list == "\\") {
        if (!NextLine(list)) {
          error = "cut short: a byte list goes on past the end";
          return false;
        }
        while (!list.empty() && list.front() == ' ') list.remove_prefix(1);
      }
      // Catches both a comma at the very end and a continuation line with nothing on it.
      if (list.empty()) {
        error = "a byte list that ends in a comma";
        return false;
      }
    }
    return true;
  }

  std::string_view text_;
  size_t pos_ = 0;
  size_t lineNumber_ = 0;
};

}  // namespace

// The empty name passes, since it stands for the unnamed value. Whether the bytes are UTF-8 is not
// looked at.
bool UsableValueName(std::string_view name) {
  for (char c : name) {
    if (IsControl(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Neither the names nor the path are checked here. Names that repeat, even in another case, would
// be written out, and ParseRegText would then refuse the text.
std::string FormatRegText(const RegKeyText& key) {
  std::string out;
  out += kHeader;
  out += "\n\n[";
  out += key.path;
  out += "]\n";
  for (const StoredValue& value : key.values) AppendValue(out, value);
  out += '\n';
  return out;
}

// `error` is written only on failure, so the returned optional is what tells success.
std::optional<RegKeyText> ParseRegText(std::string_view text, std::string& error) {
  return Parser(text).Parse(error);
}

}  // namespace karvelo
