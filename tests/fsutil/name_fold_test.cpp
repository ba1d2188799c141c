#include "fsutil/name_fold.h"

#include <gtest/gtest.h>

#include "fsutil/text_units.h"

namespace karvelo {
namespace {

// Unicode's simple case folding as Windows and FAT compare names: one character for one, so
// "ß" stays "ß" (full folding would make it "ss", which those file systems do not).
TEST(NameFold, SimpleCaseFoldingTable) {
  const struct {
    const char* name;
    const char* folded;
  } cases[] = {
      {"Karte.PNG", "karte.png"},
      {"KÄSE.SET", "käse.set"},    // Latin-1
      {"ŁÓDŹ", "łódź"},            // Latin Extended-A, pairs one apart
      {"ΑΘΗΝΑ.map", "αθηνα.map"},  // Greek
      {"ΣΊΣΥΦΟΣ", "σίσυφοσ"},      // final and medial sigma fold alike
      {"ς", "σ"},
      {"МОСКВА.JAR", "москва.jar"},  // Cyrillic
      {"Ѐ", "ѐ"},                    // Cyrillic above the basic block
      {"ԱՐԱՐԱՏ", "արարատ"},          // Armenian
      {"Ǆǅǆ", "ǆǆǆ"},                // title case folds too
      {"ẞ", "ß"},                    // capital sharp s: simple fold
      {"ß", "ß"},
      {"Ⅻ", "ⅻ"},                // Roman numerals
      {"ⓐⒶ", "ⓐⓐ"},              // circled letters
      {"ＡＢＣ", "ａｂｃ"},      // full-width
      {"𐐀", "𐐨"},                // Deseret, beyond U+FFFF
      {"北京.png", "北京.png"},  // no case
      {"K", "k"},                // Kelvin sign
      {"İ", "İ"},                // dotted capital I: no simple fold
      {"a\xFF"
       "B",
       "a\xFF"
       "b"},             // a byte that is not UTF-8 stays
      {"\xC3", "\xC3"},  // a sequence cut short stays
  };
  for (const auto& c : cases) EXPECT_EQ(FoldedName(c.name), c.folded) << c.name;
}

TEST(NameFold, SameNameIgnoringCase) {
  EXPECT_TRUE(SameNameIgnoringCase("Karte.set", "KARTE.SET"));
  EXPECT_TRUE(SameNameIgnoringCase("Viewer.JAR", "viewer.jar"));
  EXPECT_TRUE(SameNameIgnoringCase("Käse.png", "KÄSE.PNG"));
  EXPECT_FALSE(SameNameIgnoringCase("Käse.png", "Kase.png"));
  EXPECT_FALSE(SameNameIgnoringCase("karte.set", "karte.set "));
}

TEST(TextUnits, CountsCharactersNotBytes) {
  EXPECT_EQ(TextCharacters(""), 0u);
  EXPECT_EQ(TextCharacters("north.png"), 9u);
  EXPECT_EQ(TextCharacters("Zoë"), 3u);
  EXPECT_EQ(TextCharacters("北京"), 2u);
  EXPECT_EQ(TextCharacters("Москва"), 6u);
  EXPECT_EQ(TextCharacters("a\xFF"
                           "b"),
            3u);                              // a stray byte counts once
  EXPECT_EQ(TextCharacters("\xE4\xB8"), 2u);  // so does each byte of a cut sequence
#ifdef _WIN32
  EXPECT_EQ(TextCharacters("𐐀"), 2u);  // a surrogate pair in UTF-16
#else
  EXPECT_EQ(TextCharacters("𐐀"), 1u);
#endif
}

}  // namespace
}  // namespace karvelo
