/*
 * Checks with tables of strings how entry names in a package are treated: stripped of parts that
 * lead out of a folder, reduced to a file name for a temporary copy, and classed as dropped,
 * manifest or stored. The functions are given names only, and no file is opened.
 */
#include "package/entry_names.h"

#include <gtest/gtest.h>

namespace karvelo {
namespace {

// A ".." followed by a separator goes together with everything before it, so "a/../../x" gives
// "x"; one at the very end stays, as in "a/..".
TEST(CleanEntryName, RemovesEveryLeadingPartThatLeadsOut) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"a/b.class", "a/b.class"},
      {"/x/y", "x/y"},
      {"C:\\x\\y", "x\\y"},
      {"C:/x", "x"},
      {"//\\\\x", "x"},
      {"../../x", "x"},
      {"..\\..\\x", "x"},
      {"a/../../x", "x"},
      {"a\\..\\b\\..\\c", "c"},
      {"a/..\\b", "b"},
      {"a\\../b", "b"},
      {"C:../x", "x"},
      {"/etc/passwd", "etc/passwd"},
      {"a/..", "a/.."},
      {"..", ".."},
      {"a/./b", "a/./b"},
      {"", ""},
      {"x:", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanEntryName(c.in), c.out) << c.in;
}

TEST(TempCopyName, IsAPlainFileNameOrNothing) {
  EXPECT_EQ(TempCopyName("META-INF/MANIFEST.MF"), "MANIFEST.MF");
  EXPECT_EQ(TempCopyName("a/b\\c.txt"), "c.txt");
  EXPECT_EQ(TempCopyName("x\\y"), "y");
  EXPECT_EQ(TempCopyName("a.class"), "a.class");
  // Nothing comes back when the last part is empty, "." or "..".
  for (const char* none : {"resources/", "", "a/.", "a/..", "..", ".", "x\\..", "a\\"}) {
    EXPECT_EQ(TempCopyName(none), std::nullopt) << none;
  }
}

TEST(EntryClasses, DroppedManifestAndStoredNames) {
  for (const char* dropped : {"world.map", "WORLD.MAP", "World.Set", "world_0_0.PNG"}) {
    EXPECT_TRUE(IsDroppedMapName(dropped)) << dropped;
  }
  // Case does not matter for dropped names, but the whole name must match.
  for (const char* kept : {"world_0_1.png", "world.gmi", "xworld.map", "world.map.bak"}) {
    EXPECT_FALSE(IsDroppedMapName(kept)) << kept;
  }
  EXPECT_TRUE(IsManifestEntryName("META-INF/MANIFEST.MF"));
  for (const char* other : {"MANIFEST.MF", "meta-inf/manifest.mf", "META-INF/manifest.mf",
                            "x/META-INF/MANIFEST.MF", "META-INF/MANIFEST.MF2"}) {
    EXPECT_FALSE(IsManifestEntryName(other)) << other;
  }
  for (const char* stored : {"lib/extra.zip", "a.Z", "a.z", "b.ZOO", "c.arc", "d.lzh", "e.arj",
                             "f.gz", "g.TGZ", "x.tar.gz"}) {
    EXPECT_TRUE(IsStoredByName(stored)) << stored;
  }
  // Only the ending of the last path part counts: "a.zip/b" has none, and "zip" has no dot.
  for (const char* deflated : {"a.class", "world.set", "set/x_0_0.png", "zip", "a.zip/b",
                               "a.gzip", "MANIFEST.MF"}) {
    EXPECT_FALSE(IsStoredByName(deflated)) << deflated;
  }
}

}  // namespace
}  // namespace karvelo
