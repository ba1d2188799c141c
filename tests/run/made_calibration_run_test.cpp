// A run given no calibration file makes one from the source's georeferencing: GeoTIFF keys, or
// a world file with a .prj or the coordinate system the job names. GDAL judges the result:
// every point's position is compared with gdaltransform's of the pixel's model position (the
// model position from gdalinfo's own reading of the source), and gdalinfo must read the made
// file back to the same positions. The tests skip themselves without GDAL's tools.
//
// With KARVELO_MADE_MAPS_DIR set, each made file and a table of the measures are copied there.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "fsutil/path_parts.h"
#include "geo/calibration_grid.h"
#include "geo/pixel_geo.h"
#include "geo/source_georeference.h"
#include "imagekit/band_source.h"
#include "run/job.h"
#include "support/recording_events.h"
#include "support/shell_output.h"
#include "support/temp_dir.h"

namespace karvelo {
namespace {

namespace fs = std::filesystem;
using testing::ReadText;
using testing::RecordingEvents;
using testing::WriteText;

const std::string kSample = std::string(KARVELO_SOURCE_DIR) + "/data/sample/lakeland.png";
const std::string kViewerJar = std::string(KARVELO_SOURCE_DIR) + "/data/sample/viewer.jar";
const std::string kCli = std::string(KARVELO_BINARY_DIR) + "/src/cli/karvelo-cli";

using testing::ShellOutput;

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

bool HaveGdal() {
  int status = -1;
  ShellOutput("command -v gdal_translate && command -v gdaltransform && command -v gdalinfo", status);
  return status == 0;
}

// Numbers read from text in C-locale form: the next `count` after `from`.
std::vector<double> NumbersAfter(const std::string& text, size_t from, size_t count) {
  std::vector<double> numbers;
  while (numbers.size() < count && from < text.size()) {
    from = text.find_first_of("-0123456789", from);
    if (from == std::string::npos) break;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data() + from, text.data() + text.size(), value);
    if (error != std::errc()) break;
    numbers.push_back(value);
    from = static_cast<size_t>(end - text.data());
  }
  return numbers;
}

// The JSON string after `key` ("wkt"), unescaped.
std::string JsonString(const std::string& json, const std::string& key, size_t from = 0) {
  size_t at = json.find("\"" + key + "\"", from);
  if (at == std::string::npos) return {};
  at = json.find('"', json.find(':', at) + 1);
  std::string value;
  for (size_t i = at + 1; i < json.size() && json[i] != '"'; ++i) {
    if (json[i] == '\\' && i + 1 < json.size()) {
      ++i;
      value += json[i] == 'n' ? '\n' : json[i];
    } else {
      value += json[i];
    }
  }
  return value;
}

// GDAL's order: X = t[0] + x·t[1] + y·t[2], Y = t[3] + x·t[4] + y·t[5].
using GeoTransform = std::vector<double>;

std::optional<GeoTransform> GdalTransformOf(const std::string& json) {
  const size_t at = json.find("\"geoTransform\"");
  if (at == std::string::npos) return std::nullopt;
  GeoTransform t = NumbersAfter(json, at + 14, 6);
  if (t.size() != 6) return std::nullopt;
  return t;
}

struct MapPoint {
  double x = 0;
  double y = 0;
  double lat = 0;
  double lon = 0;
};

// The points of a made file: "PointNN,xy,x,y,in, deg,latDeg,latMin,N,lonDeg,lonMin,E, ...".
std::vector<MapPoint> PointsOf(const std::string& text) {
  std::vector<MapPoint> points;
  size_t at = 0;
  while ((at = text.find("\r\nPoint", at)) != std::string::npos) {
    at += 2;
    const std::string line = text.substr(at, text.find("\r\n", at) - at);
    std::vector<std::string> fields;
    for (size_t start = 0, end = 0; end != std::string::npos; start = end + 1) {
      end = line.find(',', start);
      fields.push_back(line.substr(start, end == std::string::npos ? end : end - start));
    }
    if (fields.size() < 12) continue;
    MapPoint point;
    point.x = std::stod(fields[2]);
    point.y = std::stod(fields[3]);
    point.lat = (std::stod(fields[6]) + std::stod(fields[7]) / 60) * (fields[8] == "S" ? -1 : 1);
    point.lon = (std::stod(fields[9]) + std::stod(fields[10]) / 60) * (fields[11] == "W" ? -1 : 1);
    points.push_back(point);
  }
  return points;
}

// gdaltransform of model positions in `crs` (a name or a WKT file) to WGS 84: longitude and
// latitude of each.
std::vector<std::pair<double, double>> ToWgs84(const std::vector<std::pair<double, double>>& xy,
                                               const std::string& crs, const std::string& work) {
  std::string input;
  char line[128];
  for (const auto& [x, y] : xy) {
    std::snprintf(line, sizeof line, "%.10f %.10f\n", x, y);
    input += line;
  }
  WriteText(work, input);
  int status = -1;
  const std::string output = ShellOutput("gdaltransform -output_xy -s_srs " + Quoted(crs) +
                                       " -t_srs EPSG:4326 < " + Quoted(work),
                                   status);
  EXPECT_EQ(status, 0) << output;
  const std::vector<double> numbers = NumbersAfter(output, 0, xy.size() * 2);
  std::vector<std::pair<double, double>> lonLat;
  for (size_t i = 0; i + 1 < numbers.size(); i += 2) lonLat.push_back({numbers[i], numbers[i + 1]});
  return lonLat;
}

std::vector<std::pair<double, double>> ModelPositions(const std::vector<MapPoint>& points,
                                                      const GeoTransform& t) {
  std::vector<std::pair<double, double>> xy;
  for (const MapPoint& p : points) {
    xy.push_back({t[0] + p.x * t[1] + p.y * t[2], t[3] + p.x * t[4] + p.y * t[5]});
  }
  return xy;
}

// The largest difference in degrees between the points and `lonLat`, in order.
double LargestDifference(const std::vector<MapPoint>& points,
                         const std::vector<std::pair<double, double>>& lonLat) {
  if (lonLat.size() != points.size()) return INFINITY;
  double largest = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    largest = std::max({largest, std::fabs(points[i].lon - lonLat[i].first),
                        std::fabs(points[i].lat - lonLat[i].second)});
  }
  return largest;
}

// What GDAL reads back from the made file, with the image beside it: each point's position
// through the transform and coordinate system it reads (or its ground control points),
// compared with the point's. Infinity when GDAL reads no georeferencing.
double ReadBackDifference(const std::string& mapPath, const std::vector<MapPoint>& points,
                          const std::string& work) {
  int status = -1;
  const std::string json = ShellOutput("gdalinfo -json " + Quoted(mapPath), status);
  if (status != 0) return INFINITY;
  const std::string wktPath = work + ".wkt";
  if (std::optional<GeoTransform> t = GdalTransformOf(json)) {
    WriteText(wktPath, JsonString(json, "wkt", json.find("\"coordinateSystem\"")));
    return LargestDifference(points, ToWgs84(ModelPositions(points, *t), wktPath, work));
  }
  const size_t gcps = json.find("\"gcpList\"");
  if (gcps == std::string::npos) return INFINITY;
  WriteText(wktPath, JsonString(json, "wkt", json.find("\"gcps\"")));
  std::vector<MapPoint> matched;
  std::vector<std::pair<double, double>> xy;
  for (size_t at = json.find("\"pixel\"", gcps); at != std::string::npos;
       at = json.find("\"pixel\"", at + 1)) {
    const double pixel = NumbersAfter(json, at + 7, 1).at(0);
    const double line = NumbersAfter(json, json.find("\"line\"", at) + 6, 1).at(0);
    const double x = NumbersAfter(json, json.find("\"x\"", at) + 3, 1).at(0);
    const double y = NumbersAfter(json, json.find("\"y\"", at) + 3, 1).at(0);
    for (const MapPoint& p : points) {
      if (p.x == pixel && p.y == line) matched.push_back(p);
    }
    xy.push_back({x, y});
  }
  if (matched.size() != points.size()) return INFINITY;
  return LargestDifference(matched, ToWgs84(xy, wktPath, work));
}

// The interpolation measure of geo/calibration_grid.h for the source as the run found it.
double InterpolationError(const MapJob& job) {
  BandSource source;
  EXPECT_TRUE(source.Open(job.source));
  Result<std::optional<SourceGeoreference>> found =
      FindSourceGeoreference(job.source, source.Georeference(), job.crs);
  if (!found || !found->has_value()) return INFINITY;
  Result<PixelGeo> geo = PixelGeo::Make((*found)->geo);
  if (!geo) return INFINITY;
  Result<CalibrationGrid> grid = MakeCalibrationGrid(*geo, source.GetWidth(), source.GetHeight());
  if (!grid) return INFINITY;
  return LargestInterpolationError(*geo, *grid, source.GetWidth(), source.GetHeight());
}

// A georeferenced source the test makes, with the CRS gdaltransform takes for it.
struct SourceKind {
  const char* name;
  const char* kind;         // for the table: "GeoTIFF", "PNG + world file + .prj", ...
  const char* file;         // the source's file name
  const char* make;         // shell commands run in the test's folder; $SAMPLE is the sample map
  const char* gdalCrs;      // the source's CRS as gdaltransform takes it (a file: in the folder)
  const char* jobCrs;       // MapJob::crs
  const char* projection;   // the made file's projection name
  double metresPerPixel;    // on the ground, about
  double interpolationBound;  // pixels
};

// 100 m pixels over 40 km for the grids (25 m for the Swiss one); 0.0015° for the geographic
// source. The interpolation bounds are twice what was measured.
const SourceKind kSources[] = {
    {"utm", "GeoTIFF", "utm.tif",
     "gdal_translate -q -outsize 400 300 -a_srs EPSG:32632 "
     "-a_ullr 480000 5120000 520000 5090000 \"$SAMPLE\" utm.tif",
     "EPSG:32632", "", "(UTM) Universal Transverse Mercator", 100, 0.05},
    {"utm_point", "GeoTIFF, PixelIsPoint", "utm_point.tif",
     "gdal_translate -q -outsize 400 300 -a_srs EPSG:32632 -mo AREA_OR_POINT=Point "
     "-a_ullr 480000 5120000 520000 5090000 \"$SAMPLE\" utm_point.tif",
     "EPSG:32632", "", "(UTM) Universal Transverse Mercator", 100, 0.05},
    {"geographic", "GeoTIFF", "geographic.tif",
     "gdal_translate -q -outsize 400 300 -a_srs EPSG:4326 -a_ullr 9.0 46.2 9.6 45.75 "
     "\"$SAMPLE\" geographic.tif",
     "EPSG:4326", "", "Latitude/Longitude", 110, 0.001},
    {"web_mercator", "GeoTIFF", "web_mercator.tif",
     "gdal_translate -q -outsize 400 300 -a_srs EPSG:3857 "
     "-a_ullr 1000000 5800000 1040000 5770000 \"$SAMPLE\" web_mercator.tif",
     "EPSG:3857", "", "Mercator", 70, 0.02},
    {"national_grid", "GeoTIFF", "national_grid.tif",
     "gdal_translate -q -outsize 400 300 -a_srs EPSG:27700 "
     "-a_ullr 300000 500000 340000 470000 \"$SAMPLE\" national_grid.tif",
     "EPSG:27700", "", "Transverse Mercator", 100, 0.06},
    {"png_world", "PNG + .pgw + ESRI .prj", "png_world.png",
     "gdal_translate -q -of PNG -outsize 400 300 \"$SAMPLE\" png_world.png && "
     "printf '100\\n0\\n0\\n-100\\n450050\\n5199950\\n' > png_world.pgw && "
     "gdalsrsinfo -o wkt_esri EPSG:32633 > png_world.prj",
     "png_world.prj", "", "(UTM) Universal Transverse Mercator", 100, 0.05},
    {"jpeg_crs", "JPEG + .JGW + CRS given", "jpeg_crs.jpg",
     "gdal_translate -q -of JPEG -outsize 400 300 \"$SAMPLE\" jpeg_crs.jpg && "
     "printf '25\\r\\n0\\r\\n0\\r\\n-25\\r\\n2600012.5\\r\\n1199987.5\\r\\n' > jpeg_crs.JGW",
     "EPSG:2056", "EPSG:2056", "Latitude/Longitude", 25, 0.02},
};

class MadeCalibrationRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveGdal()) GTEST_SKIP() << "GDAL's tools (gdal-bin) are not installed";
  }

  std::string Make(const SourceKind& kind) {
    int status = -1;
    const std::string output =
        ShellOutput("cd " + Quoted(dir_.path().string()) + " && SAMPLE=" + Quoted(kSample) + " && " +
                  kind.make,
              status);
    EXPECT_EQ(status, 0) << output;
    return dir_.File(kind.file);
  }

  MapJob Job(const std::string& source, const std::string& out) const {
    MapJob job;
    job.source = source;
    job.outputFolder = dir_.File(out);
    job.tileWidth = 256;
    job.tileHeight = 256;
    return job;
  }

  testing::TempDir dir_;
};

// Copies the made file and the table row where KARVELO_MADE_MAPS_DIR says.
void Keep(const SourceKind& kind, const std::string& map, const std::string& row) {
  const char* keep = std::getenv("KARVELO_MADE_MAPS_DIR");
  if (keep == nullptr) return;
  fs::create_directories(keep);
  fs::copy_file(map, fs::path(keep) / (std::string(kind.name) + ".map"),
                fs::copy_options::overwrite_existing);
  std::ofstream(fs::path(keep) / "table.md", std::ios::app) << row << "\n";
}

TEST_F(MadeCalibrationRunTest, EveryKindOfSourceGetsACalibrationGdalAgreesWith) {
  for (const SourceKind& kind : kSources) {
    SCOPED_TRACE(kind.name);
    MapJob job = Job(Make(kind), std::string("out_") + kind.name);
    job.crs = kind.jobCrs;
    RecordingEvents events;
    const RunOutcome outcome = RunJob(job, {}, events, {});
    ASSERT_EQ(outcome.status, RunStatus::Completed);
    EXPECT_TRUE(outcome.calibrationWarnings.empty()) << outcome.calibrationWarnings.front();
    EXPECT_TRUE(outcome.warnings.empty());
    const std::string map =
        (fs::path(job.outputFolder) / (fs::path(kind.file).stem().string() + ".map")).string();
    ASSERT_EQ(outcome.madeCalibration, map);
    ASSERT_TRUE(outcome.area.has_value());
    EXPECT_EQ(events.Count("text 'calibration " + fs::path(map).filename().string() +
                           " made from the source's georeferencing'"),
              1);

    const std::string text = ReadText(map);
    EXPECT_NE(text.find("\r\nMap Projection," + std::string(kind.projection) + ",PolyCal"),
              std::string::npos);
    EXPECT_NE(text.find("\r\n" + std::string(kind.file) + "\r\n"), std::string::npos);
    EXPECT_NE(text.find("IWH,Map Image Width/Height,400,300\r\n"), std::string::npos);
    const std::vector<MapPoint> points = PointsOf(text);
    ASSERT_EQ(points.size(), 30u);

    // Every point against gdaltransform of its pixel's model position as GDAL reads the source.
    int status = -1;
    const std::optional<GeoTransform> source =
        GdalTransformOf(ShellOutput("gdalinfo -json " + Quoted(job.source), status));
    ASSERT_TRUE(source.has_value());
    const std::string crs =
        std::string(kind.gdalCrs).ends_with(".prj") ? dir_.File(kind.gdalCrs) : kind.gdalCrs;
    const double pointError =
        LargestDifference(points, ToWgs84(ModelPositions(points, *source), crs, dir_.File("xy")));
    EXPECT_LT(pointError, 1e-8);

    // GDAL's reading of the made file, with the image beside it under the name it gives.
    fs::copy_file(job.source, fs::path(job.outputFolder) / kind.file);
    // GDAL fits one affine transform through the points in the projection the file names:
    // where the source's own projection is another (web maps' spherical Mercator, the Swiss
    // oblique Mercator) that fit strays a little, held here to a quarter of a pixel. A degree
    // is counted as a degree of latitude, at most 111.32 km.
    const double readBack = ReadBackDifference(map, points, dir_.File("back"));
    const double readBackPixels = readBack * 111320 / kind.metresPerPixel;
    EXPECT_LT(readBackPixels, 0.25);

    const double interpolation = InterpolationError(job);
    EXPECT_LT(interpolation, kind.interpolationBound);
    char row[400];
    std::snprintf(row, sizeof row, "| %s | %s | %s | 400 × 300 | %.1e | %.4f | %s (%.1e°) |",
                  kind.name, kind.kind, kind.gdalCrs, pointError, interpolation,
                  readBackPixels < 0.25 ? "yes" : "no", readBack);
    Keep(kind, map, row);
  }
}

// Georeferencing that cannot become a calibration, and a calibration of the user's in the way:
// the map is cut all the same, with one calibration warning that says why, and nothing made.
struct Unusable {
  const char* name;
  const char* make;  // shell commands making w.png (or w.tif) and what lies beside it
  const char* file;
  const char* jobCrs;
  const char* warning;  // part of the warning
};

#define KARVELO_PNG "gdal_translate -q -of PNG -outsize 64 48 \"$SAMPLE\" w.png && "
const Unusable kUnusable[] = {
    {"turned", KARVELO_PNG "printf '10\\n3\\n3\\n-10\\n450005\\n5199995\\n' > w.pgw", "w.png",
     "EPSG:32633", "the source is turned or sheared against north"},
    {"unknown EPSG code", KARVELO_PNG "printf '10\\n0\\n0\\n-10\\n450005\\n5199995\\n' > w.pgw",
     "w.png", "EPSG:999999", "the coordinate system 'EPSG:999999' is unknown"},
    {"five lines", KARVELO_PNG "printf '10\\n0\\n0\\n-10\\n450005\\n' > w.pgw", "w.png",
     "EPSG:32633", "w.pgw': the world file holds 5 numbers, not six"},
    {"text", KARVELO_PNG "printf 'ten\\n0\\n0\\n-10\\n450005\\n5199995\\n' > w.pgw", "w.png",
     "EPSG:32633", "w.pgw': value 1 of the world file is not a number"},
    {"no coordinate system", KARVELO_PNG "printf '10\\n0\\n0\\n-10\\n450005\\n5199995\\n' > w.wld",
     "w.png", "", "the source names no coordinate system"},
    {"not WKT", KARVELO_PNG "printf '10\\n0\\n0\\n-10\\n450005\\n5199995\\n' > w.pgw && "
     "echo 'PROJCS[nonsense' > w.prj", "w.png", "", "the coordinate system 'PROJCS[nonsense"},
    {"ground control points", "gdal_translate -q -outsize 64 48 -a_srs EPSG:32632 "
     "-gcp 0 0 480000 5120000 -gcp 64 0 486400 5120000 -gcp 0 48 480000 5115200 "
     "\"$SAMPLE\" w.tif", "w.tif", "", "the GeoTIFF gives tie points without a pixel scale"},
};
#undef KARVELO_PNG

TEST_F(MadeCalibrationRunTest, UnusableGeoreferencingCutsWithAWarning) {
  for (const Unusable& row : kUnusable) {
    SCOPED_TRACE(row.name);
    const SourceKind kind{row.name, "", row.file, row.make, "", "", "", 0, 0};
    MapJob job = Job(Make(kind), "out_" + std::string(row.name));
    job.crs = row.jobCrs;
    RecordingEvents events;
    const RunOutcome outcome = RunJob(job, {}, events, {});
    EXPECT_EQ(outcome.status, RunStatus::Completed);
    EXPECT_GT(outcome.tilesWritten, 0);
    EXPECT_TRUE(outcome.warnings.empty());
    EXPECT_TRUE(outcome.madeCalibration.empty());
    EXPECT_FALSE(outcome.area.has_value());
    ASSERT_EQ(outcome.calibrationWarnings.size(), 1u);
    EXPECT_NE(outcome.calibrationWarnings[0].find(row.warning), std::string::npos)
        << outcome.calibrationWarnings[0];
    EXPECT_EQ(events.Count("warning " + outcome.calibrationWarnings[0]), 1);
    EXPECT_FALSE(fs::exists(fs::path(job.outputFolder) / "w.map"));
    fs::remove_all(dir_.path() / "w.pgw");
    fs::remove_all(dir_.path() / "w.wld");
    fs::remove_all(dir_.path() / "w.prj");
  }
}

// A <base>.map of the user's is never replaced; one that holds what the run would write is
// the run's own, from an earlier run, and is used again.
TEST_F(MadeCalibrationRunTest, AnExistingCalibrationIsReplacedByNothing) {
  const MapJob job = Job(Make(kSources[0]), "out");
  RecordingEvents events;
  const RunOutcome first = RunJob(job, {}, events, {});
  ASSERT_FALSE(first.madeCalibration.empty());
  const std::string made = ReadText(first.madeCalibration);

  const RunOutcome again = RunJob(job, {}, events, {});
  EXPECT_EQ(again.madeCalibration, first.madeCalibration);
  EXPECT_TRUE(again.calibrationWarnings.empty());
  EXPECT_EQ(ReadText(first.madeCalibration), made);

  const std::string own = "OziExplorer Map Data File Version 2.2\r\nmy own\r\n";
  WriteText(first.madeCalibration, own);
  const RunOutcome third = RunJob(job, {}, events, {});
  EXPECT_EQ(third.status, RunStatus::Completed);
  EXPECT_TRUE(third.madeCalibration.empty());
  EXPECT_FALSE(third.area.has_value());
  ASSERT_EQ(third.calibrationWarnings.size(), 1u);
  EXPECT_EQ(third.calibrationWarnings[0],
            "'" + first.madeCalibration +
                "' is already there and differs from the calibration made from the source's "
                "georeferencing: it is left as it is, and the map has no calibration");
  EXPECT_EQ(ReadText(first.madeCalibration), own);
}

// The JAR carries the made calibration as the map's, byte for byte.
TEST_F(MadeCalibrationRunTest, TheJarCarriesTheMadeCalibration) {
  int status = -1;
  ShellOutput("command -v unzip", status);
  if (status != 0) GTEST_SKIP() << "unzip is not installed";
  MapJob job = Job(Make(kSources[0]), "out");
  job.jar = JarPart{kViewerJar, ""};
  RecordingEvents events;
  const RunOutcome outcome = RunJob(job, {}, events, {});
  ASSERT_EQ(outcome.status, RunStatus::Completed);
  ASSERT_TRUE(outcome.jarBuilt);
  ASSERT_FALSE(outcome.madeCalibration.empty());
  const std::string jar = (fs::path(job.outputFolder) / "viewer.jar").string();
  const std::string inJar = ShellOutput("unzip -p " + Quoted(jar) + " resources/world.map", status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(inJar, ReadText(outcome.madeCalibration));
}

// A calibration file given is the map's: nothing is made, whatever the source says.
TEST_F(MadeCalibrationRunTest, AGivenCalibrationWins) {
  MapJob job = Job(Make(kSources[0]), "out");
  job.calibration = dir_.File("given.map");
  WriteText(job.calibration, "OziExplorer Map Data File Version 2.2\r\n");
  RecordingEvents events;
  const RunOutcome outcome = RunJob(job, {}, events, {});
  EXPECT_EQ(outcome.status, RunStatus::Completed);
  EXPECT_TRUE(outcome.madeCalibration.empty());
  EXPECT_FALSE(fs::exists(fs::path(job.outputFolder) / "utm.map"));
}

}  // namespace
}  // namespace karvelo
