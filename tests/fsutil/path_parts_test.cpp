/*
 * Pins the text rules for cutting a path into its last name and its extension, above all where a
 * separator is missing or comes last.
 */
#include "fsutil/path_parts.h"

#include <gtest/gtest.h>

namespace karvelo {
namespace {

struct TailCase {
  const char* text;
  const char* expected;
};

TEST(PathParts, FileNamePart) {
  const TailCase cases[] = {
      {"/maps/a.png", "a.png"}, {"a.png", "a.png"}, {"/maps/", ""}, {"", ""}, {"/", ""}};
  for (const auto& c : cases) EXPECT_EQ(FileNamePart(c.text), c.expected) << c.text;
}

// The cut is at the last dot of the whole text, folders included, so "/maps.old/calib" gives
// "old/calib"; text without a dot comes back whole.
TEST(PathParts, ExtensionPartCrossesFolders) {
  const TailCase cases[] = {{"/maps/calib.map", "map"},
                            {"/maps.old/calib", "old/calib"},
                            {"calib", "calib"},
                            {"north.sheet.bmp", "bmp"},
                            {"calib.", ""}};
  for (const auto& c : cases) EXPECT_EQ(ExtensionPart(c.text), c.expected) << c.text;
}

TEST(PathParts, EntryLeafName) {
  EXPECT_EQ(EntryLeafName("resources/world.set"), "world.set");
  // A closing slash means no leaf at all, unlike the empty name, which gives an empty leaf.
  EXPECT_EQ(EntryLeafName("resources/set/"), std::nullopt);
  EXPECT_EQ(EntryLeafName("a.class"), "a.class");
  EXPECT_EQ(EntryLeafName("a/b\\c.txt"), "b\\c.txt");
  EXPECT_EQ(EntryLeafName(""), "");
}

// Comparing end addresses proves the result points into the argument's own characters, so it must
// not outlive them.
TEST(PathParts, ResultIsASuffixOfTheArgument) {
  const std::string_view path = "/maps/north.map";
  const std::string_view name = FileNamePart(path);
  EXPECT_EQ(name.data() + name.size(), path.data() + path.size());
}

}  // namespace
}  // namespace karvelo
