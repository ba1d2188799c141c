// The text fields' limits, the whole-number rule and the outcome text.
#include "dialog/field_rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dialog/control_ids.h"
#include "dialog/outcome_text.h"
#include "run/run_outcome.h"

namespace karvelo::dialog {
namespace {

// Checks the dialog's text rules apart from any dialog: which texts count as whole numbers, how
// long a field's text may be, and how a run's outcome is put into words. The outcome tests fill a
// RunOutcome by hand and compare the RunReport that DescribeOutcome makes of it, so no run takes
// place. Several of them copy or change an earlier outcome to show what one field alone does to
// the text. The expected strings are exact, so a change of wording has to be made here too.
TEST(FieldRules, WholeNumbers) {
  struct Case {
    const char* text;
    std::optional<int32_t> value;
  };
  const Case cases[] = {
      {"0", 0},           {"300", 300},      {" 150", 150},      {"150\t", 150},
      {"+7", 7},          {"-3", -3},        {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},            {"2147483648", std::nullopt},
      {"", std::nullopt}, {"  ", std::nullopt}, {"7.5", std::nullopt}, {"1e3", std::nullopt},
      {"+-3", std::nullopt}, {"-", std::nullopt}, {"12 3", std::nullopt}, {"0x10", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseWholeNumber(c.text), c.value) << '"' << c.text << '"';
}

// Takes the limits from the field table and tries texts just at and just past them. The table
// pointers are dereferenced at once, so both ids must be in it.
TEST(FieldRules, LimitsCountCharactersNotBytes) {
  const TextField& path = *FindTextField(IDC_SOURCE_EDIT);
  const TextField& name = *FindTextField(IDC_MIDLET_EDIT);
  EXPECT_EQ(path.maxChars, 259u);
  EXPECT_EQ(name.maxChars, 255u);
  // The width edit holds a number, not a limited text, so the table has no entry for it.
  EXPECT_EQ(FindTextField(IDC_WIDTH_EDIT), nullptr);
  EXPECT_TRUE(FitsField(std::string(259, 'a'), path.maxChars));
  EXPECT_FALSE(FitsField(std::string(260, 'a'), path.maxChars));
  // 258 letters and one é make 259 characters but 260 bytes; a count of bytes would refuse it.
  EXPECT_TRUE(FitsField(std::string(258, 'a') + "\u00e9", path.maxChars));
  // 100 Chinese characters (300 bytes) and 137 Cyrillic ones (274 bytes) are short paths.
  std::string chinese;
  for (int i = 0; i < 100; ++i) chinese += "\u5730";
  std::string cyrillic;
  for (int i = 0; i < 137; ++i) cyrillic += "\u0436";
  EXPECT_TRUE(FitsField(chinese, path.maxChars));
  EXPECT_TRUE(FitsField(cyrillic, path.maxChars));
  // 256 characters, one past the name's limit of 255.
  std::string longName;
  for (int i = 0; i < 256; ++i) longName += "\u00e9";
  EXPECT_FALSE(FitsField(longName, name.maxChars));
  // Without a text the refusal speaks of what was typed or pasted; with a path, as below, it gives
  // the path and its length.
  EXPECT_EQ(FieldRefusal(name),
            "The field \u201cMIDlet name\u201d holds at most 255 characters; the text "
            "typed or pasted was not put in.");
  // The path has 5 characters in 6 bytes, and the message gives the 5.
  EXPECT_EQ(FieldRefusal(path, "/K\u00e4se"),
            "The field \u201cSource bitmap\u201d holds at most 259 characters; this path "
            "of 5 characters was not put in:\n/K\u00e4se");
}

// A failed run with warnings but no failure of its own (the run records none for some ways
// out): a line and a report, and no failure to point at.
TEST(OutcomeText, FailedWithoutAFailureStillSaysSomething) {
  RunOutcome outcome;
  outcome.status = RunStatus::Failed;
  // With no failure recorded, the first warning supplies the reason in the line, and it is still
  // listed as an item.
  outcome.warnings = {"entry 'a' left out: not found"};
  const RunReport report = DescribeOutcome(outcome, "/out");
  EXPECT_EQ(report.line, "The run failed: entry 'a' left out: not found");
  EXPECT_EQ(report.path, "");
  EXPECT_TRUE(report.failed);
  EXPECT_EQ(report.items.size(), 1u);
}

TEST(OutcomeText, CompletedStoppedAndFailed) {
  // The status keeps its default, which is described as a completed run.
  RunOutcome done;
  done.tilesWritten = 1;
  done.columns = 1;
  done.rows = 1;
  done.jarBuilt = true;
  done.warnings = {"x"};
  done.notices = {"y"};  // shown and counted like a warning, though the output is whole
  // One warning and one notice add up to "2 problems", and a single tile is written without the
  // plural s.
  EXPECT_EQ(DescribeOutcome(done, "C:\\Karten").line,
            "1 tile (1 \u00d7 1) written to C:\\Karten, JAR rebuilt (2 problems)");
  EXPECT_EQ(DescribeOutcome(done, "C:\\Karten").items.size(), 2u);

  RunOutcome stopped;
  stopped.status = RunStatus::Stopped;
  // A stopped run's line gives the tile count alone: no grid, no folder.
  stopped.tilesWritten = 5;
  EXPECT_EQ(DescribeOutcome(stopped, "/o").line, "Stopped after 5 tiles");

  RunOutcome failed;
  failed.status = RunStatus::Failed;
  // For the Decode step the line puts "source" and the path before the message; the headline
  // leaves the detail out and ends with a full stop.
  failed.failures = {{RunStep::Decode, "/m/x.pcx", "Unknown or wrong format"}};
  const RunReport report = DescribeOutcome(failed, "/o");
  EXPECT_EQ(report.line, "The map was not cut: source '/m/x.pcx': Unknown or wrong format");
  EXPECT_EQ(report.headline, "The map was not cut.");
  EXPECT_EQ(report.path, "/m/x.pcx");
}

TEST(OutcomeText, GivesTheJarsSizeAndAJadThatWasNotWritten) {
  RunOutcome built;
  built.tilesWritten = built.columns = built.rows = 1;
  built.jarBuilt = true;
  // A known size goes in brackets after the JAR. The test above leaves it unset, and its line
  // names no size.
  built.jarSize = 8147;
  EXPECT_EQ(DescribeOutcome(built, "/o").line,
            "1 tile (1 \u00d7 1) written to /o, JAR rebuilt (8147 bytes)");

  // The copy keeps jarBuilt set. That is what separates a JAD that failed after the JAR was
  // rebuilt from a JAR that failed itself, since both are recorded under RunStep::Jar.
  RunOutcome jadFailed = built;
  jadFailed.status = RunStatus::Failed;
  jadFailed.failures = {{RunStep::Jar, "/o/viewer.jad",
                         "cannot write the new JAD '/o/viewer.jad': No space left on device"}};
  RunReport report = DescribeOutcome(jadFailed, "/o");
  EXPECT_EQ(report.headline, "The map was cut and the JAR rebuilt, but its JAD was not written.");
  EXPECT_EQ(report.line,
            "The map was cut and the JAR rebuilt, but its JAD was not written: cannot write the "
            "new JAD '/o/viewer.jad': No space left on device");

  // A calibration copy that failed before: the JAR was still rebuilt.
  jadFailed.failures.insert(jadFailed.failures.begin(),
                            {RunStep::Calibration, "/m/x.map", "Permission denied"});
  // The headline now follows the calibration failure, which was put first in the list; the JAD
  // failure remains as the second item.
  report = DescribeOutcome(jadFailed, "/o");
  EXPECT_EQ(report.headline, "The map was cut, but the calibration file was not copied.");
  EXPECT_EQ(report.items.size(), 2u);
}

// The map's area ends the line; calibration warnings are items and problems like the others,
// after them, and in a failed run too.
TEST(OutcomeText, AreaAndCalibrationWarnings) {
  RunOutcome done;
  done.tilesWritten = 2;
  done.columns = 2;
  done.rows = 1;
  done.jarBuilt = true;
  // Latitudes come first, then longitudes. -0.5 is printed as S 0.50° and 1.2 as N 1.20°, each
  // with its own letter because they lie on either side of the equator; both longitudes are east,
  // so the E is written once.
  done.area = GeoArea{-0.5, 1.2, 24.5, 24.7};
  const std::string mismatch =
      "calibration 'north.map' was made for an image of 6000 \u00d7 4000 pixels; the source has "
      "3000 \u00d7 2000";
  EXPECT_EQ(DescribeOutcome(done, "/o").line,
            "2 tiles (2 \u00d7 1) written to /o, JAR rebuilt; area S 0.50\u00b0\u2013N "
            "1.20\u00b0, E 24.50\u00b0\u201324.70\u00b0");
  EXPECT_TRUE(DescribeOutcome(done, "/o").items.empty());

  // Without an area the line ends at the problem count again.
  done.area.reset();
  done.warnings = {"tile 'a' not saved: disk full"};
  done.calibrationWarnings = {mismatch};
  RunReport report = DescribeOutcome(done, "/o");
  EXPECT_EQ(report.line, "2 tiles (2 \u00d7 1) written to /o, JAR rebuilt (2 problems)");
  EXPECT_EQ(report.headline, report.line);
  // Each item starts with a capital, though the warnings were recorded in lower case; hence the
  // first letter is swapped in the expected text.
  EXPECT_EQ(report.items, (std::vector<std::string>{"Tile 'a' not saved: disk full",
                                                     "C" + mismatch.substr(1)}));

  RunOutcome failed;
  failed.status = RunStatus::Failed;
  // Here jarBuilt is false, so the same step reads as a JAR that was not rebuilt.
  failed.failures = {{RunStep::Jar, "/p/v.jar", "no space left"}};
  failed.calibrationWarnings = {mismatch};
  report = DescribeOutcome(failed, "/o");
  // The failure is told in the line itself, so only the calibration warning is left to count as "1
  // more problem".
  EXPECT_EQ(report.line, "The map was cut, but the JAR was not rebuilt: no space left (1 more "
                         "problem)");
  EXPECT_EQ(report.items.back(), "C" + mismatch.substr(1));
}

// A calibration made from the source's georeferencing is named at the end of the line; a
// calibration warning is one of the problems listed.
TEST(OutcomeText, MadeCalibrationAndCalibrationWarnings) {
  RunOutcome made;
  made.tilesWritten = 4;
  made.columns = 2;
  made.rows = 2;
  // Only the file's name reaches the line, not its folder.
  made.madeCalibration = "/o/north.map";
  EXPECT_EQ(DescribeOutcome(made, "/o").line,
            "4 tiles (2 \u00d7 2) written to /o, calibration north.map made");

  // The copy keeps the tile counts, so the line differs from the one above only in its ending.
  RunOutcome warned = made;
  warned.madeCalibration.clear();
  warned.calibrationWarnings = {"no calibration was made from the georeferencing of "
                                "'/m/north.tfw': the source names no coordinate system"};
  const RunReport report = DescribeOutcome(warned, "/o");
  EXPECT_EQ(report.line, "4 tiles (2 \u00d7 2) written to /o (1 problem)");
  ASSERT_EQ(report.items.size(), 1u);
  EXPECT_EQ(report.items[0], "No calibration was made from the georeferencing of "
                             "'/m/north.tfw': the source names no coordinate system");
  // A calibration warning alone does not turn a completed run into a failed one.
  EXPECT_FALSE(report.failed);
}

}  // namespace
}  // namespace karvelo::dialog
