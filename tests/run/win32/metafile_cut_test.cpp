// An EMF and a WMF cut into tiles on the system that draws them, under a folder and a name
// that are not ASCII.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "fsutil/utf8_path.h"
#include "run/job.h"
#include "support/emf_builder.h"
#include "support/map_fixture.h"
#include "support/raster_builders.h"
#include "support/recording_events.h"
#include "support/temp_dir.h"

namespace karvelo::testing {
namespace {

// Writes an EMF and a WMF into a temporary folder, runs a full RunJob on each with 100 by 100
// tiles, and compares the reported grid with the files left on disk. Paths travel as UTF-8 strings
// and pass through PathOfUtf8 wherever the standard library needs a path.
TEST(MetafileCut, EmfAndWmfAreCutIntoTiles) {
  struct Case {
    const char* name;
    Bytes bytes;
    int64_t columns, rows;
  };
  const Bytes wmf = BuildWmf({WmfRecord(0x020B, {0, 0}), WmfRecord(0x020C, {30, 40}),
                              WmfRecord(0x02FC, {0, 0x00FF, 0, 0}), WmfRecord(0x012D, {0}),
                              WmfRecord(0x041B, {31, 20, 0, 0})},
                             40, 30);
  // PathOfUtf8 takes these narrow strings as UTF-8, so the compiler must encode the escapes that
  // way and not in a local code page.
  const Case cases[] = {{"Zo\u00eb.emf", TwoHalvesEmf(), 3, 2}, {"Gr\u00fcn.wmf", wmf, 1, 1}};
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = Utf8OfPath(dir.path() / PathOfUtf8("Karten \u00e4"));
    std::filesystem::create_directories(PathOfUtf8(folder));
    const std::string source = folder + "\\" + c.name;
    {
      // The inner block ends the stream's life, which flushes and closes the source before RunJob
      // opens it.
      std::ofstream file(PathOfUtf8(source), std::ios::binary);
      file.write(reinterpret_cast<const char*>(c.bytes.data()),
                 static_cast<std::streamsize>(c.bytes.size()));
      ASSERT_TRUE(file.good());
    }

    MapJob settings;
    settings.source = source;
    settings.outputFolder = folder + "\\out";
    settings.tileWidth = 100;
    settings.tileHeight = 100;
    RecordingEvents events;
    const RunOutcome outcome = RunJob(settings, {}, events, {});
    // The empty() check matters because front() on an empty failure list is undefined.
    ASSERT_EQ(outcome.status, RunStatus::Completed)
        << (outcome.failures.empty() ? "" : outcome.failures.front().reason);
    EXPECT_EQ(outcome.columns, c.columns);
    EXPECT_EQ(outcome.rows, c.rows);
    // The EMF's 3 by 2 grid must report 6 tiles, the WMF's single cell 1.
    EXPECT_EQ(outcome.tilesWritten, c.columns * c.rows);
    // Cutting at the dot cannot split a letter, since the bytes of a multi-byte UTF-8 character
    // are all above ASCII.
    const std::string base = std::string(c.name).substr(0, std::string(c.name).find('.'));
    const std::string out = settings.outputFolder + "\\";
    EXPECT_TRUE(std::filesystem::exists(PathOfUtf8(out + "set\\" + base + "_0_0.png")));
    EXPECT_TRUE(std::filesystem::exists(PathOfUtf8(out + base + ".set")));
  }
}

}  // namespace
}  // namespace karvelo::testing
