#include "package/manifest.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/jar_fixture.h"
#include "support/temp_dir.h"
#include "support/zip_inspect.h"

namespace karvelo {
namespace {

using testing::ListTree;
using testing::TempDir;
using testing::WriteText;

std::string Rewrite(const std::string& content, const std::string& name) {
  TempDir dir;
  const std::string path = dir.File("MANIFEST.MF");
  WriteText(path, content);
  SetManifestMidletName(path, name);
  EXPECT_EQ(ListTree(dir.path().string()), std::vector<std::string>{"MANIFEST.MF"})
      << "the temporary file took the manifest's place";
  return testing::ReadText(path);
}

TEST(SetManifestMidletName, RewritesEveryKeyLineAndCopiesTheRest) {
  const std::string x1000(1000, 'x');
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
      {"key compared with case", "midlet-name: Viewer\r\nMIDLET-NAME: X\r\n", "Alps",
       "midlet-name: Viewer\r\nMIDLET-NAME: X\r\n"},
      {"every key line; the old name's continuation lines go with it",
       "MIDlet-Name: One\r\n  continued\r\n more\r\nMIDlet-Name: Two\r\n", "Alps",
       "MIDlet-Name: Alps\r\nMIDlet-Name: Alps\r\n"},
      {"continuations of other headers stay",
       "A: 1\r\n more\r\nMIDlet-Name: V\r\nB: 2\r\n more\r\n", "Alps",
       "A: 1\r\n more\r\nMIDlet-Name: Alps\r\nB: 2\r\n more\r\n"},
      {"last line without line end", "A: 1\r\nMIDlet-Name: V", "Alps",
       "A: 1\r\nMIDlet-Name: Alps\r\n"},
      {"empty lines stay", "A: 1\r\n\r\n\r\nB: 2\r\n", "Alps", "A: 1\r\n\r\n\r\nB: 2\r\n"},
      {"1001 characters: 1000, then the rest", x1000 + "y\r\n", "Alps", x1000 + "\r\ny\r\n"},
      {"empty manifest", "", "Alps", ""},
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

bool WholeUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

// The manifest format's line rules, checked on their own: every line (CR LF not counted) at
// most 72 bytes and whole UTF-8, continuations starting with a blank. Returns the value of the
// one MIDlet-Name header with its continuations joined; `fault` names a broken rule.
std::string MidletNameValue(const std::string& manifest, std::string& fault) {
  std::vector<std::string> lines;
  for (size_t pos = 0; pos < manifest.size();) {
    const size_t end = manifest.find("\r\n", pos);
    if (end == std::string::npos) {
      fault = "last line without CR LF";
      return {};
    }
    lines.push_back(manifest.substr(pos, end - pos));
    pos = end + 2;
  }
  std::string value;
  int headers = 0;
  bool inName = false;
  for (const std::string& line : lines) {
    if (line.size() > kManifestMaxLineBytes) fault = "line of " + std::to_string(line.size());
    if (!WholeUtf8(line)) fault = "a line cut inside a character";
    if (line.rfind("MIDlet-Name: ", 0) == 0) {
      ++headers;
      value = line.substr(13);
      inName = true;
    } else if (inName && !line.empty() && line[0] == ' ') {
      value += line.substr(1);
    } else {
      inName = false;
    }
  }
  if (headers != 1) fault = std::to_string(headers) + " MIDlet-Name headers";
  return value;
}

std::string Repeat(const std::string& unit, size_t bytes) {
  std::string text;
  while (text.size() + unit.size() <= bytes) text += unit;
  return text + std::string(bytes - text.size(), 'x');
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : bytes) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

// Java's own manifest reader, when a JDK is there: prints each file's MIDlet-Name in hex.
const char kJavaReader[] = R"(
import java.io.FileInputStream;
import java.nio.charset.StandardCharsets;
import java.util.jar.Manifest;
public class ReadName {
  public static void main(String[] args) throws Exception {
    for (String path : args) {
      try (FileInputStream in = new FileInputStream(path)) {
        String name = new Manifest(in).getMainAttributes().getValue("MIDlet-Name");
        StringBuilder hex = new StringBuilder();
        for (byte b : name.getBytes(StandardCharsets.UTF_8)) hex.append(String.format("%02x", b));
        System.out.println(hex);
      }
    }
  }
}
)";

std::string RunCommand(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  std::string out;
  if (!pipe) return out;
  char buffer[256];
  while (size_t got = std::fread(buffer, 1, sizeof buffer, pipe.get())) out.append(buffer, got);
  return out;
}

TEST(SetManifestMidletName, LongNamesAreFoldedIntoLinesOfAtMost72Bytes) {
  // 59 bytes fill the first line exactly; 60 need a continuation. "é" takes 2 bytes, "€" 3,
  // "𝄞" 4: their cuts fall inside characters unless the fold steps back.
  std::vector<std::pair<std::string, std::string>> names;
  for (size_t bytes : {1, 59, 60, 200, 255}) {
    for (const char* unit : {"a", "é", "€", "𝄞", "Karte é€𝄞 "}) {
      names.push_back({std::to_string(bytes) + " bytes of " + unit, Repeat(unit, bytes)});
    }
  }
  TempDir dir;
  std::vector<std::string> files;
  for (size_t i = 0; i < names.size(); ++i) {
    const auto& [what, name] = names[i];
    ASSERT_TRUE(WholeUtf8(name)) << what;
    const std::string path = dir.File("M" + std::to_string(i) + ".MF");
    WriteText(path, "Manifest-Version: 1.0\r\nMIDlet-Name: Old\r\n continued\r\nMIDlet-Vendor: V\r\n");
    SetManifestMidletName(path, name);
    const std::string manifest = testing::ReadText(path);
    std::string fault;
    EXPECT_EQ(MidletNameValue(manifest, fault), name) << what << "\n" << manifest;
    EXPECT_EQ(fault, "") << what << "\n" << manifest;
    EXPECT_TRUE(manifest.rfind("Manifest-Version: 1.0\r\n", 0) == 0) << what;
    EXPECT_NE(manifest.find("\r\nMIDlet-Vendor: V\r\n"), std::string::npos) << what;
    files.push_back(path);
  }

  if (std::system("command -v javac >/dev/null 2>&1 && command -v java >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no JDK: the manifests were checked against the format's rules only";
  }
  WriteText(dir.File("ReadName.java"), kJavaReader);
  ASSERT_EQ(std::system(("javac -d '" + dir.path().string() + "' '" + dir.File("ReadName.java") +
                         "' 2>&1")
                            .c_str()),
            0);
  std::string command = "java -cp '" + dir.path().string() + "' ReadName";
  for (const std::string& file : files) command += " '" + file + "'";
  std::string expected;
  for (const auto& entry : names) expected += Hex(entry.second) + "\n";
  EXPECT_EQ(RunCommand(command + " 2>&1"), expected);
}

TEST(SetManifestMidletName, ReplacesAnExistingTemporaryFile) {
  TempDir dir;
  WriteText(dir.File("MANIFEST.MF"), "MIDlet-Name: V\r\n");
  WriteText(dir.File("MANIFEST.tmp"), std::string(5000, 'q'));
  SetManifestMidletName(dir.File("MANIFEST.MF"), "Alps");
  EXPECT_EQ(testing::ReadText(dir.File("MANIFEST.MF")), "MIDlet-Name: Alps\r\n");
  EXPECT_EQ(ListTree(dir.path().string()), std::vector<std::string>{"MANIFEST.MF"});
}

TEST(SetManifestMidletName, ChangesNothingWhenItCannotWorkThroughTheTemporaryFile) {
  TempDir dir;
  SetManifestMidletName(dir.File("MANIFEST.MF"), "Alps");
  EXPECT_TRUE(ListTree(dir.path().string()).empty()) << "a missing manifest makes no file";

  WriteText(dir.File("MANIFEST.MF"), "MIDlet-Name: V\r\n");
  ASSERT_EQ(::mkdir((dir.File("MANIFEST.tmp")).c_str(), 0755), 0);  // cannot be created as a file
  SetManifestMidletName(dir.File("MANIFEST.MF"), "Alps");
  EXPECT_EQ(testing::ReadText(dir.File("MANIFEST.MF")), "MIDlet-Name: V\r\n");
}

TEST(ManifestTempPath, LiesBesideTheManifestAndIsNeverTheManifest) {
  EXPECT_EQ(ManifestTempPath("/t/META-INF/MANIFEST.MF"), "/t/META-INF/MANIFEST.tmp");
  EXPECT_EQ(ManifestTempPath("/t/manifest.mf"), "/t/manifest.tmp");
  EXPECT_EQ(ManifestTempPath("/t.d/MANIFEST"), "/t.d/MANIFEST.tmp");
  EXPECT_EQ(ManifestTempPath("MANIFEST"), "MANIFEST.tmp");
  EXPECT_EQ(ManifestTempPath("/t/x.tmp"), "/t/x.tmp.tmp");
}

}  // namespace
}  // namespace karvelo
