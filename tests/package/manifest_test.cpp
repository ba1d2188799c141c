#include "package/manifest.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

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
      {"exactly the key", "MIDlet-Name:\r\n", "Alps", "MIDlet-Name:Alps\r\n"},
      {"no blank: the first 13 characters stay", "MIDlet-Name:Viewer\r\n", "Alps",
       "MIDlet-Name:VAlps\r\n"},
      {"key compared with case", "midlet-name: Viewer\r\nMIDLET-NAME: X\r\n", "Alps",
       "midlet-name: Viewer\r\nMIDLET-NAME: X\r\n"},
      {"every key line; the continuation line stays",
       "MIDlet-Name: One\r\n  continued\r\nMIDlet-Name: Two\r\n", "Alps",
       "MIDlet-Name: Alps\r\n  continued\r\nMIDlet-Name: Alps\r\n"},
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
