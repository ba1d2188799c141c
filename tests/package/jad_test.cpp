/*
 * Runs RewriteJad on short JAD texts held in memory and compares the outcome with literal texts,
 * so no file is touched. Jar builds the facts about the new JAR, and Rewritten folds success and
 * failure into one string, which lets a table row hold a single expected value. The tests cover
 * the rewritten text with its list of added attributes, then the refusals, then the disagreements
 * with the manifest. The last test calls RewriteJad directly, because Jar passes no manifest and
 * Rewritten drops the mismatches.
 */
#include "package/jad.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace karvelo {
namespace {

// Its attributes stand in alphabetical order with CR LF line ends; the row that uses it expects
// the same order back, with only the size changed from 4711 to 123456.
constexpr const char* kCrLfJad =
    "MIDlet-1: Demo Map Viewer, , demo.viewer.ViewerMidlet\r\n"
    "MIDlet-Jar-Size: 4711\r\n"
    "MIDlet-Jar-URL: viewer.jar\r\n"
    "MIDlet-Name: Demo Map Viewer\r\n"
    "MIDlet-Vendor: Karvelo sample data\r\n"
    "MIDlet-Version: 1.0.0\r\n";

// An empty name asks for no new MIDlet name, so a MIDlet-Name line in the JAD stays as it is. The
// manifest is nullopt, which leaves RewriteJad nothing to compare.
NewJar Jar(uint64_t size, std::string fileName = "viewer.jar", std::string name = "") {
  return NewJar{size, std::move(fileName), std::move(name), std::nullopt};
}

// The new JAD's text, or "error <code>: <detail>".
std::string Rewritten(std::string_view jad, const NewJar& jar,
                      std::vector<std::string>* added = nullptr) {
  const Result<JadRewrite> rewrite = RewriteJad(jad, jar);
  if (!rewrite) {
    // The code is printed as its number, so expected texts such as "error 2: ..." depend on the
    // numeric values of ErrorCode.
    return "error " + std::to_string(static_cast<int>(rewrite.error().code)) + ": " +
           rewrite.error().detail;
  }
  // Filled on success only; after a refusal the caller's list keeps what it held, so callers pass
  // an empty one.
  if (added != nullptr) *added = rewrite->added;
  return rewrite->text;
}

// The rows fix the rules of the rewrite. The first line end in the JAD is used for every line of
// the new text. A changed line keeps the spelling of its name and the blanks after the colon but
// loses blanks after the value: "midlet-jar-size:   7 " becomes "midlet-jar-size:   8". A value
// written straight after the colon gets one blank before it. Other lines keep their text, trailing
// blanks included.
TEST(RewriteJad, SetsSizeUrlAndNameAndKeepsEverythingElse) {
  struct Case {
    const char* what;
    std::string in;
    NewJar jar;
    std::string out;
    // The attributes the JAD lacked, in the order they are appended: name, URL, size. An attribute
    // that was there and only got a new value is not listed.
    std::vector<std::string> added;
  } cases[] = {
      {"CR LF, no new name: the size changes",
       kCrLfJad, Jar(123456),
       "MIDlet-1: Demo Map Viewer, , demo.viewer.ViewerMidlet\r\n"
       "MIDlet-Jar-Size: 123456\r\n"
       "MIDlet-Jar-URL: viewer.jar\r\n"
       "MIDlet-Name: Demo Map Viewer\r\n"
       "MIDlet-Vendor: Karvelo sample data\r\n"
       "MIDlet-Version: 1.0.0\r\n",
       {}},
      {"LF line ends stay LF; the new name replaces the old",
       "MIDlet-Name: Viewer\nMIDlet-Jar-URL: viewer.jar\nMIDlet-Jar-Size: 1\n",
       Jar(99, "viewer.jar", "Alps 1:25000"),
       "MIDlet-Name: Alps 1:25000\nMIDlet-Jar-URL: viewer.jar\nMIDlet-Jar-Size: 99\n", {}},
      {"the first line end rules, a lone CR too",
       "A: 1\rMIDlet-Jar-Size: 1\r\nMIDlet-Jar-URL: v.jar\n", Jar(2),
       "A: 1\rMIDlet-Jar-Size: 2\rMIDlet-Jar-URL: viewer.jar\r", {}},
      {"own spellings, blanks and blank lines kept; no final line end tolerated",
       "midlet-jar-size:   7 \r\n\r\n  \r\nX-Note:a: b \r\nMIDLET-JAR-URL:old/viewer.jar", Jar(8),
       "midlet-jar-size:   8\r\n\r\n  \r\nX-Note:a: b \r\nMIDLET-JAR-URL: viewer.jar\r\n", {}},
      {"a relative name becomes the new file name, escaped",
       "MIDlet-Jar-URL: dist\\old.jar\nMIDlet-Jar-Size: 1\n", Jar(5, "my map#1 ä.jar"),
       "MIDlet-Jar-URL: my%20map%231%20%C3%A4.jar\nMIDlet-Jar-Size: 5\n", {}},
      {"a one-letter 'scheme' is a Windows drive: relative",
       "MIDlet-Jar-URL: C:\\phone\\viewer.jar\nMIDlet-Jar-Size: 1\n", Jar(5),
       "MIDlet-Jar-URL: viewer.jar\nMIDlet-Jar-Size: 5\n", {}},
      {"absolute URLs and server paths are kept",
       "MIDlet-Jar-URL: http://example.org/v.jar\nMIDlet-Jar-URL: HTTPS://x/v.jar\n"
       "MIDlet-Jar-URL: ftp+x://h/v.jar\nMIDlet-Jar-URL: /midlets/v.jar\nMIDlet-Jar-Size: 1\n",
       Jar(5),
       "MIDlet-Jar-URL: http://example.org/v.jar\nMIDlet-Jar-URL: HTTPS://x/v.jar\n"
       "MIDlet-Jar-URL: ftp+x://h/v.jar\nMIDlet-Jar-URL: /midlets/v.jar\nMIDlet-Jar-Size: 5\n",
       {}},
      {"every occurrence is set; a name is cut at its first line end",
       "MIDlet-Name: A\r\nMIDlet-Jar-Size: 1\r\nMIDlet-Name:B\r\nMIDlet-Jar-URL: v.jar\r\n",
       Jar(3, "viewer.jar", "Alps\r\nMIDlet-Jar-Size: 1"),
       "MIDlet-Name: Alps\r\nMIDlet-Jar-Size: 3\r\nMIDlet-Name: Alps\r\n"
       "MIDlet-Jar-URL: viewer.jar\r\n",
       {}},
      {"missing required attributes are added at the end, in order",
       "MIDlet-Version: 1.0\r\n", Jar(3, "viewer.jar", "Alps"),
       "MIDlet-Version: 1.0\r\nMIDlet-Name: Alps\r\nMIDlet-Jar-URL: viewer.jar\r\n"
       "MIDlet-Jar-Size: 3\r\n",
       {"MIDlet-Name", "MIDlet-Jar-URL", "MIDlet-Jar-Size"}},
      {"without a new name a missing MIDlet-Name stays missing; no line end: CR LF",
       "MIDlet-Jar-URL: http://x/v.jar", Jar(3),
       "MIDlet-Jar-URL: http://x/v.jar\r\nMIDlet-Jar-Size: 3\r\n", {"MIDlet-Jar-Size"}},
      {"a byte order mark is kept", "\xEF\xBB\xBFMIDlet-Jar-Size: 1\nMIDlet-Jar-URL: a.jar\n",
       Jar(2), "\xEF\xBB\xBFMIDlet-Jar-Size: 2\nMIDlet-Jar-URL: viewer.jar\n", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> added;
    EXPECT_EQ(Rewritten(c.in, c.jar, &added), c.out) << c.what;
    EXPECT_EQ(added, c.added) << c.what;
  }
}

TEST(RewriteJad, RefusesWhatIsNoJad) {
  // The 7 bytes of "X-Pad: ", 65536 letters and the line end make 65544 bytes, 8 past the bound.
  const std::string big = "X-Pad: " + std::string(kMostJadBytes, 'a') + "\n";
  struct Case {
    // A std::string, because the row that begins with "PK" holds a zero byte; its explicit length
    // of 6 keeps that byte in the input.
    std::string in;
    std::string error;
  } cases[] = {
      {big, "error 2: it holds 65544 bytes; a JAD may hold at most 65536"},
      {std::string("MIDlet-Name: \xFF\n"), "error 1: it is not UTF-8 text"},
      {std::string("MIDlet-Name: \xC0\xAF\n"), "error 1: it is not UTF-8 text"},      // overlong
      {std::string("MIDlet-Name: \xED\xA0\x80\n"), "error 1: it is not UTF-8 text"},  // surrogate
      {std::string("MIDlet-Name: \xE2\x82"), "error 1: it is not UTF-8 text"},        // cut
      {std::string("PK\x03\x04\x14\x00", 6), "error 1: line 1 holds a control character"},
      {"A: 1\n\nthis is no attribute\n", "error 1: line 3 is not an attribute (name: value)"},
      {"A: 1\n continued\n", "error 1: line 2 is not an attribute (name: value)"},
      {"A B: 1\n", "error 1: line 1 is not an attribute (name: value)"},
      {": 1\n", "error 1: line 1 is not an attribute (name: value)"},
      {"", "error 1: it holds no attribute"},
      {"\r\n \r\n", "error 1: it holds no attribute"},
  };
  for (const Case& c : cases) {
    // Only the first 40 bytes go into the message, or a failure of the first row would print 64
    // KB.
    EXPECT_EQ(Rewritten(c.in, Jar(1)), c.error) << c.in.substr(0, 40);
  }
  // The bound itself is taken.
  const std::string largest = "X-Pad: " + std::string(kMostJadBytes - 8, 'a') + "\n";
  // 7 + 65528 + 1 gives exactly 65536 bytes. A refusal would start with "error 2", so the first 7
  // characters tell the two apart. The bound holds for the input: the size and URL lines added
  // here make the new text longer than that.
  EXPECT_EQ(Rewritten(largest, Jar(1)).substr(0, 7), "X-Pad: ");
}

TEST(RewriteJad, FindsWhereTheJadAndTheManifestDisagree) {
  // The fields are name, version and vendor, and the notices come in that order too.
  const SuiteIdentity manifest{"Demo Map Viewer", "1.0.0", "Karvelo sample data"};
  struct Case {
    const char* what;
    std::string jad;
    std::string newName;
    // Without a manifest no mismatch is reported, whatever the JAD says. A manifest that merely
    // lacks one field is different: that field is compared and described as "none".
    std::optional<SuiteIdentity> manifest;
    std::vector<std::string> notices;
  } cases[] = {
      {"all agree (blanks around values do not count)",
       "MIDlet-Name:  Demo Map Viewer \nMIDlet-Version: 1.0.0\nmidlet-vendor: Karvelo sample data\n",
       "", manifest, {}},
      {"version and vendor differ",
       "MIDlet-Name: Demo Map Viewer\nMIDlet-Version: 1.2\nMIDlet-Vendor: Someone\n", "",
       manifest,
       {"viewer.jad gives MIDlet-Version '1.2', the JAR's manifest '1.0.0'; phones refuse such "
        "a pair",
        "viewer.jad gives MIDlet-Vendor 'Someone', the JAR's manifest 'Karvelo sample data'; "
        "phones refuse such a pair"}},
      {"a JAD without them", "MIDlet-Jar-URL: viewer.jar\n", "", manifest,
       {"viewer.jad gives no MIDlet-Name, the JAR's manifest 'Demo Map Viewer'; phones refuse "
        "such a pair",
        "viewer.jad gives no MIDlet-Version, the JAR's manifest '1.0.0'; phones refuse such a "
        "pair",
        "viewer.jad gives no MIDlet-Vendor, the JAR's manifest 'Karvelo sample data'; phones "
        "refuse such a pair"}},
      {"a manifest without a version",
       "MIDlet-Name: Demo Map Viewer\nMIDlet-Version: 1.0.0\nMIDlet-Vendor: Karvelo sample data\n",
       "", SuiteIdentity{"Demo Map Viewer", std::nullopt, "Karvelo sample data"},
       {"viewer.jad gives MIDlet-Version '1.0.0', the JAR's manifest none; phones refuse such a "
        "pair"}},
      {"the new name is compared, not the old",
       "MIDlet-Name: Demo Map Viewer\nMIDlet-Version: 1.0.0\nMIDlet-Vendor: Karvelo sample data\n",
       "Alps", SuiteIdentity{"Alps", "1.0.0", "Karvelo sample data"}, {}},
      {"no manifest to compare with", "MIDlet-Version: 9\n", "", std::nullopt, {}},
  };
  for (const Case& c : cases) {
    const Result<JadRewrite> rewrite =
        RewriteJad(c.jad, NewJar{10, "viewer.jar", c.newName, c.manifest});
    // Must end the test on failure, since the lines below read through the result.
    ASSERT_TRUE(rewrite.ok()) << c.what;
    std::vector<std::string> notices;
    for (const JadMismatch& mismatch : rewrite->mismatches) {
      notices.push_back(DescribeJadMismatch("viewer.jad", mismatch));
    }
    EXPECT_EQ(notices, c.notices) << c.what;
  }
  // The file name is put into the sentence as given, with its upper-case extension, and appears
  // twice.
  EXPECT_EQ(DescribeJadAddition("viewer.JAD", "MIDlet-Jar-Size"),
            "viewer.JAD has no MIDlet-Jar-Size; the new viewer.JAD gives it");
}

}  // namespace
}  // namespace karvelo
