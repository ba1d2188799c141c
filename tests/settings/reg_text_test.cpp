// The settings file's text form: what it looks like, that every byte round-trips, and that
// anything else is refused with the line it stopped at.
#include "settings/reg_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/stored_value.h"

namespace karvelo {
namespace {

// Tests the settings text format from both sides: FormatRegText turns a key path and its values
// into text, and ParseRegText turns text back or gives an error message. One test pins the exact
// output, one sends awkward values through both functions, one reads looser hand-written input,
// and one lists inputs that must be refused. The small helpers build the stored values as raw
// bytes, so that comparisons are made byte for byte.
std::vector<uint8_t> Bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

// No terminating NUL is added; a case that wants one stored has to put it in the text.
StoredValue Text(std::string name, std::string_view text) {
  return {std::move(name), kRegSz, Bytes(text)};
}

// The bytes go low to high: 300 is 0x12c and becomes 2c 01 00 00, which the file shows as
// dword:0000012c.
StoredValue Dword(std::string name, uint32_t v) {
  return {std::move(name),
          kRegDword,
          {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}};
}

constexpr const char* kPath = "HKEY_CURRENT_USER\\Software\\Karvelo";

// The written form depends on the bytes as well as the type. Plain text is quoted, with quotes and
// backslashes escaped, but a line break would split the line, so "a\nb" falls back to hex(1). A
// dword that is not 4 bytes long cannot be shown as 8 digits and becomes hex(4), and an empty name
// is written as @.
TEST(RegText, WritesTheExportFormReadably) {
  const RegKeyText key{kPath,
                       {Dword("TileWidth", 300),
                        Text("OutPath", "/home/me/maps/out"),
                        Text("CalibrPath", ""),
                        Text("MidletName", "North \"Map\" C:\\x"),
                        Text("Line", "a\nb"),
                        {"Blob", kRegBinary, {1, 0xab, 0}},
                        {"", kRegDword, {1, 2}}}};
  EXPECT_EQ(FormatRegText(key),
            "REGEDIT4\n"
            "\n"
            "[HKEY_CURRENT_USER\\Software\\Karvelo]\n"
            "\"TileWidth\"=dword:0000012c\n"
            "\"OutPath\"=\"/home/me/maps/out\"\n"
            "\"CalibrPath\"=\"\"\n"
            "\"MidletName\"=\"North \\\"Map\\\" C:\\\\x\"\n"
            "\"Line\"=hex(1):61,0a,62\n"
            "\"Blob\"=hex:01,ab,00\n"
            "@=hex(4):01,02\n"
            "\n");
}

TEST(RegText, EveryByteRoundTrips) {
  std::string allBytes;
  // The counter is an int because a char could not reach 256 and the loop would not end.
  for (int b = 0; b < 256; ++b) allBytes += static_cast<char>(b);
  // Texts holding a NUL are built with an explicit length, 4 and 5 here, because a string made
  // from a bare literal stops at the first NUL and would lose the bytes under test.
  const struct {
    const char* desc;
    StoredValue value;
  } cases[] = {
      {"empty text", Text("A", "")},
      {"text with NUL inside and at the end", Text("A", std::string("a\0b\0", 4))},
      {"line breaks and quotes", Text("A", "one\r\ntwo\n\"three\"\\")},
      {"UTF-8", Text("A", "Z\xc3\xbcrich \xe2\x86\x92 \xf0\x9f\x97\xba")},
      {"invalid UTF-8", Text("A", "\xc3(\xed\xa0\x80\xff")},
      {"tab", Text("A", "a\tb")},
      {"all 256 bytes as text (wraps)", Text("A", allBytes)},
      {"all 256 bytes as binary", {"A", kRegBinary, Bytes(allBytes)}},
      {"empty binary", {"A", kRegBinary, {}}},
      {"dword 0xffffffff", Dword("A", 0xffffffff)},
      {"dword of 3 bytes", {"A", kRegDword, {1, 2, 3}}},
      {"another type", {"A", 0x7, Bytes(std::string("a\0b\0\0", 5))}},
      {"unnamed value", Text("", "x")},
      {"name with quotes and backslash", Text("say \"\\hi\"", "x")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    // The value sits between two others, so an encoding that ends too early or too late also shows
    // up as a damaged "After" or a wrong count.
    const RegKeyText key{kPath, {Dword("Before", 1), c.value, Dword("After", 2)}};
    const std::string text = FormatRegText(key);
    std::string error;
    const std::optional<RegKeyText> back = ParseRegText(text, error);
    ASSERT_TRUE(back) << error << "\n" << text;
    EXPECT_EQ(back->path, kPath);
    ASSERT_EQ(back->values.size(), 3u);
    EXPECT_EQ(back->values[1].name, c.value.name);
    EXPECT_EQ(back->values[1].type, c.value.type);
    EXPECT_EQ(back->values[1].bytes, c.value.bytes);
    EXPECT_EQ(back->values[2].name, "After");
    // Measures the text between neighbouring line ends: with line feeds at 10 and 50 the line is
    // 39 long. As hex, 256 bytes take 2 digits each plus 255 commas, 767 characters, so that case
    // passes only if the list is wrapped.
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
      const size_t next = text.find('\n', at + 1);
      if (next != std::string::npos) {
        EXPECT_LE(next - at - 1, 80u) << "a line past 80 columns";
      }
    }
  }
}

TEST(RegText, ReadsWhatAPersonMightWrite) {
  std::string error;
  // Input may be looser than the output: CRLF line ends, extra empty lines, capital hex digits,
  // binary spelled as hex(3), an indented continuation line and a raw tab inside quotes.
  const std::optional<RegKeyText> key = ParseRegText(
      "REGEDIT4\r\n\r\n\r\n[HKEY_CURRENT_USER\\Software\\Karvelo]\r\n"
      "\"TileWidth\"=dword:0000ABCD\r\n\"Bytes\"=hex(3):0A,0b,\\\r\n    0c\r\n"
      "\"Text\"=\"tab\there\"\r\n\r\n",
      error);
  ASSERT_TRUE(key) << error;
  ASSERT_EQ(key->values.size(), 3u);
  // ABCD is read as a number and stored low byte first, hence cd before ab.
  EXPECT_EQ(key->values[0].bytes, (std::vector<uint8_t>{0xcd, 0xab, 0, 0}));
  EXPECT_EQ(key->values[1].type, kRegBinary);
  EXPECT_EQ(key->values[1].bytes, (std::vector<uint8_t>{0x0a, 0x0b, 0x0c}));
  EXPECT_EQ(key->values[2].bytes, Bytes("tab\there"));
}

TEST(RegText, RefusesAnythingElse) {
  const std::string head = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Karvelo]\n";
  // The empty line at the end acts as an end mark: a file cut exactly after a complete value line
  // still looks well formed, and its absence is what gives the cut away. Names that differ only in
  // case count as the same name, so "Tile" and "TILE" clash. The NUL case passes its length, 10,
  // to keep the bytes behind the NUL.
  const struct {
    const char* desc;
    std::string text;
    const char* error;
  } cases[] = {
      {"empty", "", "cut short"},
      {"no line end at the end", head + "\"A\"=dword:00000001", "cut short"},
      {"cut after a value line", head + "\"A\"=dword:00000001\n", "no empty line at the end"},
      {"cut inside a byte list", head + "\"A\"=hex:01,\\\n", "cut short"},
      {"byte list past the end", head + "\"A\"=hex:01,\\\n\n", "ends in a comma"},
      {"other header", "Windows Registry Editor Version 5.00\n\n[X]\n\n", "first line"},
      {"no key", "REGEDIT4\n\n", "no key"},
      {"value before the key", "REGEDIT4\n\"A\"=\"x\"\n\n", "line 2: a value before the key"},
      {"second key", head + "[HKEY_CURRENT_USER\\Other]\n\n", "line 4: a second key"},
      {"unknown type tag", head + "\"A\"=qword:0000000000000001\n\n", "line 4: unknown value"},
      {"short dword", head + "\"A\"=dword:1\n\n", "8 hex digits"},
      {"dword with junk", head + "\"A\"=dword:0000000g\n\n", "8 hex digits"},
      {"hex type without number", head + "\"A\"=hex():01\n\n", "hex(type)"},
      {"odd byte", head + "\"A\"=hex:1,02\n\n", "two hex digits"},
      {"bytes without commas", head + "\"A\"=hex:0102\n\n", "commas"},
      {"unclosed quote", head + "\"A\"=\"abc\n\n", "not closed"},
      {"unknown escape", head + "\"A\"=\"a\\nb\"\n\n", "backslash"},
      {"text after the quote", head + "\"A\"=\"a\" x\n\n", "after the closing quote"},
      {"control character", head + "\"A\"=\"a\x01\"\n\n", "control character"},
      {"NUL byte", head + std::string("\"A\"=\"a\0\"\n\n", 10), "control character"},
      {"no name", head + "A=\"x\"\n\n", "quoted name"},
      {"no =", head + "\"A\" \"x\"\n\n", "no ="},
      {"comment", head + "; a note\n\n", "quoted name"},
      {"same name twice", head + "\"Tile\"=\"1\"\n\"TILE\"=\"2\"\n\n", "line 5: the value named"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    std::string error;
    EXPECT_FALSE(ParseRegText(c.text, error));
    // A fragment is enough, so the wording around it may change, but it must still name the right
    // cause and not just any failure.
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace karvelo
