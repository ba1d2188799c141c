/*
 * Checks how a JAR manifest is read line by line, how its suite name is replaced and how the
 * suite's identity is taken from it, each time on real files in a temporary directory. Short
 * rewrites are compared byte for byte. Long ones go through a small parser kept here, which
 * applies the format's line rules independently of the tested code, and then through Java's own
 * reader when a JDK is installed. Failures are provoked with a missing file and with a file size
 * limit in a child process. The table tests label their rows, and the label is printed when a row
 * fails.
 */
#include "package/manifest.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fsutil/file_io.h"
#include "support/file_size_limit.h"
#include "support/jar_fixture.h"
#include "support/temp_dir.h"
#include "support/zip_inspect.h"

namespace karvelo {
namespace {

using testing::ListTree;
using testing::TempDir;
using testing::WriteText;

// "path: detail" of a failed result, "" of a good one.
std::string Shown(const Result<void>& result) {
  return result ? std::string() : result.error().path + ": " + result.error().detail;
}

// Returns the manifest's bytes after a successful rewrite. The checks are EXPECT and not ASSERT
// because googletest's fatal assertions need a function returning void; after a failure the text
// is still read and compared by the caller.
std::string Rewrite(const std::string& content, const std::string& name) {
  TempDir dir;
  const std::string path = dir.File("MANIFEST.MF");
  WriteText(path, content);
  const Result<void> result = SetManifestMidletName(path, name);
  EXPECT_TRUE(result.ok()) << Shown(result);
  // The directory held only the manifest, so a second entry here would be a leftover of the
  // rewrite.
  EXPECT_EQ(ListTree(dir.path().string()), std::vector<std::string>{"MANIFEST.MF"})
      << "the temporary file took the manifest's place";
  return testing::ReadText(path);
}

// The expected texts are exact, so they also fix what the rewrite normalizes: the key is spelled
// MIDlet-Name whatever its case was, and LF, CR or missing line ends all become CR LF. When the
// key occurs twice both lines get the new name, so a reader taking the first and one taking the
// last agree. A name is used only up to its first line break: "Alps\r\nEvil: 1" gives "Alps".
TEST(SetManifestMidletName, RewritesOrAddsTheMainSectionsHeaderAndCopiesTheRest) {
  struct Case {
    const char* what;
    std::string in;
    std::string name;
    std::string out;
  } cases[] = {
      {"the usual line", "Manifest-Version: 1.0\r\nMIDlet-Name: Map viewer\r\nMIDlet-Vendor: V\r\n",
       "Alps", "Manifest-Version: 1.0\r\nMIDlet-Name: Alps\r\nMIDlet-Vendor: V\r\n"},
      {"exactly the key", "MIDlet-Name:\r\n", "Alps", "MIDlet-Name: Alps\r\n"},
      {"no blank after the key", "MIDlet-Name:Viewer\r\n", "Alps", "MIDlet-Name: Alps\r\n"},
      {"header names in any letter case", "midlet-name: Viewer\r\nMIDLET-NAME: X\r\n", "Alps",
       "MIDlet-Name: Alps\r\nMIDlet-Name: Alps\r\n"},
      {"no header: added as the main section's last",
       "Manifest-Version: 1.0\r\nA: 1\r\n more\r\n\r\nName: a.class\r\nB: 2\r\n", "Alps",
       "Manifest-Version: 1.0\r\nA: 1\r\n more\r\nMIDlet-Name: Alps\r\n\r\nName: a.class\r\n"
       "B: 2\r\n"},
      {"no header and no other section", "Manifest-Version: 1.0", "Alps",
       "Manifest-Version: 1.0\r\nMIDlet-Name: Alps\r\n"},
      {"a longer header name is another header", "MIDlet-Name-Extra: 1\n", "Alps",
       "MIDlet-Name-Extra: 1\r\nMIDlet-Name: Alps\r\n"},
      {"only the main section names the suite",
       "MIDlet-Name: V\r\n\r\nName: x\r\nMIDlet-Name: entry's own\r\n", "Alps",
       "MIDlet-Name: Alps\r\n\r\nName: x\r\nMIDlet-Name: entry's own\r\n"},
      {"every key line; the old name's continuation lines go with it",
       "MIDlet-Name: One\r\n  continued\r\n more\r\nMIDlet-Name: Two\r\n", "Alps",
       "MIDlet-Name: Alps\r\nMIDlet-Name: Alps\r\n"},
      {"continuations of other headers stay",
       "A: 1\r\n more\r\nMIDlet-Name: V\r\nB: 2\r\n more\r\n", "Alps",
       "A: 1\r\n more\r\nMIDlet-Name: Alps\r\nB: 2\r\n more\r\n"},
      {"last line without line end", "A: 1\r\nMIDlet-Name: V", "Alps",
       "A: 1\r\nMIDlet-Name: Alps\r\n"},
      {"empty lines stay", "MIDlet-Name: V\r\n\r\n\r\nB: 2\r\n", "Alps",
       "MIDlet-Name: Alps\r\n\r\n\r\nB: 2\r\n"},
      {"empty manifest", "", "Alps", "MIDlet-Name: Alps\r\n"},
      {"lone LF line ends lose nothing", "A: 1\nMIDlet-Name: V\nB: 2\n", "Alps",
       "A: 1\r\nMIDlet-Name: Alps\r\nB: 2\r\n"},
      {"lone CR line ends lose nothing", "A: 1\rMIDlet-Name: V\rB: 2", "Alps",
       "A: 1\r\nMIDlet-Name: Alps\r\nB: 2\r\n"},
      {"a name cannot add lines", "MIDlet-Name: V\r\n", "Alps\r\nEvil: 1", "MIDlet-Name: Alps\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Rewrite(c.in, c.name), c.out) << c.what;
  }
}

// True when the text neither starts nor ends inside a multi-byte character. It serves to catch a
// fold that cut a character in two: the first half fails for its missing bytes, the second for
// starting with a continuation byte.
bool WholeUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // Tested from the highest range down, so each comparison needs only a lower bound. 0x80 to
    // 0xBF gives 0: such a byte can only continue a character, not start one.
    const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    // The length test also keeps the inner loop within the text. A lone first byte of "é" asks for
    // 2 bytes where 1 is left and is refused here.
    if (length == 0 || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

// The manifest format's line rules, checked on their own: every line (CR LF not counted) at
// most 72 bytes and whole UTF-8, continuations starting with a blank. Returns the main
// section's headers as "Name: value" with their continuations joined; `fault` names a broken
// rule.
std::vector<std::string> MainHeaders(const std::string& manifest, std::string& fault) {
  std::vector<std::string> lines;
  for (size_t pos = 0; pos < manifest.size();) {
    // Only CR LF ends a line here. A lone CR or LF stays inside its line, so output with other
    // line ends shows up as a wrong header or as a fault.
    const size_t end = manifest.find("\r\n", pos);
    if (end == std::string::npos) {
      fault = "last line without CR LF";
      return {};
    }
    lines.push_back(manifest.substr(pos, end - pos));
    pos = end + 2;
  }
  std::vector<std::string> headers;
  for (const std::string& line : lines) {
    if (line.size() > kManifestMaxLineBytes) fault = "line of " + std::to_string(line.size());
    if (!WholeUtf8(line)) fault = "a line cut inside a character";
    // The empty line closes the main section. Lines after it are split above but neither measured
    // nor returned.
    if (line.empty()) break;
    // The leading blank only marks a continuation and is dropped: "MIDlet-Name: One" followed by "
    // more" becomes "MIDlet-Name: Onemore". A blank-led first line has nothing to join and is kept
    // as an entry of its own, which then fails the comparison.
    if (line[0] == ' ' && !headers.empty()) {
      headers.back() += line.substr(1);
    } else {
      headers.push_back(line);
    }
  }
  return headers;
}

// The value of the one MIDlet-Name header of the main section.
std::string MidletNameValue(const std::string& manifest, std::string& fault) {
  std::string value;
  int found = 0;
  for (const std::string& header : MainHeaders(manifest, fault)) {
    // The prefix is 13 bytes with its colon and blank, so a longer key such as MIDlet-Name-Extra
    // does not match. Here the case must match too, since the rewrite writes the key itself.
    if (header.rfind("MIDlet-Name: ", 0) == 0) {
      ++found;
      value = header.substr(13);
    }
  }
  // None or several count as a fault, even though a value may be returned. This replaces a fault
  // MainHeaders has set, so the two are not both reported.
  if (found != 1) fault = std::to_string(found) + " MIDlet-Name headers";
  return value;
}

// Text of exactly `bytes` bytes made of whole units, filled up with "x" so that no character is
// cut: "é" at 59 bytes gives 29 times "é" and one "x".
std::string Repeat(const std::string& unit, size_t bytes) {
  std::string text;
  while (text.size() + unit.size() <= bytes) text += unit;
  return text + std::string(bytes - text.size(), 'x');
}

// Names are compared with Java's output as hex, which is plain ASCII, so the JVM's console
// encoding cannot alter them.
std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  // Read as unsigned char: a negative char from a UTF-8 byte would index outside the digits.
  for (unsigned char b : bytes) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

// Java's own manifest reader, when a JDK is there: prints the main attribute named by the
// first argument, in hex, for each file named after it.
const char kJavaReader[] = R"(
import java.io.FileInputStream;
import java.nio.charset.StandardCharsets;
import java.util.jar.Manifest;
public class ReadName {
  public static void main(String[] args) throws Exception {
    for (int i = 1; i < args.length; ++i) {
      try (FileInputStream in = new FileInputStream(args[i])) {
        String name = new Manifest(in).getMainAttributes().getValue(args[0]);
        StringBuilder hex = new StringBuilder();
        for (byte b : name.getBytes(StandardCharsets.UTF_8)) hex.append(String.format("%02x", b));
        System.out.println(hex);
      }
    }
  }
}
)";

// Returns what the command prints, or "" when it cannot be started. The exit status is not looked
// at; callers judge the text. The pointer's deleter closes the pipe on each path and waits for the
// command.
std::string RunCommand(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  std::string out;
  if (!pipe) return out;
  char buffer[256];
  while (size_t got = std::fread(buffer, 1, sizeof buffer, pipe.get())) out.append(buffer, got);
  return out;
}

// Runs Java's manifest reader over `files` for each attribute; one hex line per file and
// attribute. Nothing when there is no JDK.
std::optional<std::string> JavaMainAttribute(const TempDir& dir, const std::string& attribute,
                                             const std::vector<std::string>& files,
                                             const std::string& second = "") {
  if (std::system("command -v javac >/dev/null 2>&1 && command -v java >/dev/null 2>&1") != 0) {
    return std::nullopt;
  }
  WriteText(dir.File("ReadName.java"), kJavaReader);
  const std::string classes = dir.path().string();
  const std::string compile =
      "javac -d '" + classes + "' '" + dir.File("ReadName.java") + "' 2>&1";
  // A compiler that is present but fails gives a text and not nullopt, so the comparison fails
  // instead of the test being skipped.
  if (std::system(compile.c_str()) != 0) return "javac failed";
  std::string out;
  // One run for each attribute, so the output holds the first attribute for all files and then the
  // second. An empty `second` is left out.
  for (const std::string& name : {attribute, second}) {
    if (name.empty()) continue;
    std::string command = "java -cp '" + classes + "' ReadName " + name;
    for (const std::string& file : files) command += " '" + file + "'";
    // Java's error messages are merged into the output, so an exception in the reader, for
    // instance for a missing attribute, shows in the failed comparison.
    out += RunCommand(command + " 2>&1");
  }
  return out;
}

// The rewrite's result, as Shown words it, in a child whose files may not grow past
// `sizeLimit` bytes.
std::string RewriteWithFileSizeLimit(const std::string& path, rlim_t sizeLimit) {
  return testing::InChildWithFileSizeLimit(
      sizeLimit, [&] { return Shown(SetManifestMidletName(path, "Alps")); });
}

TEST(SetManifestMidletName, LongNamesAreFoldedIntoLinesOfAtMost72Bytes) {
  // 59 bytes fill the first line exactly; 60 need a continuation. "é" takes 2 bytes, "€" 3,
  // "𝄞" 4: their cuts fall inside characters unless the fold steps back.
  std::vector<std::pair<std::string, std::string>> names;
  // "MIDlet-Name: " takes 13 of the 72 bytes, which leaves 59 for the first piece of the name.
  // With 60 bytes of "é" only 29 whole characters fit there, so the line may hold 71 bytes at most
  // and the last "é" must go to a continuation.
  for (size_t bytes : {1, 59, 60, 200, 255}) {
    for (const char* unit : {"a", "é", "€", "𝄞", "Karte é€𝄞 "}) {
      names.push_back({std::to_string(bytes) + " bytes of " + unit, Repeat(unit, bytes)});
    }
  }
  TempDir dir;
  std::vector<std::string> files;
  for (size_t i = 0; i < names.size(); ++i) {
    const auto& [what, name] = names[i];
    // Checks the test's own input: a name already cut inside a character would make the later
    // UTF-8 check blame the fold.
    ASSERT_TRUE(WholeUtf8(name)) << what;
    const std::string path = dir.File("M" + std::to_string(i) + ".MF");
    // The old name has a continuation line, which must go with it, and headers on both sides,
    // which must stay.
    WriteText(path, "Manifest-Version: 1.0\r\nMIDlet-Name: Old\r\n continued\r\nMIDlet-Vendor: V\r\n");
    ASSERT_TRUE(SetManifestMidletName(path, name).ok()) << what;
    const std::string manifest = testing::ReadText(path);
    std::string fault;
    EXPECT_EQ(MidletNameValue(manifest, fault), name) << what << "\n" << manifest;
    EXPECT_EQ(fault, "") << what << "\n" << manifest;
    EXPECT_TRUE(manifest.rfind("Manifest-Version: 1.0\r\n", 0) == 0) << what;
    EXPECT_NE(manifest.find("\r\nMIDlet-Vendor: V\r\n"), std::string::npos) << what;
    files.push_back(path);
  }

  std::string expected;
  for (const auto& entry : names) expected += Hex(entry.second) + "\n";
  const std::optional<std::string> read = JavaMainAttribute(dir, "MIDlet-Name", files);
  // Skipping comes last on purpose: the rule checks above have already run, and their failures
  // still count.
  if (!read) GTEST_SKIP() << "no JDK: the manifests were checked against the format's rules only";
  EXPECT_EQ(*read, expected);
}

// Lines longer than the reader's old 1000-byte buffer were cut there, and their tails read as
// lines of their own: text past byte 1000 could become a header. Now every line is read whole
// and folded, so a header keeps its value, however long.
TEST(SetManifestMidletName, LongLinesKeepTheirValueAndSmuggleNoHeader) {
  // The key and its blank are 13 bytes, and 987 times "L" bring the line to 1000, so the false
  // header begins exactly at byte 1000.
  const std::string smuggling =
      "Long-Header: " + std::string(1000 - 13, 'L') + "MIDlet-Name: smuggled";
  // The unit is 16 bytes long and fits 4375 times without filler. The line is also longer than the
  // 64 KiB chunks the reader works in.
  const std::string huge = "Huge-Header: " + Repeat("Karte é€𝄞 ", 70000);
  const std::string manifest = "Manifest-Version: 1.0\r\n" + smuggling + "\r\n" + huge +
                               "\r\nMIDlet-Vendor: V\r\n\r\nName: a.class\r\nX: " +
                               std::string(500, 'x') + "\r\n";
  TempDir dir;
  const std::string path = dir.File("MANIFEST.MF");
  WriteText(path, manifest);
  const Result<void> result = SetManifestMidletName(path, "Alps");
  ASSERT_TRUE(result.ok()) << Shown(result);
  const std::string rewritten = testing::ReadText(path);

  std::string fault;
  // The new header comes after the vendor, as the last of the main section, and the smuggled text
  // is still part of Long-Header's value.
  EXPECT_EQ(MainHeaders(rewritten, fault),
            (std::vector<std::string>{"Manifest-Version: 1.0", smuggling, huge, "MIDlet-Vendor: V",
                                      "MIDlet-Name: Alps"}));
  EXPECT_EQ(fault, "");
  const std::string section = rewritten.substr(rewritten.find("\r\n\r\n") + 4);
  EXPECT_EQ(section.substr(0, 20), "Name: a.class\r\nX: xx");
  // 15 bytes are the name line with its CR LF. Of the 503 bytes, 72 fill the first line and the
  // other 431 need 7 continuations of up to 71 bytes, since the blank takes one. That adds 7
  // blanks and 8 line ends of 2 bytes: 541 in all.
  EXPECT_EQ(section.size(), 15 + 503 + 7 + 8 * 2) << "a 503-byte line takes 8 lines of at most 72";

  const std::optional<std::string> read =
      JavaMainAttribute(dir, "Long-Header", {path}, "MIDlet-Name");
  if (!read) GTEST_SKIP() << "no JDK: the manifest was checked against the format's rules only";
  EXPECT_EQ(*read, Hex(smuggling.substr(13)) + "\n" + Hex("Alps") + "\n");
}

TEST(SetManifestMidletName, LeavesTheManifestAsItWasWhenItFails) {
  TempDir dir;
  // This comes first, while the directory is still empty, so that the listing below can show that
  // the failed call created nothing.
  const Result<void> missing = SetManifestMidletName(dir.File("MANIFEST.MF"), "Alps");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code, ErrorCode::kSystem);
  EXPECT_EQ(missing.error().systemError, ENOENT);
  EXPECT_EQ(missing.error().path, dir.File("MANIFEST.MF"));
  EXPECT_TRUE(ListTree(dir.path().string()).empty()) << "a missing manifest makes no file";

  // A file that an earlier rewrite might have left beside the manifest is not ours to replace.
  WriteText(dir.File("MANIFEST.tmp"), "the user's");
  // 16 bytes and 10000 lines of 20 make 200016 bytes. The limit of half of that, 100008, stops the
  // rewrite partway through its output.
  const std::string big = "MIDlet-Name: V\r\n" + Repeat("X-Line: abcdefghij\r\n", 200000);
  WriteText(dir.File("MANIFEST.MF"), big);
  // The write that fails names the manifest, not the temporary file it went to.
  EXPECT_EQ(RewriteWithFileSizeLimit(dir.File("MANIFEST.MF"), big.size() / 2),
            dir.File("MANIFEST.MF") + ": " + ErrnoText(EFBIG));
  EXPECT_EQ(testing::ReadText(dir.File("MANIFEST.MF")), big);
  EXPECT_EQ(testing::ReadText(dir.File("MANIFEST.tmp")), "the user's");
  EXPECT_EQ(ListTree(dir.path().string()),
            (std::vector<std::string>{"MANIFEST.MF", "MANIFEST.tmp"}))
      << "no temporary file left";
}

// Every line of `content` as ManifestLines reads it from a file.
std::vector<std::string> Lines(const std::string& content) {
  TempDir dir;
  WriteText(dir.File("lines"), content);
  Result<UniqueFd> fd = OpenRegularToRead(dir.File("lines"));
  EXPECT_TRUE(fd.ok());
  if (!fd) return {};
  // The reader is given only the descriptor's number, so `fd` is declared before it and stays open
  // for as long as it reads.
  ManifestLines lines(fd->get(), dir.File("lines"));
  std::vector<std::string> read;
  // The cap of 100 lines ends the test if Next never reports the end; the cases need far fewer.
  for (std::string line; read.size() < 100 && lines.Next(line);) read.push_back(line);
  // Asked after the loop, so that a read error does not pass for the end of the file.
  EXPECT_TRUE(lines.status().ok());
  return read;
}

TEST(ManifestLines, SplitOnEveryKindOfLineEndAndLoseNothing) {
  // The lines are read in chunks of 64 KiB: line ends and lines that straddle a chunk's end.
  const std::string chunk(64 * 1024 - 1, 'a');
  struct Case {
    const char* what;
    std::string content;
    std::vector<std::string> lines;
  } cases[] = {
      {"CR LF", "one\r\ntwo\r\n", {"one", "two"}},
      {"lone LF keeps the next line's first character", "one\ntwo\nthree", {"one", "two", "three"}},
      {"lone CR keeps the next line's first character", "one\rtwo\rthree", {"one", "two", "three"}},
      {"mixed", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"LF CR is two line ends", "a\n\rb", {"a", "", "b"}},
      {"empty lines", "\r\n\r\nx\r\n", {"", "", "x"}},
      {"last line without line end", "x\r\nlast", {"x", "last"}},
      {"CR ends a chunk, its LF starts the next", chunk + "\r\nz", {chunk, "z"}},
      {"CR ends a chunk, a lone CR", chunk + "\rz", {chunk, "z"}},
      {"a line over three chunks", chunk + chunk + chunk + "c\r\n", {chunk + chunk + chunk + "c"}},
      {"NUL bytes stay in the line", std::string("a\0b\r\n", 5), {std::string("a\0b", 3)}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Lines(c.content), c.lines) << c.what;
  }
}

// The suite's identity as ReadSuiteIdentity finds it in `content`, as "name|version|vendor",
// "-" for a missing one.
std::string Identity(const std::string& content) {
  TempDir dir;
  WriteText(dir.File("MANIFEST.MF"), content);
  Result<UniqueFd> fd = OpenRegularToRead(dir.File("MANIFEST.MF"));
  EXPECT_TRUE(fd.ok());
  if (!fd) return {};
  ManifestLines lines(fd->get(), dir.File("MANIFEST.MF"));
  const SuiteIdentity identity = ReadSuiteIdentity(lines);
  EXPECT_TRUE(lines.status().ok());
  std::string shown;
  // This order sets the order of the shown fields and differs from the order of the headers in the
  // usual manifest.
  for (const auto* field : {&identity.name, &identity.version, &identity.vendor}) {
    shown += (shown.empty() ? "" : "|") + field->value_or("-");
  }
  return shown;
}

TEST(ReadSuiteIdentity, TakesTheMainSectionsFirstHeadersWhole) {
  // Ten bytes over the limit, so the expected value is its first kMostIdentityValueBytes bytes.
  const std::string longName(kMostIdentityValueBytes + 10, 'n');
  // In the continuation row the first blank of a continuation is its mark and further ones belong
  // to the value: "Demo Map" and "  Viewer " join to "Demo Map Viewer" once the outer blanks are
  // dropped, while "1.0" and " .1" join to "1.0.1".
  struct Case {
    const char* what;
    std::string content;
    std::string identity;
  } cases[] = {
      {"the usual manifest",
       "Manifest-Version: 1.0\r\nMIDlet-Name: Demo Map Viewer\r\nMIDlet-Vendor: Karvelo\r\n"
       "MIDlet-Version: 1.0.0\r\n",
       "Demo Map Viewer|1.0.0|Karvelo"},
      {"continuation lines joined, any letter case, blanks dropped",
       "midlet-name:  Demo Map\r\n  Viewer \r\nMIDLET-VERSION:1.0\n .1\n", "Demo Map Viewer|1.0.1|-"},
      {"the first of two", "MIDlet-Version: 1\r\nMIDlet-Version: 2\r\n", "-|1|-"},
      {"other sections do not count", "A: 1\r\n\r\nName: x\r\nMIDlet-Name: X\r\n", "-|-|-"},
      {"a continuation of another header is not the value",
       "MIDlet-Name: A\r\nX-Other: b\r\n c\r\n", "A|-|-"},
      {"a long value is cut", "MIDlet-Name: " + longName + "\r\n",
       longName.substr(0, kMostIdentityValueBytes) + "|-|-"},
      {"an empty file", "", "-|-|-"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Identity(c.content), c.identity) << c.what;
  }
}

}  // namespace
}  // namespace karvelo
