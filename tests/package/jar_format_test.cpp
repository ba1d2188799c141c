// Every header field of a rebuilt JAR, checked on its raw bytes and by real zip readers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "fsutil/file_io.h"
#include "package/entry_stamp.h"
#include "package/jar_writer.h"
#include "support/jar_rebuild_fixture.h"
#include "support/shell_output.h"
#include "support/temp_dir.h"

namespace karvelo {
namespace {

using testing::FailureText;

using testing::FixtureEntry;
using testing::Little16;
using testing::Little32;
using Strings = std::vector<std::string>;

constexpr uint32_t kFixtureDosTime = FixtureEntry{}.dosDateTime;  // 2021-06-15 12:34:56

// Gives the seconds since 1970 for a wall-clock time in the zone the test runs in. DOS times in a
// zip are local times without a zone, so building the moment this way makes the expected DOS
// fields the same in every zone.
int64_t LocalMoment(int year, int month, int day, int hour, int minute, int second) {
  struct tm local {};
  // struct tm counts years from 1900 and months from 0: June 2021 is stored as 121 and 5.
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  // A negative value lets mktime work out whether daylight saving time applies on that date.
  local.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&local));
}

void SetTimes(const std::string& path, int64_t accessed, int64_t modified) {
  // utimensat takes the access time first and the modification time second.
  const struct timespec times[2] = {{static_cast<time_t>(accessed), 0},
                                    {static_cast<time_t>(modified), 0}};
  // A failure here leaves only this helper; the caller goes on with its next line.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

using testing::ShellOutput;

bool HaveTool(const std::string& name) {
  // Starts as a failure value, so the tool counts as missing unless the shell reports 0.
  int status = -1;
  ShellOutput("command -v " + name, status);
  return status == 0;
}

// SetUp builds a map and a viewer JAR, fixes the times of the source files and runs the rebuild,
// so each test below gets a finished JAR and only inspects it. The parsed archive is in `jar`; the
// tests that call outside tools use the file itself through NewJarPath().
class JarFormat : public ::testing::Test, public testing::JarRebuildFixture {
 protected:
  void SetUp() override {
    MakeMap({"alps_0_0.png", "alps_300_0.png"}, "alps.map");
    // The folder entry "META-INF/" has no counterpart in the new JAR, so four of these five
    // entries are carried over.
    WriteViewer({{"META-INF/", ""},
                 {"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nMIDlet-Name: V\r\n"},
                 {"a.class", std::string(3000, 'a') + "class"},
                 {"lib/extra.zip", "PK stored as it is"},
                 {"empty.txt", ""}});
    // Setting a name makes the rebuild rewrite the manifest, which gives that entry a new time
    // unlike the other carried ones.
    input.midletName = "Alps";
    modified = LocalMoment(2021, 6, 15, 12, 34, 56);
    // The two times differ by 1000 seconds so that swapped fields in the JAR would be noticed.
    accessed = modified + 1000;
    for (const std::string& path : {input.tileListPath, calibrationPath, out + "/set/alps_0_0.png",
                                    out + "/set/alps_300_0.png"}) {
      SetTimes(path, accessed, modified);
    }
    ::chmod((out + "/set/alps_300_0.png").c_str(), 0444);  // read-only for its owner
    // Taken before the rebuild, as the lower bound for times that arise during it.
    before = std::time(nullptr);
    const JarRebuildOutcome outcome = RunRebuild();
    // A fatal failure in SetUp keeps the test body from running, so no test reads an archive that
    // was not made.
    ASSERT_TRUE(outcome.ok) << FailureText(outcome);
    // front() is evaluated only when the check fails, and then there is at least one warning.
    ASSERT_TRUE(outcome.warnings.empty()) << outcome.warnings.front();
    jar = NewJar();
  }

  int64_t modified = 0;
  int64_t accessed = 0;
  int64_t before = 0;
  testing::ZipLayout jar;
};

TEST_F(JarFormat, EveryHeaderFieldOnTheRawBytes) {
  // Carried entries come first in the viewer's order, then the tile list, the calibration and the
  // tiles. The index tests further down rely on this order.
  ASSERT_EQ(EntryNames(jar),
            (Strings{"META-INF/MANIFEST.MF", "a.class", "lib/extra.zip", "empty.txt",
                     "resources/world.set", "resources/world.map", "resources/set/alps_0_0.png",
                     "resources/set/alps_300_0.png"}));
  ASSERT_EQ(jar.locals.size(), jar.centrals.size());
  // The packed DOS date and time: years since 1980 (2021 gives 41), month, day, hour, minute and
  // seconds halved, so 56 is stored as 28.
  const uint32_t mapDosTime =
      (41u << 25) | (6u << 21) | (15u << 16) | (12u << 11) | (34u << 5) | 28u;

  for (size_t i = 0; i < jar.centrals.size(); ++i) {
    const testing::ZipLocalHeader& local = jar.locals[i];
    const testing::ZipCentralRecord& central = jar.centrals[i];
    SCOPED_TRACE(central.name);
    // The one entry expected uncompressed, with method 0; the others use method 8, deflate, even
    // the empty file and the PNG tiles.
    const bool stored = central.name == "lib/extra.zip";
    EXPECT_EQ(local.name, central.name);
    EXPECT_EQ(local.versionNeeded, 20);
    EXPECT_EQ(central.versionNeeded, 20);
    // The high byte 0x0B is the host system, NTFS, and the low byte 0x17 is 23, meaning version
    // 2.3; the zipinfo test reads the same values.
    EXPECT_EQ(central.versionMadeBy, 0x0B17);
    EXPECT_EQ(local.method, stored ? 0 : 8);
    EXPECT_EQ(central.method, local.method);
    // Bit 1 marks maximum deflate compression. Bit 0 would mean encryption and bit 3 sizes that
    // follow the data, so the sizes and the CRC must stand in the local header itself.
    EXPECT_EQ(local.flags, stored ? 0 : 2) << "no data descriptor, no encryption";
    EXPECT_EQ(central.flags, local.flags);
    const std::string data = Data(jar, i);
    // The CRC covers the unpacked bytes, as does the uncompressed size, while the compressed size
    // counts the bytes as they lie in the archive.
    EXPECT_EQ(local.crc, testing::Crc32Of(data)) << "CRC filled into the local header";
    EXPECT_EQ(local.uncompressedSize, data.size());
    EXPECT_EQ(local.compressedSize, local.data.size());
    EXPECT_EQ(central.crc, local.crc);
    EXPECT_EQ(central.uncompressedSize, local.uncompressedSize);
    EXPECT_EQ(central.compressedSize, local.compressedSize);
    EXPECT_EQ(central.dosDateTime, local.dosDateTime);
    EXPECT_EQ(central.localHeaderOffset, local.offset);
    EXPECT_EQ(central.diskStart, 0);
    EXPECT_EQ(central.internalAttributes, 0);
    EXPECT_EQ(central.comment, "");
    const bool readOnly = central.name == "resources/set/alps_300_0.png";
    // The upper half is a Unix mode: 0x8180 is a regular file with 0600, 0x8100 one with 0400. The
    // low byte holds the DOS flags, 0x20 for archive plus 0x01 for read-only. The tile's source
    // has mode 0444, yet only the owner's bit is expected here.
    EXPECT_EQ(central.externalAttributes, readOnly ? 0x81000021u : 0x81800020u);

    // A 4-byte field header, one flag byte and three 4-byte times make 17, so the length field
    // says 13. The central copy holds one time only: 9 bytes with length 5. Its flag byte is 0x07
    // all the same, as it tells which times the local copy has.
    ASSERT_EQ(local.extra.size(), 17u);
    EXPECT_EQ(Little16(&local.extra[0]), 0x5455);
    EXPECT_EQ(Little16(&local.extra[2]), 13);
    EXPECT_EQ(local.extra[4], 0x07);
    ASSERT_EQ(central.extra.size(), 9u);
    EXPECT_EQ(Little16(&central.extra[0]), 0x5455);
    EXPECT_EQ(Little16(&central.extra[2]), 5);
    EXPECT_EQ(central.extra[4], 0x07);
    // The times follow the flag byte in the fixed order modification, access, creation.
    const uint32_t mtime = Little32(&local.extra[5]);
    const uint32_t atime = Little32(&local.extra[9]);
    const uint32_t ctime = Little32(&local.extra[13]);
    EXPECT_EQ(Little32(&central.extra[5]), mtime);
    // Both forms of the time must describe the same moment; the DOS form is coarser, with steps of
    // two seconds.
    EXPECT_EQ(local.dosDateTime, DosDateTimeOf(mtime));

    // Indexes 0 to 3 are the carried entries, so the new map starts at 4. Adding a carried entry
    // to SetUp moves this border.
    if (i >= 4) {  // the new map: the source files' own times
      EXPECT_EQ(local.dosDateTime, mapDosTime);
      EXPECT_EQ(mtime, modified);
      EXPECT_EQ(atime, accessed);
      EXPECT_TRUE(ctime == modified || ctime >= before) << "birth time, or the modification time";
    } else if (i == 0) {  // the rewritten manifest carries the time of its rewrite
      EXPECT_GE(mtime, before);
    } else {  // carried over: the viewer entry's time
      EXPECT_EQ(local.dosDateTime, kFixtureDosTime);
    }
  }

  const testing::ZipLocalHeader& last = jar.locals.back();
  EXPECT_EQ(jar.end.disk, 0);
  EXPECT_EQ(jar.end.directoryDisk, 0);
  EXPECT_EQ(jar.end.entries, jar.centrals.size());
  EXPECT_EQ(jar.end.entriesOnDisk, jar.centrals.size());
  // The directory starts right behind the last entry: 30 bytes of fixed header, the name, the 17
  // extra bytes and the data, with nothing in between.
  EXPECT_EQ(jar.end.directoryOffset, last.offset + 30 + last.name.size() + 17 + last.data.size());
  EXPECT_EQ(jar.end.commentLength, 0);
}

TEST_F(JarFormat, RealZipReadersAcceptIt) {
  // Skips rather than fails, so the suite also runs on machines without these tools.
  if (!HaveTool("unzip") || !HaveTool("zipinfo")) GTEST_SKIP() << "unzip/zipinfo not installed";
  int status = -1;
  std::string output = ShellOutput("unzip -t '" + NewJarPath() + "'", status);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("No errors detected"), std::string::npos) << output;

  output = ShellOutput("zipinfo -v '" + NewJarPath() + "'", status);
  EXPECT_EQ(status, 0) << output;
  // zipinfo aligns its values in columns; compare with single blanks.
  std::string text;
  for (char c : output) {
    // Drops a blank that follows another blank, so "a    b" becomes "a b" and the lines below need
    // no column widths.
    if (c != ' ' || text.empty() || text.back() != ' ') text += c;
  }
  // Each text may match in any entry, so a hit shows that at least one entry has the property. The
  // values 818000 and 810000 are the attributes checked above without their low byte.
  for (const char* line :
       {"file system or operating system of origin: NTFS", "version of encoding software: 2.3",
        "minimum software version required to extract: 2.0", "compression method: deflated",
        "compression sub-type (deflation): maximum", "compression method: none (stored)",
        "file security status: not encrypted", "extended local header: no",
        "file last modified on (DOS date/time): 2021 Jun 15 12:34:56", "apparent file type: binary",
        "non-MSDOS external file attributes: 818000 hex", "MS-DOS file attributes (20 hex): arc",
        "non-MSDOS external file attributes: 810000 hex",
        "MS-DOS file attributes (21 hex): rdo arc", "There is no file comment.",
        "There is no zipfile comment.",
        "A subfield with ID 0x5455 (universal time) and 5 data bytes.",
        "The local extra field has UTC/GMT modification/access/creation times.",
        "central directory contains 8 entries"}) {
    EXPECT_NE(text.find(line), std::string::npos) << "zipinfo lacks: " << line;
  }
  // These are looked for in the whole output, so a miss covers every entry at once.
  for (const char* absent : {"Zip64", "apparent file type: text", "extended local header: yes"}) {
    EXPECT_EQ(text.find(absent), std::string::npos) << "zipinfo shows: " << absent;
  }
}

TEST_F(JarFormat, TheJavaJarToolListsTheEntries) {
  if (!HaveTool("jar")) GTEST_SKIP() << "no JDK 'jar' tool installed";
  int status = -1;
  const std::string output = ShellOutput("jar tf '" + NewJarPath() + "'", status);
  EXPECT_EQ(status, 0) << output;
  // The comparison is exact, so the order counts as well as the names.
  EXPECT_EQ(output,
            "META-INF/MANIFEST.MF\na.class\nlib/extra.zip\nempty.txt\nresources/world.set\n"
            "resources/world.map\nresources/set/alps_0_0.png\nresources/set/alps_300_0.png\n");
}

TEST(JarWriter, RefusesEntriesPastTheLimitsOfAnArchiveWithoutZip64) {
  testing::TempDir dir;
  testing::WriteText(dir.File("small"), "small");
  testing::WriteText(dir.File("big"), std::string(4000, 'b'));
  // The limits are 3000 bytes for the archive and 2 entries, small enough to reach both with tiny
  // files.
  Result<JarWriter> writer = JarWriter::Create(dir.File("a.jar"), {3000, 2});
  ASSERT_TRUE(writer.ok());
  // The source's name, the code, and the words a user reads (of a refusal: the detail).
  const struct {
    const char* name;
    std::string source;
    ErrorCode code;
    std::string words;
  } refused[] = {
      {"two.zip", dir.File("big"), ErrorCode::kLimit,
       "'" + dir.File("big") + "' does not fit: a JAR ends at 4 GiB"},
      {"three", dir.path().string(), ErrorCode::kSystem,
       "cannot open '" + dir.path().string() + "': " + ErrnoText(EISDIR)},
      {"five", dir.File("small"), ErrorCode::kLimit, "a JAR holds at most 2 entries"},
  };
  const Result<bool> one = writer->Add("one", dir.File("small"));
  ASSERT_TRUE(one.ok());
  // The bool inside the result tells whether the source was read completely; it is separate from
  // the result's own success.
  EXPECT_TRUE(*one) << "read to its end";
  for (const auto& c : refused) {
    if (std::string(c.name) == "five") {
      ASSERT_TRUE(writer->Add("four\\x", dir.File("small")).ok()) << "the second entry fits";
    }
    const Result<bool> added = writer->Add(c.name, c.source);
    ASSERT_FALSE(added.ok()) << c.name;
    EXPECT_EQ(added.error().code, c.code) << c.name;
    // Limit errors carry the source's path too, yet their words are the detail alone, while the
    // system error becomes "cannot open".
    EXPECT_EQ(added.error().path, c.source) << c.name;
    EXPECT_EQ(DescribeWriterError(added.error(), c.source), c.words);
  }
  // The refusals mark the writer as failed, yet Close still finishes a readable archive with the
  // two entries that fitted. A caller that wants no partial JAR has to ask Failed().
  EXPECT_TRUE(writer->Failed()) << "an entry was refused for the limits";
  ASSERT_TRUE(writer->Close().ok());
  const testing::ZipLayout jar = testing::InspectZip(testing::ReadBytes(dir.File("a.jar")));
  EXPECT_EQ(jar.error, "");
  // The backslash in the given name "four\x" has become a slash.
  EXPECT_EQ(testing::JarRebuildFixture::EntryNames(jar), (Strings{"one", "four/x"}));
  // A second Close reports an error instead of writing the end of the archive again.
  EXPECT_EQ(writer->Close().error().detail, "the new JAR was already closed");
}

}  // namespace
}  // namespace karvelo
